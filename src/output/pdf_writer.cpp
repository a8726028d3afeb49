/*
 * Writes a PDF 1.4 front to back without seeking: a full-page JPEG on each page, with the
 * recognised words over it as invisible text. CountingWriter counts the bytes, Document notes that
 * count at the start of an object, and the cross-reference table is made from those notes. Pages
 * refer to objects that come later, so numbers are fixed in advance and objects must be written in
 * numerical order: catalog, page tree, info, three for each page, then the font if there are
 * words. The target is replaced only by the final commit.
 */
#include "output/pdf_writer.h"

#include <charconv>
#include <cmath>
#include <cstring>

#include <fmt/format.h>

#include "base/replacing_file.h"
#include "base/unicode.h"
#include "base/unique_fd.h"
#include "output/render.h"
#include "output/text_font.h"

namespace qc {

// ---- CountingWriter ----------------------------------------------------------------------------

namespace {

constexpr size_t kWriteBufferSize = 8192;

}  // namespace

CountingWriter::CountingWriter(int fd) : fd_(fd), buffer_(new char[kWriteBufferSize]) {}

// The buffer counts as empty afterwards even if the write failed, so those bytes are not sent
// again; callers have to stop at the first error.
Status CountingWriter::flush_buffer() {
  Status status = write_all(fd_, std::string_view(buffer_.get(), used_));
  used_ = 0;
  return status;
}

// The buffer is flushed before a block that does not fit, which keeps the bytes in order. With
// 8000 bytes held, a block of 200 exceeds the 192 left: the 8000 go out and the 200 start the
// buffer afresh.
Status CountingWriter::write(std::string_view bytes) {
  if (bytes.size() > kWriteBufferSize - used_) {
    QC_TRY(flush_buffer());
    if (bytes.size() >= kWriteBufferSize) {
      // Large blocks (the page JPEGs) go straight to the file rather than through the buffer.
      QC_TRY(write_all(fd_, bytes));
      count_ += bytes.size();
      return {};
    }
  }
  std::memcpy(buffer_.get() + used_, bytes.data(), bytes.size());
  used_ += bytes.size();
  // Buffered bytes count too, so count_ is the file offset of the next byte even while earlier
  // ones are still in memory.
  count_ += bytes.size();
  return {};
}

Status CountingWriter::write(std::span<const uint8_t> bytes) {
  return write(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

// Sends what is still buffered, which at the end of write_pdf includes the end of the trailer, so
// it has to run before the commit.
Status CountingWriter::finish() { return flush_buffer(); }

// ---- Text --------------------------------------------------------------------------------------

std::string fixed_point(float value, int decimals) {
  // to_chars prints the exact binary value, rounded to nearest with ties to even, whatever the
  // locale, and keeps the sign of a negative value that rounds to zero.
  char text[128];  // a float has at most 39 digits before the point
  // For example 0.125 with two decimals gives "0.12". Infinity would come out as a word, not a
  // number, so append_word filters such values first. The result is empty if the digits do not
  // fit.
  const auto [end, ec] = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, decimals);
  return ec == std::errc() ? std::string(text, end) : std::string();
}

std::string escape_pdf_text(std::string_view text) {
  std::string out;
  for (char c : text) {
    // Works whether char is signed or not: a byte above 0x7F is either negative, and so below
    // 0x20, or above 0x7E. "é" therefore loses both its bytes.
    if (c < 0x20 || c > 0x7E) continue;  // non-ASCII UTF-8 bytes are all above 0x7F
    if (c == '(' || c == ')' || c == '\\') out += '\\';
    out += c;
  }
  return out;
}

// ---- The document ------------------------------------------------------------------------------

namespace {

constexpr float kPointsPerInch = 72.0f;
constexpr float kGlyphAdvanceEm = 0.5f;  // the text font's one glyph is half an em wide
constexpr float kMinWordHeight = 1.0f;   // output pixels; thinner words are not written

struct PageGeometry {
  float v = 0;  // points per pixel
  float width = 0;
  float height = 0;
};

// The word's UTF-16 units, dropping characters beyond the Basic Multilingual Plane.
std::string utf16_hex(std::string_view text, size_t* units) {
  std::string hex;
  *units = 0;
  for (char32_t c : decode_utf8_lossy(text)) {
    // Such a character would need two UTF-16 units, while the width calculation in append_word
    // counts one glyph for each four-digit code.
    if (c >= 0x10000) continue;
    hex += fmt::format("{:04X}", static_cast<unsigned>(c));
    ++*units;
  }
  return hex;
}

void append_word(std::string& content, const PlacedWord& word, const PageGeometry& g) {
  size_t k = 0;
  const std::string hex = utf16_hex(word.text, &k);
  // Keeps k and the height, both divisors below, away from zero. A NaN height passes this
  // comparison and is stopped by the isfinite test.
  if (k == 0 || word.h < kMinWordHeight) return;
  const float size = g.v * word.h;
  // Stretches the text to the width of its box, in percent. Five glyphs at height 20 are naturally
  // 5 * 0.5 * 20 = 50 wide, so a box 100 wide gives 200. The scale to points cancels out.
  const float tz = (word.w * 100.0f) / ((static_cast<float>(k) * kGlyphAdvanceEm) * word.h);
  const float tx = word.x * g.v;
  // Pixels count down from the top, PDF points up from the bottom.
  const float ty = g.height - word.y * g.v;
  // A malformed word box (from the recogniser's table) can overflow; PDF has no such numbers, and
  // readers refuse a page that holds one.
  if (!std::isfinite(size) || !std::isfinite(tz) || !std::isfinite(tx) || !std::isfinite(ty)) return;
  // Tm sets an absolute position, so a skipped word does not shift the next. The matrix 0 -1 1 0
  // turns the text a quarter clockwise, to run down the page.
  content += fmt::format("\n/F1 {} Tf {} Tz {} {} {} Tm <{}> Tj", fixed_point(size, 2), fixed_point(tz, 1),
                         word.rotated ? "0 -1 1 0" : "1 0 0 1", fixed_point(tx, 2), fixed_point(ty, 2), hex);
}

std::string page_content(std::span<const PlacedWord> words, const PageGeometry& g) {
  // A PDF image fills a unit square, so cm scales it to the page size. q and Q confine that scale
  // to the image; otherwise the text after it would be stretched too.
  std::string content =
      fmt::format("q {} 0 0 {} 0 0 cm /Im0 Do Q", fixed_point(g.width, 2), fixed_point(g.height, 2));
  if (words.empty()) return content;
  // Rendering mode 3 paints nothing, yet the text can still be searched and selected.
  content += "\nBT 3 Tr";
  for (const PlacedWord& word : words) append_word(content, word, g);
  content += "\nET";
  return content;
}

// offsets[i] is the file position of object i + 1. The list knows nothing of the numbers inside
// the text, so an object written out of turn would get another's offset.
struct Document {
  CountingWriter& out;
  std::vector<uint64_t> offsets;

  Status object(std::string_view text) {
    offsets.push_back(out.count());
    return out.write(text);
  }
};

Status write_page(Document& doc, uint64_t p, std::span<const uint8_t> jpeg, std::span<const PlacedWord> words,
                  const RenderSettings& settings, const PageGeometry& g, uint64_t font_object) {
  // Names the font only on pages with words, since write_pdf leaves the font objects out when no
  // page has any.
  const std::string font = words.empty() ? std::string() : fmt::format("/Font << /F1 {} 0 R >> ", font_object);
  QC_TRY(doc.object(fmt::format("{} 0 obj\n<< /Type /Page /Parent 2 0 R /MediaBox [0 0 {} {}] /Resources << "
                                "{}/XObject << /Im0 {} 0 R >> >> /Contents {} 0 R >>\nendobj\n",
                                p, fixed_point(g.width, 2), fixed_point(g.height, 2), font, p + 2, p + 1)));
  const std::string content = page_content(words, g);
  QC_TRY(doc.object(fmt::format("{} 0 obj\n<< /Length {} >>\nstream\n{}\nendstream\nendobj\n", p + 1,
                                content.size(), content)));
  // Size and colour space come from the settings, not from the JPEG, so the pages must have been
  // encoded to match. Only the dictionary passes through object(); the image bytes follow
  // unchanged.
  QC_TRY(doc.object(fmt::format("{} 0 obj\n<< /Type /XObject /Subtype /Image /Width {} /Height {} /ColorSpace "
                                "/{} /BitsPerComponent 8 /Filter /DCTDecode /Length {} >>\nstream\n",
                                p + 2, settings.width, settings.height,
                                settings.colour ? "DeviceRGB" : "DeviceGray", jpeg.size())));
  QC_TRY(doc.out.write(jpeg));
  // The line break before endstream is not part of /Length.
  return doc.out.write("\nendstream\nendobj\n");
}

Status write_xref_and_trailer(Document& doc) {
  // Taken before the table is written, because startxref must point at the word xref.
  const uint64_t xref_offset = doc.out.count();
  // One more than the objects written: entry 0 is the head of the free list.
  const size_t size = doc.offsets.size() + 1;
  std::string table = fmt::format("xref\n0 {}\n0000000000 65535 f \n", size);
  // The format demands entries of exactly 20 bytes, so the zero padding and the blank before the
  // line break both matter.
  for (uint64_t offset : doc.offsets) table += fmt::format("{:010} 00000 n \n", offset);
  table += fmt::format("trailer\n<< /Size {} /Root 1 0 R /Info 3 0 R >>\nstartxref\n{}\n%%EOF\n", size, xref_offset);
  return doc.out.write(table);
}

}  // namespace

Status write_pdf(const std::filesystem::path& path, std::span<const std::vector<uint8_t>> pages,
                 std::span<const std::vector<PlacedWord>> word_lists, const RenderSettings& settings,
                 uint32_t ppi, std::string_view title, const std::optional<std::string>& language) {
  // Checked before the file is touched: with no pixels per inch the page has no size in points.
  if (ppi == 0) return fail("the screen's pixels per inch must be at least 1");
  QC_ASSIGN_OR_RETURN(ReplacingFile file, ReplacingFile::create(path));
  CountingWriter out(file.fd());

  PageGeometry g;
  // At 300 pixels per inch v is 0.24, so 1200 pixels become 288 points.
  g.v = kPointsPerInch / static_cast<float>(ppi);
  g.width = static_cast<float>(settings.width) * g.v;
  g.height = static_cast<float>(settings.height) * g.v;
  const uint64_t n = pages.size();
  // Three objects come before the pages and each page takes three: two pages use 4 to 9, and the
  // font starts at 10.
  const uint64_t font_object = 3 * n + 4;
  bool any_words = false;
  for (const auto& list : word_lists) any_words = any_words || !list.empty();

  Document doc{out, {}};
  doc.offsets.reserve(3 * n + 3 + kTextFontObjectCount);
  // The four bytes above 0x7F in the comment line tell transfer tools that the file is binary.
  QC_TRY(out.write(std::string_view("%PDF-1.4\n%\xE2\xE3\xCF\xD3\n")));
  const std::string lang = language ? fmt::format(" /Lang ({})", escape_pdf_text(*language)) : std::string();
  QC_TRY(doc.object(fmt::format("1 0 obj\n<< /Type /Catalog /Pages 2 0 R{} >>\nendobj\n", lang)));
  std::string kids;
  for (uint64_t i = 0; i < n; ++i) kids += fmt::format("{}{} 0 R", i == 0 ? "" : " ", 3 * i + 4);
  QC_TRY(doc.object(fmt::format("2 0 obj\n<< /Type /Pages /Count {} /Kids [{}] >>\nendobj\n", n, kids)));
  QC_TRY(doc.object(
      fmt::format("3 0 obj\n<< /Title ({}) /Producer (quillcut) >>\nendobj\n", escape_pdf_text(title))));
  for (uint64_t i = 0; i < n; ++i) {
    // The word lists may be fewer than the pages; pages past their end get no text.
    const std::span<const PlacedWord> words = i < word_lists.size() ? word_lists[i] : std::span<const PlacedWord>();
    QC_TRY(write_page(doc, 3 * i + 4, pages[i], words, settings, g, font_object));
  }
  // Gets the shared offsets list because its objects belong in the same table, and runs after the
  // pages because its numbers follow theirs.
  if (any_words) QC_TRY(write_text_layer_font(out, doc.offsets, font_object));
  QC_TRY(write_xref_and_trailer(doc));
  QC_TRY(out.finish());
  return file.commit();
}

}  // namespace qc
