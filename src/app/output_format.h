// The output formats, one row each. The parser reads a row's name and help, the default output
// path its suffix, and the run whether the format carries the text layer, whether it writes numbered
// page files into a folder, and which writer writes it. A new format is a new enumerator and its row,
// in the enumerators' order.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "detect/panel.h"
#include "layout/layout.h"
#include "ocr/ocr_word.h"
#include "output/render.h"

namespace qc {

enum class OutputFormat { Pdf, Cbz, Images };

// What a writer is given: the encoded pages, and what a text layer and the document's metadata are
// made of.
struct BookToWrite {
  std::filesystem::path output;
  std::span<const std::vector<uint8_t>> pages;  // JPEG, one per output page
  std::span<const OutputPage> layout;           // the placements the pages were drawn from
  std::span<const std::vector<OcrWord>> words;  // of each source page
  std::span<const PanelMasks> masks;            // of each source page
  RenderSettings render;
  uint32_t ppi = 0;
  std::string title;
  std::optional<std::string> language;  // the text layer's language tag; none: no text layer
};

struct OutputFormatRow {
  OutputFormat format;
  std::string_view name;            // the value of --format
  std::string_view help;            // that value's help text
  std::string_view default_suffix;  // appended to the input's stem for the default output path
  bool text_layer;                  // carries the invisible OCR text
  bool numbered_files;              // the output is a folder of numbered page files
  Status (*write)(const BookToWrite& book);
};

// Every format, in the order the help lists them.
std::span<const OutputFormatRow> output_formats();

const OutputFormatRow& format_row(OutputFormat format);

// "pdf", "cbz" or "images": the value's text on the command line.
inline std::string_view format_name(OutputFormat format) { return format_row(format).name; }

}  // namespace qc
