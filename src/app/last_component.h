// The last component of a path, read the way a user means it: trailing separators and "."
// components do not count. Both the report's page names and the default output name use it.
#pragma once

#include <optional>
#include <string_view>

namespace qc {

// Where a path's last component lies in its text. `name` is empty when there is no file name
// ("..", "."); `parent` is absent only for a root or an empty path.
struct LastComponent {
  std::string_view name;
  std::optional<std::string_view> parent;
};

LastComponent last_component(std::string_view text);

}  // namespace qc
