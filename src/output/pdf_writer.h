// The PDF output: one page per output page, sized to the e-reader screen at its physical size,
// each showing that page's JPEG and, when there are placed words, an invisible text layer of them.
//
// The file is PDF 1.4, written by hand in a single forward pass; every object offset comes from
// the byte count of the writer, so nothing is ever sought or written twice.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "output/word_placement.h"

namespace qc {

struct RenderSettings;

// Writes `pages` (JPEG bytes, all settings.width x settings.height, grey or colour as
// settings.colour says) to `path`, through a temporary file that replaces `path` once complete
// (base/replacing_file.h): after a failure an earlier file at `path` is as it was. `word_lists[i]` is the text
// layer of page i; missing or empty lists mean no words. `ppi` gives the page size in points
// (a ppi of 0 is refused). `language` is the document's language tag, when there is a text layer.
// Errors of the file come back with the system's message and no context.
Status write_pdf(const std::filesystem::path& path, std::span<const std::vector<uint8_t>> pages,
                 std::span<const std::vector<PlacedWord>> word_lists, const RenderSettings& settings,
                 uint32_t ppi, std::string_view title, const std::optional<std::string>& language);

// A file descriptor (owned by the caller) behind an 8192-byte write buffer that counts every byte
// it accepts: the count is the offset in the file of the next byte. After a failed write the writer
// must not be used again.
class CountingWriter {
 public:
  explicit CountingWriter(int fd);

  Status write(std::string_view bytes);
  Status write(std::span<const uint8_t> bytes);
  // Writes out what the buffer holds.
  Status finish();
  uint64_t count() const { return count_; }

 private:
  Status flush_buffer();

  int fd_ = -1;
  std::unique_ptr<char[]> buffer_;
  size_t used_ = 0;
  uint64_t count_ = 0;
};

// A 32-bit float in fixed point with `decimals` digits, from its exact value, ties to even; a
// negative value keeps its minus sign even when every digit is 0. REQUIRES: decimals <= 60.
std::string fixed_point(float value, int decimals);

// A PDF literal string's contents: printable ASCII only, with "(", ")" and "\" escaped.
std::string escape_pdf_text(std::string_view text);

}  // namespace qc
