// GlyphLessFont, the font of the PDF's invisible text layer.
//
// A composite (Type0, Identity-H) font whose every 2-byte code shows one glyph, a box half an em
// wide and one em tall, and whose ToUnicode map gives each code back as the same UTF-16 unit. Text
// drawn with it in render mode 3 is invisible yet selectable, so readers can look words up.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "base/error.h"
#include "output/pdf_writer.h"

namespace qc {

// Number of PDF objects write_text_layer_font writes.
inline constexpr uint64_t kTextFontObjectCount = 6;

// Writes the font's six objects, numbered first_object to first_object + 5, appending the byte
// offset of each to `offsets` just before its first byte. Returns the first write error unchanged.
Status write_text_layer_font(CountingWriter& out, std::vector<uint64_t>& offsets,
                             uint64_t first_object);

// The embedded TrueType font file (572 bytes), built once.
std::span<const uint8_t> glyphless_font_file();

// The ToUnicode CMap text: every code HHLL maps to the UTF-16 unit U+HHLL (surrogates excluded).
std::string identity_to_unicode_cmap();

}  // namespace qc
