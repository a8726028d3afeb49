#include "detect/detect.h"

namespace qc {

std::vector<Panel> detect_panels(const Image& page, const DetectSettings&) {
  Panel whole;
  whole.w = page.width;
  whole.h = page.height;
  return {std::move(whole)};
}

}  // namespace qc
