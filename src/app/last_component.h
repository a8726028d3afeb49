// The last component of a path, read the way a user means it: trailing separators and "."
// components do not count. Both the report's page names and the default output name use it.
#pragma once

#include <string_view>

#include "base/text.h"

namespace qc {

// Where a path's last component lies in its text, as path_tail gives it but that a "." after
// another component is passed over, and `name` is empty when there is no file name ("..", ".").
// `parent` is absent only for a root or an empty path.
PathTail last_component(std::string_view text);

}  // namespace qc
