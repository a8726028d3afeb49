// The e-reader screens quillcut knows, and how the target screen is chosen.
//
// device_table holds the built-in models in a fixed order, rows of one brand together.
// device_list_text is --list-devices; find_device matches --device (ASCII case ignored);
// prompt_device is the numbered question asked at the terminal when no screen was named.
#pragma once

#include <cstdint>
#include <cstdio>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/line_printer.h"

namespace qc {

struct DeviceRow {
  std::string_view brand;
  std::string_view id;  // lower case, no blanks
  std::string_view description;
  uint32_t width;  // portrait: width below height
  uint32_t height;
  uint32_t ppi;
  bool colour;
};

struct Device {
  std::string brand;
  std::string id;
  std::string description;
  uint32_t width = 0;
  uint32_t height = 0;
  uint32_t ppi = 0;
  bool colour = false;
};

std::span<const DeviceRow> device_table();
std::vector<Device> device_list();

// The --list-devices text: a "{brand}:" header whenever the brand changes, one line per model.
std::string device_list_text();

// The first model whose id equals name with its ASCII letters lower-cased.
std::optional<Device> find_device(std::string_view name);

// The screen of --width, --height and --ppi: brand and description "custom", id "{w}x{h}".
Device custom_device(uint32_t width, uint32_t height, uint32_t ppi, bool colour);

// The numbered question on standard input and output; fails at once, printing nothing, when
// standard input is not a terminal.
Result<Device> prompt_device();

// The same on a given input and printer; in_is_terminal says whether `in` is a terminal.
Result<Device> prompt_device(std::FILE* in, LinePrinter& out, bool in_is_terminal);

}  // namespace qc
