#include "input/folder_walk.h"

#include <sys/stat.h>

#include <algorithm>
#include <set>
#include <system_error>
#include <utility>
#include <vector>

#include "base/text.h"
#include "base/unicode.h"

namespace fs = std::filesystem;

namespace qc {
namespace {

// Remembers the folders entered, and keeps the walk inside its root when asked to.
class FolderGuard {
 public:
  FolderGuard(const fs::path& root, FolderLinks links) : links_(links) {
    if (links_ == FolderLinks::StayInside) {
      std::error_code ec;
      root_ = fs::weakly_canonical(root, ec);
      if (ec) root_ = fs::absolute(root, ec).lexically_normal();
    }
  }

  // True the first time a folder is seen; false for a folder entered before.
  bool first_visit(const struct stat& info) {
    return visited_.insert({info.st_dev, info.st_ino}).second;
  }

  // Whether a non-folder entry may be a page. Inside an unpacked archive only regular files are:
  // an archive can hold named pipes and device nodes, which would stall or flood the decoder.
  bool may_be_page(const fs::path& path) const {
    if (links_ == FolderLinks::Follow) return true;
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
  }

  // A link that leads outside the root, when the walk must stay inside.
  bool leads_outside(const fs::path& path) const {
    if (links_ == FolderLinks::Follow) return false;
    std::error_code ec;
    if (!fs::is_symlink(path, ec)) return false;
    const fs::path target = fs::canonical(path, ec);
    if (ec) return true;
    const auto [root_end, target_end] =
        std::mismatch(root_.begin(), root_.end(), target.begin(), target.end());
    return root_end != root_.end();
  }

 private:
  FolderLinks links_;
  fs::path root_;
  std::set<std::pair<dev_t, ino_t>> visited_;
};

// The metadata of path read through links, when it names a folder.
bool stat_folder(const fs::path& path, struct stat& info) {
  return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool is_hidden(const fs::path& name) {
  const std::string& text = name.native();
  return !text.empty() && text.front() == '.' && is_valid_utf8(text);
}

}  // namespace

Result<PageList> collect_folder_images(const fs::path& root, FolderLinks links) {
  FolderGuard guard(root, links);
  std::vector<fs::path> stack{root};
  PageList images;
  while (!stack.empty()) {
    const fs::path folder = std::move(stack.back());
    stack.pop_back();
    struct stat info {};
    if (stat_folder(folder, info) && !guard.first_visit(info)) continue;
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    if (ec) return with_context(Result<PageList>(fail(ec)), "reading " + display_path(folder));
    while (it != fs::directory_iterator()) {
      const fs::path path = folder / it->path().filename();
      if (!is_hidden(path.filename()) && !guard.leads_outside(path)) {
        if (stat_folder(path, info)) {
          stack.push_back(path);
        } else if (is_image_path(path) && guard.may_be_page(path)) {
          images.push_back(path);
        }
      }
      it.increment(ec);
      if (ec) return fail(ec);
    }
  }
  sort_naturally(images);
  if (images.empty()) return fail("no images found in {}", display_path(root));
  return images;
}

uint64_t count_files_below(const fs::path& folder) {
  FolderGuard guard(folder, FolderLinks::StayInside);
  std::vector<fs::path> stack{folder};
  uint64_t count = 0;
  while (!stack.empty()) {
    const fs::path current = std::move(stack.back());
    stack.pop_back();
    struct stat info {};
    if (stat_folder(current, info) && !guard.first_visit(info)) continue;
    std::error_code ec;
    for (fs::directory_iterator it(current, ec); !ec && it != fs::directory_iterator();
         it.increment(ec)) {
      const fs::path path = current / it->path().filename();
      if (!guard.leads_outside(path) && stat_folder(path, info)) {
        stack.push_back(path);
      } else {
        ++count;
      }
    }
  }
  return count;
}

}  // namespace qc
