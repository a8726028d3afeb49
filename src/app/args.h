// The command line of quillcut: the parsed option record and its parser.
//
// parse_args reads the process's arguments (the first names the program) against the fixed option
// definition. It writes nothing: it returns either the filled Args or an EarlyExit, the text the
// process should show and the status it should end with instead of running.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>

#include "app/output_format.h"
#include "detect/detect.h"
#include "output/render.h"

namespace qc {

// One field per argument, in the order the help lists them. An optional field is absent when its
// argument was not given; every other field holds the given value or its default below, which is
// also the default the help shows. The defaults of the detection and rendering options are those of
// the stages' own settings.
struct Args {
  std::optional<std::filesystem::path> input;
  std::optional<std::filesystem::path> output;
  std::optional<std::string> device;
  bool list_devices = false;
  std::optional<uint32_t> width;
  std::optional<uint32_t> height;
  std::optional<uint32_t> ppi;
  bool color = false;
  OutputFormat format = OutputFormat::Pdf;
  bool rtl = false;
  float readable_scale = 0.8f;
  float print_height = 10.1875f;
  bool rect_crop = false;
  std::optional<std::string> lang;
  bool no_ocr = false;
  bool no_refine = false;
  bool rotate = false;
  bool page_break = false;
  uint32_t margin = 8;
  uint32_t gap = 14;
  float max_upscale = 2.0f;
  float gamma = RenderSettings{}.gamma;
  uint8_t quality = RenderSettings{}.quality;
  uint8_t threshold = DetectSettings{}.threshold;
  float split_coverage = DetectSettings{}.split_coverage;
  float min_panel_area = DetectSettings{}.min_panel_area;
  uint32_t pdf_dpi = 300;
  std::optional<std::filesystem::path> debug_dir;
  bool progress_lines = false;
};

// Help or version (for standard output, status 0), or a command-line error with the usage line (for
// standard error, status 2). Each text is whole lines, or empty.
struct EarlyExit {
  std::string out;
  std::string err;
  int status = 0;
};

// A value of the option `long_name` refused after the parse, once the run knows what the parser
// could not (the screen): the parser's own message for it.
std::string invalid_value_message(std::string_view long_name, std::string_view text,
                                  std::string_view reason);

// The parser's text for a command-line error found after the parse (for standard error, status 2).
EarlyExit usage_error(std::string_view message, std::span<const std::string> argv);

// Parses the process's arguments.
std::variant<Args, EarlyExit> parse_args(int argc, char** argv);

// The same, on given words (argv[0] names the program).
std::variant<Args, EarlyExit> parse_args(std::span<const std::string> argv);

}  // namespace qc
