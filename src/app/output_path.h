// The default output path: named after the input's file stem, next to the input.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "app/output_format.h"

namespace qc {

// The last component of the path without its last extension ("vol.1.cbr" gives "vol.1", ".hidden"
// stays whole, "name." gives "name"); nothing when the path has no file name ("..", a root, empty)
// or the stem is not valid UTF-8.
std::optional<std::string> file_stem_text(const std::filesystem::path& path);

// "<stem>_quillcut.pdf", "<stem>_quillcut.cbz" or the folder "<stem>_quillcut", next to the input;
// the stem is "comic" when the input has none.
std::filesystem::path make_default_output_path(const std::filesystem::path& input,
                                               OutputFormat format);

}  // namespace qc
