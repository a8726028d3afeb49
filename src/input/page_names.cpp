/*
 * Tells page images by their extension and puts page names in reading order. is_image_path looks
 * up the result of lower_extension in a fixed list. sort_naturally orders paths with
 * natural_compare, which walks both names from the front and cuts off what it has compared. No
 * file is opened.
 */
#include "input/page_names.h"

#include <algorithm>
#include <array>
#include <numeric>

#include "base/text.h"
#include "base/unicode.h"

namespace qc {
namespace {

constexpr std::array<std::string_view, 8> kImageExtensions = {"jpg", "jpeg", "png", "gif",
                                                              "bmp", "tif",  "tiff", "webp"};

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Works on unsigned bytes, so those above 0x7F sort after ASCII even where char is signed.
unsigned char fold(char c) {
  const auto byte = static_cast<unsigned char>(c);
  return byte >= 'A' && byte <= 'Z' ? static_cast<unsigned char>(byte - 'A' + 'a') : byte;
}

// The digit run at the front of text, and text moved past it.
std::string_view take_digits(std::string_view& text) {
  size_t n = 0;
  while (n < text.size() && is_digit(text[n])) ++n;
  const std::string_view run = text.substr(0, n);
  text.remove_prefix(n);
  return run;
}

std::string_view without_leading_zeros(std::string_view run) {
  const size_t first = run.find_first_not_of('0');
  // A run of zeros becomes empty, so "000" equals "0" and is less than any other number.
  return first == std::string_view::npos ? std::string_view() : run.substr(first);
}

}  // namespace

std::optional<std::string> lower_extension(std::string_view path) {
  // Names inside an archive made on Windows may separate their folders with "\".
  const std::optional<std::string_view> extension =
      split_extension(path_tail(path, "/\\").name).extension;
  if (!extension || extension->empty() || !is_valid_utf8(*extension)) return std::nullopt;
  return to_lower_ascii(*extension);
}

bool is_image_path(const std::filesystem::path& path) {
  const auto extension = lower_extension(path.native());
  return extension && std::find(kImageExtensions.begin(), kImageExtensions.end(), *extension) !=
                          kImageExtensions.end();
}

std::weak_ordering natural_compare(std::string_view a, std::string_view b) {
  while (!a.empty() && !b.empty()) {
    if (is_digit(a.front()) && is_digit(b.front())) {
      const std::string_view x = without_leading_zeros(take_digits(a));
      const std::string_view y = without_leading_zeros(take_digits(b));
      // Without leading zeros the longer run is the larger number, so 10 beats 9 by length alone.
      // Nothing is converted, so nothing can overflow.
      if (x.size() != y.size()) return x.size() <=> y.size();
      if (const int c = x.compare(y); c != 0) return c <=> 0;
      continue;
    }
    if (const auto c = fold(a.front()) <=> fold(b.front()); c != 0) return c;
    a.remove_prefix(1);
    b.remove_prefix(1);
  }
  // The name with text left over is the greater one: "a1" comes after "a".
  return !a.empty() <=> !b.empty();
}

void sort_naturally(PageList& paths) {
  std::vector<std::string> keys;
  keys.reserve(paths.size());
  for (const auto& path : paths) keys.push_back(display_path(path));
  // Sorts indexes, so each path stays matched to its key and is moved just once.
  std::vector<size_t> order(paths.size());
  std::iota(order.begin(), order.end(), size_t{0});
  std::stable_sort(order.begin(), order.end(),
                   [&](size_t i, size_t j) { return natural_compare(keys[i], keys[j]) < 0; });
  PageList sorted;
  sorted.reserve(paths.size());
  for (size_t i : order) sorted.push_back(std::move(paths[i]));
  paths = std::move(sorted);
}

}  // namespace qc
