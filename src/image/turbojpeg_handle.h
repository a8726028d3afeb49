// A TurboJPEG handle owned by a scope; the decoder and the encoder keep one per thread.
#pragma once

#include <memory>

#include <turbojpeg.h>

namespace qc {

struct TjDeleter {
  void operator()(void* handle) const { tjDestroy(handle); }
};
using TjHandle = std::unique_ptr<void, TjDeleter>;

}  // namespace qc
