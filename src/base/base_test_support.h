// Test support for the tests of every folder: a scratch folder for one test body, and a fixture that
// gives each of its tests a fresh folder.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <utility>

#include <gtest/gtest.h>

#include "base/temp_dir.h"

namespace qc::testing {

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
