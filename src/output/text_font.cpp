#include "output/text_font.h"

#include <algorithm>
#include <array>
#include <string_view>

#include <fmt/format.h>
#include <zlib.h>

namespace qc {
namespace {

// ---- The TrueType file -------------------------------------------------------------------------
//
// Two glyphs: .notdef (empty, advance 0) and a filled rectangle from the baseline up to one em,
// half an em wide. Nothing maps to a glyph through cmap; the PDF picks glyph 1 via CIDToGIDMap.

constexpr uint16_t kUnitsPerEm = 2048;
constexpr int16_t kBoxWidth = 1024;   // half an em
constexpr int16_t kBoxHeight = 2048;  // one em
constexpr uint16_t kLowestReadablePpem = 16;
constexpr uint32_t kChecksumMagic = 0xB1B0AFBA;
constexpr size_t kChecksumAdjustmentOffset = 8;  // within head

// Big-endian byte sink for building the tables.
class Bytes {
 public:
  Bytes& u8(uint8_t v) {
    data_.push_back(v);
    return *this;
  }
  Bytes& u16(uint16_t v) { return u8(static_cast<uint8_t>(v >> 8)).u8(static_cast<uint8_t>(v)); }
  Bytes& i16(int16_t v) { return u16(static_cast<uint16_t>(v)); }
  Bytes& u32(uint32_t v) { return u16(static_cast<uint16_t>(v >> 16)).u16(static_cast<uint16_t>(v)); }
  Bytes& zeros(size_t n) {
    data_.insert(data_.end(), n, 0);
    return *this;
  }
  Bytes& text(std::string_view s) {
    data_.insert(data_.end(), s.begin(), s.end());
    return *this;
  }
  Bytes& append(std::span<const uint8_t> bytes) {
    data_.insert(data_.end(), bytes.begin(), bytes.end());
    return *this;
  }
  std::vector<uint8_t>& data() { return data_; }

 private:
  std::vector<uint8_t> data_;
};

constexpr uint32_t kVersion1 = 0x00010000;  // 16.16 fixed 1.0

std::vector<uint8_t> os2_table() {
  Bytes b;
  b.u16(3);                // version
  b.i16(0);                // xAvgCharWidth
  b.u16(400).u16(5);       // weight class, width class
  b.u16(0);                // fsType: installable embedding
  b.zeros(10 * 2);         // sub/superscript and strikeout metrics
  b.i16(0);                // sFamilyClass
  b.zeros(10);             // PANOSE
  b.zeros(4 * 4);          // Unicode ranges
  b.text("QCUT");          // vendor
  b.u16(0x0040);           // fsSelection: regular
  b.u16(0).u16(0);         // first and last character index
  b.i16(1).i16(-1).i16(0); // typographic ascender, descender, line gap
  b.u16(1).u16(1);         // Windows ascent and descent
  b.u32(0x80000000u);      // code page range 1: bit 31, symbol character set
  b.u32(0);                // code page range 2
  b.i16(0).i16(0);         // x-height, cap height
  b.u16(0).u16(1).u16(0);  // default char, break char, max context
  return std::move(b.data());
}

std::vector<uint8_t> cmap_table() {
  constexpr uint16_t kSubtableOffset = 4 + 2 * 8;
  Bytes b;
  b.u16(0).u16(2);                     // version, two encoding records
  b.u16(1).u16(0).u32(kSubtableOffset);  // Macintosh, Roman
  b.u16(3).u16(0).u32(kSubtableOffset);  // Windows, symbol
  b.u16(6).u16(10).u16(0).u16(0).u16(0);  // format 6: length 10, language, first code, no entries
  return std::move(b.data());
}

// Glyph 1: one contour of four on-curve points, coordinates as deltas. Flag bits: 0x01 on curve,
// 0x10 "x same as before", 0x20 "y same as before" (the deltas that are 0 take no bytes).
std::vector<uint8_t> glyf_table() {
  constexpr uint8_t kOnCurve = 0x01, kXSame = 0x10, kYSame = 0x20;
  Bytes b;
  b.i16(1);                                   // one contour
  b.i16(0).i16(0).i16(kBoxWidth).i16(kBoxHeight);
  b.u16(3);                                   // last point of the contour
  b.u16(0);                                   // no instructions
  b.u8(kOnCurve | kXSame | kYSame);           // (0, 0)
  b.u8(kOnCurve | kYSame);                    // (1024, 0)
  b.u8(kOnCurve | kXSame);                    // (1024, 2048)
  b.u8(kOnCurve | kYSame);                    // (0, 2048)
  b.i16(kBoxWidth).i16(-kBoxWidth);           // x deltas
  b.i16(kBoxHeight);                          // y delta
  return std::move(b.data());
}

std::vector<uint8_t> head_table() {
  Bytes b;
  b.u32(kVersion1).u32(kVersion1);  // version, font revision
  b.u32(0);                         // checksum adjustment, filled in last
  b.u32(0x5F0F3CF5);                // magic
  b.u16(0x000B);                    // flags: baseline at 0, lsb at 0, integer scaling
  b.u16(kUnitsPerEm);
  b.zeros(8).zeros(8);              // created, modified: fixed, so every file is the same
  b.i16(0).i16(0).i16(kBoxWidth).i16(kBoxHeight);
  b.u16(0);                         // mac style
  b.u16(kLowestReadablePpem);
  b.i16(2);                         // font direction hint
  b.i16(0);                         // short loca offsets
  b.i16(0);                         // glyph data format
  return std::move(b.data());
}

std::vector<uint8_t> hhea_table() {
  Bytes b;
  b.u32(kVersion1);
  b.i16(kBoxHeight).i16(-1).i16(0);  // ascender, descender, line gap
  b.u16(kBoxWidth);                  // greatest advance
  b.i16(0).i16(0).i16(kBoxWidth);    // min lsb, min rsb, max extent
  b.i16(1).i16(0).i16(0);            // caret slope rise, run, offset
  b.zeros(4 * 2);
  b.i16(0);                          // metric data format
  b.u16(2);                          // horizontal metrics
  return std::move(b.data());
}

std::vector<uint8_t> hmtx_table() {
  Bytes b;
  b.u16(0).i16(0);
  b.u16(kBoxWidth).i16(0);
  return std::move(b.data());
}

std::vector<uint8_t> loca_table(size_t glyph1_length) {
  Bytes b;
  b.u16(0).u16(0).u16(static_cast<uint16_t>(glyph1_length / 2));  // short offsets are halved
  return std::move(b.data());
}

std::vector<uint8_t> maxp_table() {
  Bytes b;
  b.u32(kVersion1);
  b.u16(2);                 // glyphs
  b.u16(4).u16(1);          // points, contours
  b.u16(0).u16(0);          // composite points, contours
  b.u16(2);                 // zones
  b.zeros(8 * 2);           // twilight points ... component depth
  return std::move(b.data());
}

// "Version 1.0" as name ID 5: the Unicode and Windows records share one UTF-16BE string.
std::vector<uint8_t> name_table() {
  constexpr std::string_view kVersion = "Version 1.0";
  constexpr uint16_t kRecords = 3;
  constexpr uint16_t kNameId = 5;
  const auto utf16_len = static_cast<uint16_t>(kVersion.size() * 2);
  Bytes b;
  b.u16(0).u16(kRecords).u16(6 + kRecords * 12);
  b.u16(0).u16(3).u16(0).u16(kNameId).u16(utf16_len).u16(0);            // Unicode BMP
  b.u16(1).u16(0).u16(0).u16(kNameId).u16(kVersion.size()).u16(utf16_len);  // Macintosh Roman
  b.u16(3).u16(1).u16(0x0409).u16(kNameId).u16(utf16_len).u16(0);       // Windows, English
  for (char c : kVersion) b.u8(0).u8(static_cast<uint8_t>(c));
  b.text(kVersion);
  return std::move(b.data());
}

std::vector<uint8_t> post_table() {
  Bytes b;
  b.u32(kVersion1);  // standard glyph names
  b.u32(0);          // italic angle
  b.i16(0).i16(0);   // underline position, thickness
  b.u32(1);          // fixed pitch
  b.zeros(4 * 4);    // memory use hints
  return std::move(b.data());
}

// The font format's checksum: the sum of the big-endian 32-bit words, modulo 2^32, which the
// unsigned wrap-around of the additions gives.
uint32_t table_checksum(std::span<const uint8_t> data) {
  uint32_t sum = 0;
  for (size_t i = 0; i < data.size(); i += 4) {
    uint32_t word = 0;
    for (size_t k = 0; k < 4; ++k) word = (word << 8) | (i + k < data.size() ? data[i + k] : 0);
    sum += word;
  }
  return sum;
}

struct Table {
  std::string_view tag;
  std::vector<uint8_t> data;
};

std::vector<uint8_t> build_font() {
  std::vector<uint8_t> glyf = glyf_table();
  const size_t glyph1_length = glyf.size();
  // Tag order, as the table directory requires.
  std::array<Table, 10> tables{{{"OS/2", os2_table()},
                                {"cmap", cmap_table()},
                                {"glyf", std::move(glyf)},
                                {"head", head_table()},
                                {"hhea", hhea_table()},
                                {"hmtx", hmtx_table()},
                                {"loca", loca_table(glyph1_length)},
                                {"maxp", maxp_table()},
                                {"name", name_table()},
                                {"post", post_table()}}};
  constexpr uint16_t kTables = tables.size();
  constexpr uint16_t kSearchRange = 8 * 16, kEntrySelector = 3, kRangeShift = kTables * 16 - kSearchRange;

  Bytes out;
  out.u32(kVersion1).u16(kTables).u16(kSearchRange).u16(kEntrySelector).u16(kRangeShift);
  uint32_t offset = 12 + kTables * 16;
  size_t head_offset = 0;
  for (const Table& t : tables) {
    if (t.tag == "head") head_offset = offset;
    out.text(t.tag).u32(table_checksum(t.data)).u32(offset).u32(static_cast<uint32_t>(t.data.size()));
    offset += static_cast<uint32_t>((t.data.size() + 3) / 4 * 4);
  }
  for (const Table& t : tables) out.append(t.data).zeros((4 - t.data.size() % 4) % 4);

  std::vector<uint8_t>& font = out.data();
  // Modulo 2^32 as well: the subtraction wraps when the sum exceeds the magic number.
  const uint32_t adjustment = kChecksumMagic - table_checksum(font);
  for (size_t k = 0; k < 4; ++k)
    font[head_offset + kChecksumAdjustmentOffset + k] = static_cast<uint8_t>(adjustment >> (24 - 8 * k));
  return std::move(font);
}

// ---- The PDF objects ---------------------------------------------------------------------------

constexpr size_t kCidCount = 65536;
constexpr int kMapCompressionLevel = 9;

Result<std::vector<uint8_t>> compressed_cid_to_gid_map() {
  std::vector<uint8_t> map(kCidCount * 2);
  for (size_t i = 0; i < kCidCount; ++i) {
    map[2 * i] = 0x00;
    map[2 * i + 1] = 0x01;  // every CID shows glyph 1
  }
  uLongf length = compressBound(map.size());
  std::vector<uint8_t> out(length);
  // With a buffer of compressBound bytes, compression in memory fails only for want of memory.
  if (compress2(out.data(), &length, map.data(), map.size(), kMapCompressionLevel) != Z_OK)
    return std::unexpected(out_of_memory());
  out.resize(length);
  return out;
}

Status write_object(CountingWriter& out, std::vector<uint64_t>& offsets, std::string_view text) {
  offsets.push_back(out.count());
  return out.write(text);
}

Status write_stream_object(CountingWriter& out, std::vector<uint64_t>& offsets, std::string_view dict_head,
                           std::span<const uint8_t> data) {
  offsets.push_back(out.count());
  QC_TRY(out.write(dict_head));
  QC_TRY(out.write(data));
  return out.write("\nendstream\nendobj\n");
}

}  // namespace

std::span<const uint8_t> glyphless_font_file() {
  static const std::vector<uint8_t> font = build_font();
  return font;
}

std::string identity_to_unicode_cmap() {
  constexpr size_t kBlock = 100;
  std::vector<unsigned> highs;
  for (unsigned hh = 0; hh <= 0xFF; ++hh)
    if (hh < 0xD8 || hh > 0xDF) highs.push_back(hh);  // surrogate blocks have no characters

  std::string text =
      "/CIDInit /ProcSet findresource begin\n12 dict begin\nbegincmap\n/CIDSystemInfo << /Registry "
      "(Adobe) /Ordering (UCS) /Supplement 0 >> def\n/CMapName /Adobe-Identity-UCS def\n/CMapType 2 "
      "def\n1 begincodespacerange\n<0000> <FFFF>\nendcodespacerange\n";
  for (size_t start = 0; start < highs.size(); start += kBlock) {
    const size_t end = std::min(highs.size(), start + kBlock);
    text += fmt::format("{} beginbfrange\n", end - start);
    for (size_t i = start; i < end; ++i) text += fmt::format("<{0:02X}00> <{0:02X}FF> <{0:02X}00>\n", highs[i]);
    text += "endbfrange\n";
  }
  text += "endcmap\nCMapName currentdict /CMap defineresource pop\nend\nend";
  return text;
}

Status write_text_layer_font(CountingWriter& out, std::vector<uint64_t>& offsets, uint64_t first_object) {
  const uint64_t f = first_object;
  QC_TRY(write_object(out, offsets,
                      fmt::format("{} 0 obj\n<< /Type /Font /Subtype /Type0 /BaseFont /GlyphLessFont /Encoding "
                                  "/Identity-H /DescendantFonts [{} 0 R] /ToUnicode {} 0 R >>\nendobj\n",
                                  f, f + 1, f + 4)));
  QC_TRY(write_object(out, offsets,
                      fmt::format("{} 0 obj\n<< /Type /Font /Subtype /CIDFontType2 /BaseFont /GlyphLessFont "
                                  "/CIDSystemInfo << /Registry (Adobe) /Ordering (Identity) /Supplement 0 >> "
                                  "/FontDescriptor {} 0 R /DW 500 /CIDToGIDMap {} 0 R >>\nendobj\n",
                                  f + 1, f + 2, f + 5)));
  QC_TRY(write_object(out, offsets,
                      fmt::format("{} 0 obj\n<< /Type /FontDescriptor /FontName /GlyphLessFont /Flags 5 "
                                  "/FontBBox [0 0 500 1000] /ItalicAngle 0 /Ascent 1000 /Descent 0 "
                                  "/CapHeight 1000 /StemV 80 /FontFile2 {} 0 R >>\nendobj\n",
                                  f + 2, f + 3)));
  const std::span<const uint8_t> font = glyphless_font_file();
  QC_TRY(write_stream_object(
      out, offsets, fmt::format("{} 0 obj\n<< /Length {} /Length1 {} >>\nstream\n", f + 3, font.size(), font.size()),
      font));
  const std::string cmap = identity_to_unicode_cmap();
  QC_TRY(write_object(out, offsets,
                      fmt::format("{} 0 obj\n<< /Length {} >>\nstream\n{}\nendstream\nendobj\n", f + 4,
                                  cmap.size(), cmap)));
  QC_ASSIGN_OR_RETURN(const std::vector<uint8_t> map, compressed_cid_to_gid_map());
  return write_stream_object(
      out, offsets, fmt::format("{} 0 obj\n<< /Length {} /Filter /FlateDecode >>\nstream\n", f + 5, map.size()),
      map);
}

}  // namespace qc
