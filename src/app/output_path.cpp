/*
 * Derives a name for the output from the input path alone, without touching the file system. The
 * stem and the parent both come from last_component, so "/x/Album/." gives "Album" and "/x".
 */
#include "app/output_path.h"

#include <string_view>

#include "app/last_component.h"
#include "base/text.h"
#include "base/unicode.h"

namespace qc {

std::optional<std::string> file_stem_text(const std::filesystem::path& path) {
  const std::string_view name = last_component(path.native()).name;
  if (name.empty()) return std::nullopt;
  const std::string_view stem = split_extension(name).stem;
  // Only the stem is checked; other bytes in the folder or the extension do no harm.
  if (!is_valid_utf8(stem)) return std::nullopt;
  return std::string(stem);
}

std::filesystem::path make_default_output_path(const std::filesystem::path& input,
                                               OutputFormat format) {
  const std::string base = file_stem_text(input).value_or("comic");
  const std::string file_name = base + std::string(format_row(format).default_suffix);
  const auto parent = last_component(input.native()).parent;
  // Absent for a root or an empty path, giving "./comic_quillcut.pdf". For a bare "book.cbz" the
  // parent is present but empty, and joining adds no "./".
  if (!parent) return std::filesystem::path(".") / file_name;
  return std::filesystem::path(std::string(*parent)) / file_name;
}

}  // namespace qc
