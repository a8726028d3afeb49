// Test support for the page-source tests only: commands that build fixtures, a search path of its
// own for stand-in tools, and progress handles that draw nowhere or into a list of lines. Files,
// stand-in scripts and the fixture with a fresh folder per test come from base's test support.
#pragma once

#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/base_test_support.h"
#include "base/process.h"
#include "progress/progress.h"

namespace qc::test {

// Outside tools looked up in the ":"-separated folders of search_path alone.
inline ProcessSpec tools_on(std::string search_path) {
  ProcessSpec tools;
  tools.search_path = std::move(search_path);
  return tools;
}

// Lines drawn by a progress handle in human mode, so tests can read its messages.
class RecordingTerm : public TermLike {
 public:
  explicit RecordingTerm(std::shared_ptr<std::vector<std::string>> lines)
      : lines_(std::move(lines)) {}
  size_t width() const override { return 200; }
  Status write_line(std::string_view text) override { return write_str(text); }
  Status write_str(std::string_view text) override {
    std::lock_guard lock(mutex_);
    if (!text.empty()) lines_->emplace_back(text);
    return {};
  }
  Status clear_line() override { return {}; }
  Status flush() override { return {}; }

 private:
  std::mutex mutex_;
  std::shared_ptr<std::vector<std::string>> lines_;
};

// A "Loading" spinner that does not tick; with lines, every draw is recorded there.
inline Progress loading_spinner(std::shared_ptr<std::vector<std::string>> lines = nullptr) {
  ProgressSetup setup;
  setup.kind = ProgressKind::Spinner;
  setup.prefix = "Loading";
  if (lines) setup.target.term = std::make_unique<RecordingTerm>(std::move(lines));
  return make_progress(std::move(setup));
}

// Changes the working folder for a scope.
class WorkingFolder {
 public:
  explicit WorkingFolder(const std::filesystem::path& folder) : saved_(std::filesystem::current_path()) {
    std::filesystem::current_path(folder);
  }
  ~WorkingFolder() { std::filesystem::current_path(saved_); }
  WorkingFolder(const WorkingFolder&) = delete;
  WorkingFolder& operator=(const WorkingFolder&) = delete;

 private:
  std::filesystem::path saved_;
};

}  // namespace qc::test
