/*
 * Exercises the page check at two levels: the report parsers and the size comparison on literal
 * values, then PDFs drawn by the tools under /usr/bin. The PDFs are put together as text by
 * pdf_of_objects, so a test decides boxes, rotation and tree structure itself. PdfPages::open goes
 * through open_input at 300 dpi, while PdfPagesByTool calls rasterize_pdf and
 * drop_implausible_pages in turn, with a bin directory that holds the tools to use. Both capture
 * stderr, where a dropped page is reported.
 */
#include "input/pdf_page_check.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "image/page_file.h"
#include "input/input.h"
#include "input/input_test_support.h"

namespace qc {
namespace {

namespace fs = std::filesystem;
using test::loading_spinner;
using test::TempDirTest;
using test::write_script;
using test::write_text;
using ::testing::HasSubstr;

struct BoxedPage {
  int width, height;
};

// A PDF of these objects, numbered from 1; the first is the catalogue.
std::string pdf_of_objects(const std::vector<std::string>& objects) {
  std::string out = "%PDF-1.4\n";
  std::vector<size_t> offsets;
  for (size_t i = 0; i < objects.size(); ++i) {
    // The cross-reference table needs the byte where "n 0 obj" starts, so the offset is taken
    // before the object is appended. The header line is 9 bytes, which makes the first offset 9.
    offsets.push_back(out.size());
    out += fmt::format("{} 0 obj\n{}\nendobj\n", i + 1, objects[i]);
  }
  const size_t xref = out.size();
  // Entry 0 heads the free list, hence one entry more than there are objects. PDF fixes an entry
  // at 20 bytes, so the space before the newline is needed to make up the count.
  out += fmt::format("xref\n0 {}\n0000000000 65535 f \n", objects.size() + 1);
  for (size_t offset : offsets) out += fmt::format("{:010} 00000 n \n", offset);
  out += fmt::format("trailer\n<< /Size {} /Root 1 0 R >>\nstartxref\n{}\n%%EOF\n",
                     objects.size() + 1, xref);
  return out;
}

// A PDF whose pages have these media boxes (in points), each with a black box drawn on it.
std::string pdf_with_pages(const std::vector<BoxedPage>& pages) {
  std::vector<std::string> objects = {"<< /Type /Catalog /Pages 2 0 R >>"};
  std::string kids;
  // Page i is object 3 + 2i and its content stream 4 + 2i, after the catalogue and the page tree.
  // Three pages give kids 3, 5 and 7 with contents 4, 6 and 8; the loop below must push page, then
  // stream, to keep these numbers true.
  for (size_t i = 0; i < pages.size(); ++i) kids += fmt::format("{} 0 R ", 3 + 2 * i);
  objects.push_back(fmt::format("<< /Type /Pages /Kids [{}] /Count {} >>", kids, pages.size()));
  for (size_t i = 0; i < pages.size(); ++i) {
    const auto [w, h] = pages[i];
    objects.push_back(fmt::format("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 {} {}] /Contents {} 0 R >>",
                                  w, h, 4 + 2 * i));
    const std::string stream = fmt::format("0 0 0 rg 10 10 {} {} re f", w / 2, h / 2);
    objects.push_back(fmt::format("<< /Length {} >>\nstream\n{}\nendstream", stream.size(), stream));
  }
  return pdf_of_objects(objects);
}

TEST(PdfPageCheck, ReadsThePageSizesOfBothTools) {
  const std::string pdfinfo =
      "Pages:           2\n"
      "Page    1 size:  612 x 792 pts (letter)\n"
      "Page    1 rot:   0\n"
      "Page    2 size:  592.5 x 772 pts\n"
      "Page    2 rot:   90\n";
  const auto from_pdfinfo = parse_pdfinfo_sizes(pdfinfo);
  ASSERT_EQ(from_pdfinfo.size(), 2u);
  EXPECT_EQ(from_pdfinfo[0].width, 612);
  EXPECT_EQ(from_pdfinfo[1].width, 772);
  EXPECT_EQ(from_pdfinfo[1].height, 592.5);

  const auto from_mutool = parse_mutool_sizes("612 792\nnone\n595.5 841.25\n");
  ASSERT_EQ(from_mutool.size(), 3u);
  EXPECT_EQ(from_mutool[0].height, 792);
  // A place without a page keeps its slot as 0 x 0; were it left out, the sizes after it would
  // belong to the wrong page numbers.
  EXPECT_EQ(from_mutool[1].width, 0);
  EXPECT_EQ(from_mutool[2].width, 595.5);
  EXPECT_EQ(from_mutool[2].height, 841.25);
}

TEST(PdfPageCheck, AReportThatDoesNotReadAsPagesInOrderGivesNoSizes) {
  for (const char* pdfinfo : {
           "Page    0 rot:   90\n",                                  // a turn before any page
           "Page    2 size:  612 x 792 pts\n",                       // pages out of order
           "Page    1 size:  . x 792 pts\n",                         // not a number
           "Page    1 size:  612 x 1e999 pts\n",                     // not a finite number
           "Page 99999999999999999999999 size:  612 x 792 pts\n",  // a page number past 64 bits
       }) {
    EXPECT_TRUE(parse_pdfinfo_sizes(pdfinfo).empty()) << pdfinfo;
  }
  // A quarter turn backwards swaps the sides too, so the former height is the width.
  EXPECT_EQ(parse_pdfinfo_sizes("Page    1 size:  612 x 792 pts\nPage    1 rot:   -90\n")[0].width,
            792);
  // A good line goes first, so an empty result shows that one bad line discards the sizes already
  // read.
  for (const char* mutool : {"612\n", "612 792 0\n", "612 x\n", "error\n", "1e999 792\n"}) {
    EXPECT_TRUE(parse_mutool_sizes(std::string("612 792\n") + mutool).empty()) << mutool;
  }
}

TEST(PdfPageCheck, ARasterFarFromItsPageSizeIsImplausible) {
  // A point is 1/72 inch, so 612 x 792 points at 300 dpi make 612 / 72 * 300 = 2550 by 3300
  // pixels. The last case falls short of that by a factor of about 4.2, past the allowed two. A
  // page of 1 point comes to about 4.2 pixels, for which 5 is near enough.
  struct Case {
    PdfPageSize page;
    uint32_t dpi, width, height;
    bool plausible;
  } cases[] = {
      {{612, 792}, 300, 2550, 3300, true},
      {{612, 792}, 300, 3300, 2550, true},   // turned by a tool that ignores /Rotate
      {{612, 792}, 300, 2470, 3220, true},   // the crop box drawn
      {{1, 1}, 300, 5, 5, true},             // a few pixels off on a tiny page
      {{200000, 200000}, 300, 1, 1, false},  // given up on
      {{612, 792}, 300, 612, 792, false},    // drawn at 72 dpi
  };
  for (const Case& c : cases) {
    EXPECT_EQ(plausible_raster(c.page, c.dpi, c.width, c.height), c.plausible)
        << c.page.width << " " << c.width << "x" << c.height;
  }
}

class PdfPages : public TempDirTest {
 protected:
  Result<PageList> open(const std::vector<BoxedPage>& pages, std::string* warnings) {
    write_text(root() / "book.pdf", pdf_with_pages(pages));
    fs::create_directories(root() / "run");
    ::testing::internal::CaptureStderr();
    auto result = open_input(root() / "book.pdf", root() / "run", 300, loading_spinner());
    *warnings = ::testing::internal::GetCapturedStderr();
    return result;
  }
};

TEST_F(PdfPages, APageTooLargeToDrawIsSkippedWithAWarning) {
  std::string warnings;
  auto pages = open({{100, 150}, {200000, 200000}, {100, 150}}, &warnings);
  ASSERT_TRUE(pages) << pages.error().text();
  ASSERT_EQ(pages->size(), 2u);
  EXPECT_THAT(warnings, HasSubstr("warning: skipping unreadable page " + (root() / "book.pdf").string() +
                                  " page 2: rasterised to 1x1 pixels"));
  EXPECT_EQ(
      pdf_page_sizes(PdfInput(root() / "book.pdf"), PdfRasteriser::Mutool, root() / "run").size(),
      3u);
}

TEST_F(PdfPages, EveryPageTooLargeLeavesNoPage) {
  std::string warnings;
  auto pages = open({{200000, 200000}}, &warnings);
  // Losing the last page is no error here: the result holds a value, an empty list, and the
  // warning tells why.
  ASSERT_TRUE(pages) << pages.error().text();
  EXPECT_TRUE(pages->empty());
  EXPECT_THAT(warnings, HasSubstr("page 1: rasterised to 1x1 pixels"));
}

TEST_F(PdfPages, MutoolGivesTheSizesWithoutPdfinfo) {
  write_text(root() / "book.pdf", pdf_with_pages({{612, 792}, {300, 400}}));
  fs::create_directories(root() / "bin");
  fs::create_symlink("/usr/bin/mutool", root() / "bin" / "mutool");
  const auto sizes =
      pdf_page_sizes(PdfInput(root() / "book.pdf", test::tools_on((root() / "bin").string())),
                     PdfRasteriser::Mutool, root());
  ASSERT_EQ(sizes.size(), 2u);
  EXPECT_EQ(sizes[1].width, 300);
  EXPECT_EQ(sizes[1].height, 400);
}

// Pages drawn by the named tools alone (and whatever stand-ins are in root()/"bin"), checked.
class PdfPagesByTool : public TempDirTest {
 protected:
  PageList check(const std::string& pdf_text, std::initializer_list<const char*> tools,
                 std::string* warnings) {
    write_text(root() / "book.pdf", pdf_text);
    const fs::path bin = root() / "bin", run = root() / "run";
    fs::create_directories(bin);
    fs::create_directories(run);
    // A name already present in bin is left alone, which lets a test put a script of its own there
    // before the call.
    for (const char* tool : tools)
      if (!fs::exists(bin / tool)) fs::create_symlink(fs::path("/usr/bin") / tool, bin / tool);
    const PdfInput pdf(root() / "book.pdf", test::tools_on(bin.string()));
    const Progress progress = loading_spinner();
    // At 72 dpi a point is one pixel, so image sizes can be compared with media boxes directly.
    // The check below must get the same dpi, or good pages would look wrongly sized.
    auto raster = rasterize_pdf(pdf, run, 72, progress);
    EXPECT_TRUE(raster) << raster.error().text();
    if (!raster) return {};
    ::testing::internal::CaptureStderr();
    // Capturing starts after the drawing, so warnings holds nothing that rasterize_pdf printed.
    PageList pages = drop_implausible_pages(pdf, std::move(*raster), 72, run, progress);
    *warnings = ::testing::internal::GetCapturedStderr();
    return pages;
  }

  std::string page_warning(int page) {
    return "warning: skipping unreadable page " + (root() / "book.pdf").string() +
           fmt::format(" page {}: ", page);
  }
};

std::string square_content() {
  const std::string stream = "0 0 0 rg 10 10 50 50 re f";
  return fmt::format("<< /Length {} >>\nstream\n{}\nendstream", stream.size(), stream);
}

TEST_F(PdfPagesByTool, ABrokenReferenceInThePageTreeCostsNoGoodPage) {
  // The first kid is missing: MuPDF draws a blank page in its place, Poppler moves the good page
  // up and reports a page of no size last.
  const std::string pdf = pdf_of_objects(
      {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [99 0 R 3 0 R] /Count 2 >>",
       "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 300] /Contents 4 0 R >>",
       square_content()});
  struct Tools {
    std::initializer_list<const char*> names;
    int lost_page;
  };
  for (const Tools& tools : {Tools{{"mutool"}, 1}, Tools{{"pdftoppm", "pdfinfo"}, 2}}) {
    // Links of the round before must go: a leftover mutool would still be in bin when pdftoppm is
    // meant to draw.
    fs::remove_all(root() / "bin");
    fs::remove_all(root() / "run");
    std::string warnings;
    const PageList pages = check(pdf, tools.names, &warnings);
    ASSERT_EQ(pages.size(), 1u) << *tools.names.begin() << warnings;
    // The count would also fit if the blank page were kept and the good one dropped; 200 x 300
    // pixels tells that the second kid's page survived.
    const auto size = read_image_size(pages.front());
    ASSERT_TRUE(size);
    EXPECT_EQ(size->width, 200u) << *tools.names.begin();
    EXPECT_EQ(size->height, 300u) << *tools.names.begin();
    EXPECT_THAT(warnings, HasSubstr(page_warning(tools.lost_page))) << *tools.names.begin();
  }
}

TEST_F(PdfPagesByTool, PagesOfAUserUnitOrTurnedAreKept) {
  // With /UserUnit 3 MuPDF draws the 100 x 150 box as 300 x 450 pixels at 72 dpi. Measured against
  // the bare box that is a factor of three, so the page is kept only if its size is told with the
  // unit applied.
  for (const char* extra : {"/UserUnit 3", "/UserUnit 3 /Rotate 90", "/Rotate 270"}) {
    const std::string pdf =
        pdf_of_objects({"<< /Type /Catalog /Pages 2 0 R >>",
                        "<< /Type /Pages /Kids [3 0 R] /Count 1 /MediaBox [0 0 100 150] >>",
                        fmt::format("<< /Type /Page /Parent 2 0 R {} /Contents 4 0 R >>", extra),
                        square_content()});
    for (auto tools : {std::initializer_list<const char*>{"mutool"}, {"pdftoppm", "pdfinfo"}}) {
      fs::remove_all(root() / "bin");
      fs::remove_all(root() / "run");
      std::string warnings;
      EXPECT_EQ(check(pdf, tools, &warnings).size(), 1u)
          << extra << " " << *tools.begin() << warnings;
      EXPECT_EQ(warnings, "") << extra << " " << *tools.begin();
    }
  }
}

TEST_F(PdfPagesByTool, APageTheRasteriserLeftOutIsReported) {
  // Commands other than draw go straight to the real mutool. For draw the script runs it, passes
  // on a failure, and then deletes p00002.png from the directory of the sixth argument, so that
  // drawing succeeds with one image short.
  write_script(root() / "bin" / "mutool",
               "[ \"$1\" = draw ] || exec /usr/bin/mutool \"$@\"\n"
               "/usr/bin/mutool \"$@\" || exit\nrm -f \"$(dirname \"$6\")/p00002.png\"");
  std::string warnings;
  const PageList pages = check(pdf_with_pages({{100, 150}, {100, 150}, {100, 150}}), {}, &warnings);
  EXPECT_EQ(pages.size(), 2u);
  EXPECT_THAT(warnings, HasSubstr(page_warning(2) + "mutool wrote no image of it\n"));
}

}  // namespace
}  // namespace qc
