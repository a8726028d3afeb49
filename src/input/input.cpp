/*
 * Turns the input path into a page list by asking first what lies on disk and only then what the
 * extension says. The first check that matches decides, so their order is part of the behaviour:
 * folder, existence, regular file for the outside tools, then type. Pages and errors of the chosen
 * reader are passed on as they come.
 */
#include "input/input.h"

#include <algorithm>
#include <array>
#include <string_view>
#include <system_error>

#include "base/text.h"
#include "input/folder_walk.h"
#include "input/outside_tools.h"
#include "input/pdf_page_check.h"
#include "input/zip_pages.h"

namespace fs = std::filesystem;

namespace qc {
namespace {

// Entries are matched exactly against a lower-cased extension, so a new one must be in lower case
// and without its dot.
constexpr std::array<std::string_view, 2> kZipExtensions = {"zip", "cbz"};
constexpr std::array<std::string_view, 6> kArchiveExtensions = {"cbr", "rar", "cb7",
                                                                "7z",  "cbt", "tar"};

template <size_t N>
bool is_one_of(const std::string& extension, const std::array<std::string_view, N>& list) {
  return std::find(list.begin(), list.end(), extension) != list.end();
}

}  // namespace

Result<PageList> open_input(const fs::path& input, const fs::path& temp_dir, uint32_t pdf_dpi,
                            const Progress& progress) {
  std::error_code ec;
  // Links are followed here: a link to a folder counts as a folder, and a dangling link as not
  // found.
  const fs::file_status status = fs::status(input, ec);
  if (fs::is_directory(status)) return collect_folder_images(input);
  if (ec || !fs::exists(status)) return fail("input not found: {}", display_path(input));

  // A name without an extension becomes "", which matches no list and ends in the last error as
  // '.'.
  const std::string extension = lower_extension(input.native()).value_or("");
  // The outside tools would wait on a named pipe or read a device without end.
  const bool read_by_tools = is_one_of(extension, kArchiveExtensions) || extension == "pdf";
  if (read_by_tools && !fs::is_regular_file(status))
    return fail("{} is not a regular file", display_path(input));
  if (is_one_of(extension, kZipExtensions)) return extract_zip(input, temp_dir, progress);
  if (is_one_of(extension, kArchiveExtensions)) return unpack_archive(input, temp_dir, progress);
  if (extension == "pdf") {
    // Both steps share this one object, so a pdfinfo report it already holds is not asked for
    // again.
    const PdfInput pdf(input);
    QC_ASSIGN_OR_RETURN(PdfRaster raster, rasterize_pdf(pdf, temp_dir, pdf_dpi, progress));
    return drop_implausible_pages(pdf, std::move(raster), pdf_dpi, temp_dir, progress);
  }
  if (is_image_path(input)) return PageList{input};
  return fail("unsupported input type '.{}'", extension);
}

}  // namespace qc
