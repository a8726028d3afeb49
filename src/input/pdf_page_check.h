// Rasterised PDF pages checked against the page sizes the PDF gives.
//
// A rasteriser that cannot draw a page may still write a file for it: Poppler gives up on a page
// too large to hold and writes a 1 x 1 blank image in its place. Such a page is not the page.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "input/outside_tools.h"
#include "input/page_names.h"
#include "progress/progress.h"

namespace qc {

// A page's size in points as the tool that drew it sees it (its rotation and, for MuPDF, its
// /UserUnit applied); 0 x 0 for a place in the page tree that holds no page.
struct PdfPageSize {
  double width = 0;
  double height = 0;
};

// Each page's size as the tool that drew the pages tells it: pdfinfo (its report kept in pdf) for
// pdftoppm; for mutool, a script that mutool runs, written into scratch. Empty when it cannot be
// learnt.
std::vector<PdfPageSize> pdf_page_sizes(const PdfInput& pdf, PdfRasteriser drawn_by,
                                        const std::filesystem::path& scratch);

// The page sizes in pdfinfo's per-page report ("Page    1 size:  612 x 792 pts", "Page    1 rot:  90").
std::vector<PdfPageSize> parse_pdfinfo_sizes(std::string_view output);
// The page sizes that the script run by mutool prints: a line a page, "612 792" or "none".
std::vector<PdfPageSize> parse_mutool_sizes(std::string_view output);

// Whether an image of width x height pixels can be the page drawn at dpi: each side within a
// factor of two of what the page size gives (the renderers differ in the box they draw), in either
// orientation.
bool plausible_raster(PdfPageSize page, uint32_t dpi, uint32_t width, uint32_t height);

// The rasterised pages of pdf without those whose image size is implausible for their page, or
// that stand for no page; each of those, and each page of the PDF that the tool wrote no image
// of, is reported with "warning: skipping unreadable page {pdf} page {n}: ..." on progress. When
// the page sizes cannot be learnt, only the missing pages are looked for, by the page count.
PageList drop_implausible_pages(const PdfInput& pdf, PdfRaster raster, uint32_t dpi,
                                const std::filesystem::path& scratch, const Progress& progress);

}  // namespace qc
