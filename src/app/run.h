// The whole conversion, stage by stage, for a parsed command line.
#pragma once

#include "app/args.h"
#include "base/error.h"

namespace qc {

// Runs one conversion. The temporary directory it makes is gone when it returns, on every path.
Status run(const Args& args);

}  // namespace qc
