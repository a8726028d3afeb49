// Walking folders for page images.
//
// Folders are entered through links. Each folder is entered once, known by its device and inode, so
// links that form a cycle end the walk instead of feeding it forever.
#pragma once

#include <cstdint>
#include <filesystem>

#include "base/error.h"
#include "input/page_names.h"

namespace qc {

// Whether the walk may leave the root through links. A folder that an outside tool unpacked is
// walked with StayInside: a link in it that points outside the root is passed over, so an archive
// cannot make the program read files elsewhere on the system; and only regular files are pages.
enum class FolderLinks { Follow, StayInside };

// Every image file below root, hidden files and hidden folders left out, in natural order of their
// full paths. Fails with "no images found in {root}" when there is none, with "reading {folder}:
// ..." when a folder cannot be listed.
Result<PageList> collect_folder_images(const std::filesystem::path& root,
                                       FolderLinks links = FolderLinks::Follow);

// How many entries below folder are not folders (hidden ones and unreadable ones included), with
// links followed only to folders inside it. Never fails: what cannot be read adds nothing.
uint64_t count_files_below(const std::filesystem::path& folder);

}  // namespace qc
