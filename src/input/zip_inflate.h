// Inflating a deflated ZIP entry in one piece with libdeflate, which is several times faster than
// streaming it through libzip's zlib.
//
// Only for entries that the directory describes in full (deflate, no encryption, compressed and
// uncompressed sizes and CRC known) and that are small enough to hold twice in memory. Any other
// entry, and any entry whose data do not inflate to exactly the size and CRC its directory gives,
// is left to the ordinary streaming read, which reports a fault in the ZIP reader's own words.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include <zip.h>

namespace qc {

// The entry's uncompressed bytes, or nothing when the ordinary read is to be used instead.
// `info` is what zip_stat_index gave for the entry at `index`.
std::optional<std::vector<uint8_t>> inflate_whole_entry(zip_t* archive, zip_uint64_t index,
                                                        const zip_stat_t& info);

}  // namespace qc
