/*
 * Holds the table that ties each output format to its texts, its flags and its writer. The small
 * adapters give the writers one common signature, each passing on just the parts of the book its
 * writer takes. Callers reach a row through format_row and call its `write` pointer, so they need
 * no switch over the formats.
 */
#include "app/output_format.h"

#include <array>

#include "output/archive_writers.h"
#include "output/pdf_writer.h"
#include "output/word_placement.h"

namespace qc {
namespace {

// Only this adapter uses the words, masks and layout: together they give the placed words for the
// text layer.
Status write_pdf_book(const BookToWrite& book) {
  const auto placed = collect_placed_words(book.layout, book.words, book.masks);
  return write_pdf(book.output, book.pages, placed, book.render, book.ppi, book.title,
                   book.language);
}

Status write_cbz_book(const BookToWrite& book) { return write_cbz(book.output, book.pages); }

Status write_image_folder_book(const BookToWrite& book) {
  return write_image_folder(book.output, book.pages);
}

constexpr auto kFormats = std::to_array<OutputFormatRow>({
    {OutputFormat::Pdf, "pdf",
     "PDF sized to the e-reader screen (copy over USB; works on every e-reader)", "_quillcut.pdf",
     true, false, write_pdf_book},
    {OutputFormat::Cbz, "cbz", "Comic book zip of JPEG pages (for comic reader apps)",
     "_quillcut.cbz", false, false, write_cbz_book},
    {OutputFormat::Images, "images", "A folder of JPEG pages", "_quillcut", false, true,
     write_image_folder_book},
});

// A format's row is found by its enumerator's value.
constexpr bool rows_in_enumerator_order() {
  for (size_t i = 0; i < kFormats.size(); ++i)
    if (static_cast<size_t>(kFormats[i].format) != i) return false;
  return true;
}
// format_row indexes without a search, so a row out of place would silently select another
// format's writer; this stops the build instead.
static_assert(rows_in_enumerator_order());

}  // namespace

std::span<const OutputFormatRow> output_formats() { return kFormats; }

const OutputFormatRow& format_row(OutputFormat format) {
  return kFormats[static_cast<size_t>(format)];
}

}  // namespace qc
