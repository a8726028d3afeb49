// The pages of a ZIP/CBZ archive, unpacked by the program itself.
//
// The archive is opened once; its image entries are sorted by name in natural order and streamed
// one at a time to "{:05}.{ext}" files directly in the temporary directory (position from 0, the
// entry's lower-case extension), so an entry's own name never decides where anything is written.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include <zip.h>

#include "base/error.h"
#include "base/page_limits.h"
#include "input/page_names.h"
#include "progress/progress.h"

namespace qc {

// Unpacks the image entries of input into temp_dir and returns their files in page order. Turns
// progress into a bar of the page count and advances it by one per entry. An entry of more than
// max_entry_bytes uncompressed, by its header or by what it inflates to, or one that the ZIP reader
// cannot open (a password, a compression method it lacks) is no page: it is skipped with the
// warning "warning: skipping unreadable page {entry name}: {why}" and leaves no file, so the list
// may come back shorter, even empty.
Result<PageList> extract_zip(const std::filesystem::path& input, const std::filesystem::path& temp_dir,
                             const Progress& progress, uint64_t max_entry_bytes = kMaxPageFileBytes);

}  // namespace qc
