// Test support for the tests of every folder: whole-file reading and writing, a scratch folder for
// one test body, and a fixture that gives each of its tests a fresh folder.
#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "base/temp_dir.h"

namespace qc::testing {

// The whole of a file, as text or as bytes, exactly as it is on disk; a file that cannot be read
// gives nothing.
inline std::string read_text(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline std::vector<uint8_t> read_bytes(const std::filesystem::path& path) {
  const std::string bytes = read_text(path);
  return {bytes.begin(), bytes.end()};
}

// Writes the whole of a file, text or bytes exactly as given, making the folders it goes in. With no
// text the file holds "x", for tests where only its name counts.
inline void write_text(const std::filesystem::path& path, std::string_view text = "x") {
  if (path.has_parent_path()) std::filesystem::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

inline void write_bytes(const std::filesystem::path& path, const std::vector<uint8_t>& bytes) {
  write_text(path, {reinterpret_cast<const char*>(bytes.data()), bytes.size()});
}

// A fresh folder, removed with everything in it when the object goes.
class ScratchDir {
 public:
  std::filesystem::path operator/(const std::string& name) const { return dir_.path() / name; }
  const std::filesystem::path& path() const { return dir_.path(); }

 private:
  TempDir dir_ = TempDir::create().value();
};

// A fixture whose every test gets a fresh folder, removed after the test. A fixture deriving from
// it that has a SetUp of its own calls this one first.
class TempDirTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto dir = TempDir::create();
    ASSERT_TRUE(dir) << dir.error().text();
    dir_.emplace(std::move(*dir));
  }

  const std::filesystem::path& root() const { return dir_->path(); }
  std::filesystem::path path(const std::string& name) const { return dir_->path() / name; }

 private:
  std::optional<TempDir> dir_;
};

}  // namespace qc::testing
