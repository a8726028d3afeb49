// Rasterised PDF pages checked against the page sizes the PDF gives.
//
// A rasteriser that cannot draw a page may still write a file for it: Poppler gives up on a page
// too large to hold and writes a 1 x 1 blank image in its place. Such a page is not the page.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "input/outside_tools.h"
#include "input/page_names.h"
#include "progress/progress.h"

namespace qc {

// A page's size in points as the page is shown (its rotation applied).
struct PdfPageSize {
  double width = 0;
  double height = 0;
};

// Each page's size as pdfinfo (its report kept in pdf), or failing that mutool, tells it; empty
// when neither can.
std::vector<PdfPageSize> pdf_page_sizes(const PdfInput& pdf);

// The page sizes in pdfinfo's per-page report ("Page    1 size:  612 x 792 pts", "Page    1 rot:  90").
std::vector<PdfPageSize> parse_pdfinfo_sizes(std::string_view output);
// The page sizes in mutool's "pages" report (MediaBox, CropBox when present, Rotate).
std::vector<PdfPageSize> parse_mutool_sizes(std::string_view output);

// Whether an image of width x height pixels can be the page drawn at dpi: each side within a
// factor of two of what the page size gives (the renderers differ in the box they draw), in either
// orientation.
bool plausible_raster(PdfPageSize page, uint32_t dpi, uint32_t width, uint32_t height);

// The rasterised pages of pdf (one file per page, in page order) without those whose image size is
// implausible for their page; each of those is reported with "warning: skipping unreadable page
// {pdf} page {n}: ..." on progress. When the page sizes cannot be learnt or their count differs from
// the files', the pages come back as they are.
PageList drop_implausible_pages(const PdfInput& pdf, PageList pages, uint32_t dpi,
                                const Progress& progress);

}  // namespace qc
