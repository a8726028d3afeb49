// Test support for the OCR tests only: a scratch folder for small shell scripts that stand in for
// Tesseract, and a scoped search path to find them on.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>

#include "base/base_test_support.h"

namespace qc::testing {

// A fresh folder for stand-in tools and the files they leave.
class ToolDir : public ScratchDir {
 public:
  // An executable /bin/sh script with the given body.
  std::string script(const std::string& name, const std::string& body) const {
    const std::filesystem::path file = path() / name;
    write_script(file, body);
    return file.string();
  }
};

// Sets PATH for the lifetime of the object.
class ScopedPath {
 public:
  explicit ScopedPath(const std::string& value) {
    if (const char* old = std::getenv("PATH")) old_ = old;
    ::setenv("PATH", value.c_str(), 1);
  }
  ~ScopedPath() { ::setenv("PATH", old_.c_str(), 1); }
  ScopedPath(const ScopedPath&) = delete;
  ScopedPath& operator=(const ScopedPath&) = delete;

 private:
  std::string old_;
};

}  // namespace qc::testing
