// One recognised word of a source page, in source-page pixels (top-left corner and size, y down).
#pragma once

#include <string>

namespace qc {

struct OcrWord {
  std::string text;  // never empty
  float x = 0;
  float y = 0;
  float w = 0;
  float h = 0;
};

}  // namespace qc
