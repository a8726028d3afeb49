#include "app/last_component.h"

namespace qc {

PathTail last_component(std::string_view text) {
  PathTail tail = path_tail(text);
  // A "." after another component adds nothing; alone it is the current folder, with no name.
  while (tail.name == "." && tail.parent && !tail.parent->empty()) tail = path_tail(*tail.parent);
  if (tail.name == "." || tail.name == "..") tail.name = {};
  return tail;
}

}  // namespace qc
