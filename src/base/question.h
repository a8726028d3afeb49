// The plumbing of a question asked at the terminal: showing text, reading one answer line.
//
// The questions themselves (which screen, which language) live with what they choose; they take
// their streams and whether the input is a terminal as parameters, so that a test can play the
// user on memory streams or a pseudo-terminal.
#pragma once

#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"
#include "base/line_printer.h"

namespace qc {

// Writes the text and flushes, so the user sees it before being asked to type.
Status show(std::FILE* out, std::string_view text);

// One line of the answer without its line end; nothing at the end of input with nothing read.
// A line that is not valid UTF-8 is an error.
Result<std::optional<std::string>> read_answer(std::FILE* in);

}  // namespace qc
