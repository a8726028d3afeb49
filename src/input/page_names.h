// What makes a file a page image, and the natural order of page names.
#pragma once

#include <compare>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qc {

// The pages of an input, first page first.
using PageList = std::vector<std::filesystem::path>;

// The extension of the path's file name, ASCII lower-cased. "/" and "\" both separate components
// and trailing separators are ignored. Nothing when the name has no ".", only a leading one
// (".jpg"), ends in "." or is "..", or when the extension is not valid UTF-8.
std::optional<std::string> lower_extension(std::string_view path);

// True for the extensions jpg, jpeg, png, gif, bmp, tif, tiff and webp, in any case.
bool is_image_path(const std::filesystem::path& path);

// Compares byte by byte, except that runs of digits compare as numbers of any length (leading zeros
// ignored, so p007 equals p7) and ASCII letters compare in lower case.
std::weak_ordering natural_compare(std::string_view a, std::string_view b);

// Stable sort of the paths by natural_compare of their displayed text.
void sort_naturally(PageList& paths);

}  // namespace qc
