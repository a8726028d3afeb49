/*
 * Builds each message from the InstallSystem it is handed, so this_system() is the one place that
 * looks at the machine. Every missing data file becomes a package name, a curl command or both,
 * and the commands are joined into one line to paste. Outside text passes through the quoting
 * helpers before it enters a command, while the sentence in front shows it as it came.
 */
#include "ocr/install_hint.h"

#include <fmt/format.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "base/process.h"
#include "base/text.h"

namespace qc {
namespace {

// Tesseract's published fast language data, one file per language.
constexpr std::string_view kFastDataAddress =
    "https://github.com/tesseract-ocr/tessdata_fast/raw/main";

// Characters the shell passes on as they stand. The language codes Tesseract knows are made of them.
bool is_plain_shell_word(std::string_view word, bool allow_slash) {
  // An empty word counts as not plain: unquoted it would vanish from the command, quoted it stays
  // as ''.
  return !word.empty() && std::ranges::all_of(word, [&](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
           c == '+' || c == '-' || c == '.' || (allow_slash && c == '/');
  });
}

// Inside single quotes the shell treats only the closing quote specially, so each quote in the
// text closes the string, adds an escaped quote and reopens it: it's becomes 'it'\''s'.
std::string single_quoted(std::string_view text) {
  std::string quoted = "'";
  for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

// The piece as it stands, or closed into single quotes (inside double quotes when `in_double`).
std::string shell_piece(std::string_view piece, bool in_double) {
  if (is_plain_shell_word(piece, false)) return std::string(piece);
  // Within double quotes the shell would still expand $(...), so the first " ends the caller's
  // string and the last one reopens it. For a b, "dir/{}.x" becomes "dir/"'a b'".x", which the
  // shell joins into one word.
  return in_double ? "\"" + single_quoted(piece) + "\"" : single_quoted(piece);
}

// A file path as one shell word.
std::string shell_path(std::string_view path) {
  return is_plain_shell_word(path, true) ? std::string(path) : single_quoted(path);
}

std::string download_address(std::string_view piece) {
  return fmt::format("{}/{}.traineddata", kFastDataAddress, shell_piece(piece, false));
}

std::string brew_download(std::string_view piece) {
  // The target stays in double quotes because the user's shell has to expand $(brew --prefix) when
  // the command runs.
  return fmt::format("curl -L -o \"$(brew --prefix)/share/tessdata/{}.traineddata\" {}",
                     shell_piece(piece, true), download_address(piece));
}

// The blank belongs to the prefix, so root gets no stray one.
std::string sudo(const InstallSystem& system) { return system.root ? "" : "sudo "; }

std::string debian_download(const InstallSystem& system, std::string_view folder,
                            std::string_view piece) {
  // The path is put together from the raw texts and quoted once at the end; quoting the piece
  // earlier would make the quote marks part of the file name.
  std::string file(folder);
  if (!file.ends_with('/')) file += '/';
  file += fmt::format("{}.traineddata", piece);
  return fmt::format("{}curl -L -o {} {}", sudo(system), shell_path(file), download_address(piece));
}

}  // namespace

// The effective user id counts, so a run started through sudo is root.
InstallSystem this_system() { return InstallSystem{is_on_search_path("brew"), ::geteuid() == 0}; }

// Only the package name is changed this way; the downloaded file keeps its capitals and
// underscores.
std::string debian_data_package(std::string_view data_file) {
  std::string package = "tesseract-ocr-" + to_lower_ascii(data_file);
  std::ranges::replace(package, '_', '-');
  return package;
}

std::string tesseract_missing_hint(const InstallSystem& system) {
  if (system.brew)
    return "text layer needs Tesseract OCR (`brew install tesseract`), or pass --no-ocr";
  return fmt::format(
      "text layer needs Tesseract OCR (`{}apt install tesseract-ocr`), or pass --no-ocr",
      sudo(system));
}

std::string missing_data_hint(const InstallSystem& system, std::string_view name,
                              std::span<const std::string_view> missing,
                              std::optional<std::string_view> data_folder) {
  const std::string line_1 =
      fmt::format("Tesseract has no data for {} ({}).", name, fmt::join(missing, ", "));
  // One download per missing piece.
  std::vector<std::string> commands;
  // This form returns before data_folder is looked at, as brew itself supplies the target folder.
  if (system.brew) {
    for (std::string_view piece : missing) commands.push_back(brew_download(piece));
    return fmt::format(
        "{} Install all languages with `brew install tesseract-lang`, or just this one with:\n  {}",
        line_1, fmt::join(commands, " && "));
  }
  std::vector<std::string> packages;
  for (std::string_view piece : missing)
    packages.push_back(shell_piece(debian_data_package(piece), false));
  const std::string all = fmt::format("`{}apt install tesseract-ocr-all`", sudo(system));
  const std::string this_one =
      fmt::format("{}apt install {}", sudo(system), fmt::join(packages, " "));
  // Without the folder Tesseract reads from, there is nowhere to download to.
  if (!data_folder || data_folder->empty()) {
    return fmt::format("{} Install all languages with {}, or just this one with:\n  {}", line_1,
                       all, this_one);
  }
  // Each command carries its own sudo, since sudo does not reach past the && that joins them.
  for (std::string_view piece : missing)
    commands.push_back(debian_download(system, *data_folder, piece));
  return fmt::format(
      "{} Install all languages with {}, or just this one with `{}`, or download it with:\n  {}",
      line_1, all, this_one, fmt::join(commands, " && "));
}

}  // namespace qc
