#include "app/last_component.h"

namespace qc {

LastComponent last_component(std::string_view text) {
  size_t end = text.size();
  for (;;) {
    while (end > 0 && text[end - 1] == '/') --end;
    if (end == 0) return {{}, std::nullopt};  // empty, or nothing but separators (a root)
    const size_t slash = text.rfind('/', end - 1);
    const size_t start = slash == std::string_view::npos ? 0 : slash + 1;
    const std::string_view component = text.substr(start, end - start);
    // A "." after another component adds nothing; alone it is the current folder, with no name.
    if (component == "." && start > 0) {
      end = start;
      continue;
    }
    size_t parent_end = start;
    while (parent_end > 1 && text[parent_end - 1] == '/') --parent_end;  // a root "/" stays
    const std::string_view parent = text.substr(0, parent_end);
    if (component == "." || component == "..") return {{}, parent};
    return {component, parent};
  }
}

}  // namespace qc
