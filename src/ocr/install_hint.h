// What the user is told to run when Tesseract or its language data is missing: Homebrew's commands
// where `brew` is on the search path, Debian's packages otherwise (the system the program is built
// and supported on). Every text that came from outside (a language the user typed, the data folder
// Tesseract names) goes into a command as one quoted shell word.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace qc {

struct InstallSystem {
  bool brew = false;  // `brew` is on the search path
  bool root = false;  // commands that change the system need no sudo
};

// The system this process runs on.
InstallSystem this_system();

// The Debian package holding one Tesseract data file ("jpn_vert": "tesseract-ocr-jpn-vert").
std::string debian_data_package(std::string_view data_file);

// The first message of the error for a Tesseract that cannot be started.
std::string tesseract_missing_hint(const InstallSystem& system);

// The two-line message for the language `name` whose data files `missing` are not installed.
// `data_folder` is the folder Tesseract reads its data from, when its language list named one.
std::string missing_data_hint(const InstallSystem& system, std::string_view name,
                              std::span<const std::string_view> missing,
                              std::optional<std::string_view> data_folder);

}  // namespace qc
