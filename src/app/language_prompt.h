// The terminal question for the language of the lettering.
#pragma once

#include <cstdio>
#include <string>

#include "base/error.h"
#include "base/line_printer.h"

namespace qc {

// Asks for the language when standard input is a terminal; otherwise returns "en" at once.
// Returns the answer as typed (trimmed), or "en" for an empty answer or the end of input.
Result<std::string> prompt_language();
// The same on a given input and printer; in_is_terminal says whether `in` is a terminal.
Result<std::string> prompt_language(std::FILE* in, LinePrinter& out, bool in_is_terminal);

}  // namespace qc
