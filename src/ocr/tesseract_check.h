// The check that Tesseract is installed and has data for every part of a language's code.
#pragma once

#include <string>
#include <string_view>

#include "base/error.h"

namespace qc {

// The resolved language of a run.
struct OcrLanguage {
  std::string code;  // handed to Tesseract's "-l"
  std::string name;  // shown to the user
};

// Resolves the language text (see ocr/language.h) and checks, through `program --list-langs`, that
// Tesseract has data for every part of its code. The error tells how to install Tesseract or the
// missing data.
Result<OcrLanguage> check_tesseract_language(std::string_view text,
                                             const std::string& program = "tesseract");

}  // namespace qc
