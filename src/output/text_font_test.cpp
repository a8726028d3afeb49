/*
 * Parses the generated font and CMap text independently and compares them with fixed expectations.
 * Big-endian reads and a table checksum feed read_directory(), which checks each record as it goes
 * and returns the table positions. The metrics test then addresses every field as table offset
 * plus field offset. One test passes the font to the external fc-query program, and the last
 * checks the CMap where its blocks and ranges meet.
 */
#include "output/text_font.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <map>
#include <string>

#include <gtest/gtest.h>

#include "base/base_test_support.h"
#include "base/temp_dir.h"

namespace qc {
namespace {

// Big-endian read of at most 4 bytes; the caller keeps at + bytes within `d`. Bytes 08 00 give
// 0x0800 = 2048.
uint32_t be(std::span<const uint8_t> d, size_t at, size_t bytes) {
  uint32_t v = 0;
  for (size_t k = 0; k < bytes; ++k) v = (v << 8) | d[at + k];
  return v;
}

// The TrueType table checksum: big-endian 32-bit words summed modulo 2^32, a short last word
// filled with zero bytes. The five bytes 00 00 00 01 02 give 1 + 0x02000000 = 0x02000001.
uint32_t checksum(std::span<const uint8_t> d) {
  uint32_t sum = 0;
  for (size_t i = 0; i < d.size(); i += 4) {
    uint32_t w = 0;
    for (size_t k = 0; k < 4; ++k) w = (w << 8) | (i + k < d.size() ? d[i + k] : 0);
    sum += w;
  }
  return sum;
}

struct TableEntry {
  uint32_t offset, length;
};

// Checks with EXPECT because gtest's ASSERT macros need a function returning void.
std::map<std::string, TableEntry> read_directory(std::span<const uint8_t> font) {
  std::map<std::string, TableEntry> tables;
  const size_t count = be(font, 4, 2);
  std::string previous;
  for (size_t i = 0; i < count; ++i) {
    // A 12-byte header precedes 16-byte records holding tag, checksum, offset and length, so
    // record 2 starts at byte 44.
    const size_t at = 12 + 16 * i;
    const std::string tag(reinterpret_cast<const char*>(font.data() + at), 4);
    // The empty start value sorts before any tag, and the strict comparison rejects duplicates as
    // well as disorder.
    EXPECT_LT(previous, tag) << "tables out of tag order";
    previous = tag;
    const TableEntry entry{be(font, at + 8, 4), be(font, at + 12, 4)};
    // Widened to size_t first, so that a huge offset plus length cannot wrap around in 32 bits and
    // pass.
    EXPECT_LE(size_t{entry.offset} + entry.length, font.size()) << tag;
    EXPECT_EQ(entry.offset % 4, 0u) << tag;
    std::vector<uint8_t> data(font.begin() + entry.offset, font.begin() + entry.offset + entry.length);
    // The adjustment is derived from the whole file's sum, which already includes this table's
    // checksum, so the checksum has to be taken with the field at zero.
    if (tag == "head") std::fill(data.begin() + 8, data.begin() + 12, 0);  // adjustment excluded
    EXPECT_EQ(be(font, at + 4, 4), checksum(data)) << tag;
    tables[tag] = entry;
  }
  return tables;
}

TEST(GlyphlessFont, DirectoryChecksumsAndAdjustment) {
  const std::span<const uint8_t> font = glyphless_font_file();
  ASSERT_EQ(font.size(), 572u);
  EXPECT_EQ(be(font, 0, 4), 0x00010000u);
  ASSERT_EQ(be(font, 4, 2), 10u);
  const auto tables = read_directory(font);
  const std::vector<std::string> tags = {"OS/2", "cmap", "glyf", "head", "hhea",
                                         "hmtx", "loca", "maxp", "name", "post"};
  for (const auto& tag : tags) EXPECT_TRUE(tables.contains(tag)) << tag;
  // The adjustment in `head` is chosen to bring the sum of the complete file to this constant, so
  // a change to any single byte shows up here.
  EXPECT_EQ(checksum(font), 0xB1B0AFBAu);
}

TEST(GlyphlessFont, MetricsAndGlyph) {
  const std::span<const uint8_t> font = glyphless_font_file();
  const auto t = read_directory(font);
  const uint32_t head = t.at("head").offset;
  EXPECT_EQ(be(font, head + 12, 4), 0x5F0F3CF5u);
  EXPECT_EQ(be(font, head + 18, 2), 2048u);                     // units per em
  EXPECT_EQ(be(font, head + 40, 2), 1024u);                     // xMax
  EXPECT_EQ(be(font, head + 42, 2), 2048u);                     // yMax
  EXPECT_EQ(be(font, head + 46, 2), 16u);                       // lowest readable size
  EXPECT_EQ(be(font, head + 50, 2), 0u);                        // short loca
  EXPECT_EQ(be(font, t.at("maxp").offset + 4, 2), 2u);          // glyphs
  EXPECT_EQ(be(font, t.at("hhea").offset + 4, 2), 2048u);       // ascender
  EXPECT_EQ(be(font, t.at("hhea").offset + 6, 2), 0xFFFFu);     // descender -1
  EXPECT_EQ(be(font, t.at("hhea").offset + 34, 2), 2u);         // metrics
  const uint32_t hmtx = t.at("hmtx").offset;
  EXPECT_EQ(be(font, hmtx, 2), 0u);
  // Each metric is a 2-byte advance and a 2-byte side bearing, which puts glyph 1's advance at +4;
  // 1024 of 2048 units is half an em.
  EXPECT_EQ(be(font, hmtx + 4, 2), 1024u);
  const uint32_t loca = t.at("loca").offset, glyf = t.at("glyf").offset;
  EXPECT_EQ(be(font, loca, 2), 0u);
  EXPECT_EQ(be(font, loca + 2, 2), 0u);  // glyph 0 is empty
  // Short loca entries hold half the byte offset, and the entry after the last glyph marks the end
  // of glyf.
  EXPECT_EQ(be(font, loca + 4, 2) * 2, t.at("glyf").length);
  EXPECT_EQ(be(font, glyf, 2), 1u);  // one contour
  // The field holds the index of the contour's last point, hence 3 for four points.
  EXPECT_EQ(be(font, glyf + 10, 2), 3u);  // four points
  const uint32_t os2 = t.at("OS/2").offset;
  EXPECT_EQ(t.at("OS/2").length, 96u);
  EXPECT_EQ(be(font, os2, 2), 3u);
  EXPECT_EQ(be(font, os2 + 4, 2), 400u);
  EXPECT_EQ(be(font, os2 + 8, 2), 0u);  // installable embedding
  EXPECT_EQ(be(font, os2 + 78, 4), 0x80000000u);
  EXPECT_EQ(be(font, os2 + 92, 2), 1u);  // break character
}

// FreeType (through fontconfig) must accept the font and see its two glyphs.
TEST(GlyphlessFont, FreetypeReadsIt) {
  auto dir = TempDir::create();
  ASSERT_TRUE(dir) << dir.error().text();
  const auto path = dir->path() / "glyphless.ttf";
  const auto font = glyphless_font_file();
  // The temporary stream closes at the end of this statement, so the bytes are on file before
  // fc-query opens it.
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(font.data()), font.size());
  EXPECT_EQ(
      test::run_ok("fc-query", {"--format=%{fontformat}|%{fontversion}|%{charset}", path.string()}),
      "TrueType|65536|");
}

TEST(ToUnicodeCmap, BlocksAndRanges) {
  const std::string cmap = identity_to_unicode_cmap();
  EXPECT_EQ(cmap.size(), 5590u);
  EXPECT_TRUE(cmap.starts_with("/CIDInit /ProcSet findresource begin\n"));
  EXPECT_TRUE(cmap.ends_with("endbfrange\nendcmap\nCMapName currentdict /CMap defineresource pop\nend\nend"));
  // 256 high bytes less the 8 surrogate ones leave 248 ranges, split 100 + 100 + 48 because a
  // bfrange block may hold at most 100. The blocks therefore start at high bytes 0x00, 0x64 (100)
  // and 0xC8 (200).
  const size_t first = cmap.find("100 beginbfrange\n<0000> <00FF> <0000>\n");
  const size_t second = cmap.find("<C700> <C7FF> <C700>\nendbfrange\n48 beginbfrange\n<C800> <C8FF> <C800>\n");
  const size_t joint = cmap.find("<D700> <D7FF> <D700>\n<E000> <E0FF> <E000>\n");
  const size_t last = cmap.find("<FF00> <FFFF> <FF00>\nendbfrange\nendcmap");
  EXPECT_NE(first, std::string::npos);
  EXPECT_NE(second, std::string::npos);
  EXPECT_NE(joint, std::string::npos);
  EXPECT_NE(last, std::string::npos);
  EXPECT_NE(cmap.find("<6300> <63FF> <6300>\nendbfrange\n100 beginbfrange\n<6400>"), std::string::npos);
  for (int hh = 0xD8; hh <= 0xDF; ++hh) EXPECT_EQ(cmap.find(fmt::format("\n<{:02X}", hh)), std::string::npos);
}

}  // namespace
}  // namespace qc
