// Sizes no real page reaches, shared by the page sources and the image loader.
#pragma once

#include <cstdint>

namespace qc {

// The most bytes one page-image file may hold. The largest real page is a 600 ppi scan of a
// tabloid or A3 sheet, stored uncompressed with 16-bit samples: about 7000 x 10000 x 6 bytes, some
// 420 MB. Anything larger is a bomb or junk, and is refused before it is written or read whole.
inline constexpr uint64_t kMaxPageFileBytes = uint64_t{512} << 20;

}  // namespace qc
