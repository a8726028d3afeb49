// The plumbing of a question asked at the terminal: reading one answer line. The question's text
// is shown with LinePrinter::print, which flushes it so the user sees it before being asked to type.
//
// The questions themselves (which screen, which language) live with what they choose; they take
// their input stream, their printer and whether the input is a terminal as parameters, so that a
// test can play the user on memory streams or a pseudo-terminal.
#pragma once

#include <cstdio>
#include <optional>
#include <string>

#include "base/error.h"
#include "base/line_printer.h"

namespace qc {

// One line of the answer without its line end; nothing at the end of input with nothing read.
// A line that is not valid UTF-8 is an error.
Result<std::optional<std::string>> read_answer(std::FILE* in);

}  // namespace qc
