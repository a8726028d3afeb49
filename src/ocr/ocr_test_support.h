// Test support for the OCR tests only: a scratch folder for small shell scripts that stand in for
// Tesseract (found on a ScopedPath, or named by their path).
#pragma once

#include <filesystem>
#include <string>

#include "base/base_test_support.h"

namespace qc::test {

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

}  // namespace qc::test
