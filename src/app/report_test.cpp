/*
 * Compares the report text with exact expected lines, so a change in spacing, rounding or flag
 * order shows up here. The inputs are hand-built panels whose confidence follows from their flags;
 * one is overwritten with NaN to reach a case the flags cannot produce.
 */
#include "app/report.h"

#include <gtest/gtest.h>

#include <vector>

namespace qc {
namespace {

Panel panel(uint32_t x, uint32_t y, uint32_t w, uint32_t h, std::vector<PanelFlag> flags = {}) {
  Panel p;
  p.x = x;
  p.y = y;
  p.w = w;
  p.h = h;
  // Computed before the flags are moved into the panel, as the parameter must not be read after
  // that.
  p.confidence = flags_confidence(flags);
  p.flags = std::move(flags);
  return p;
}

TEST(BuildReportText, ListsPagesAndPanelsLineByLine) {
  // Report pages only borrow their path and panels, so both are named variables here that live
  // until the text is built; a temporary would leave the page with a dangling reference.
  const std::filesystem::path first = "/tmp/work/00003.jpg";
  const std::vector<Panel> first_panels = {panel(36, 40, 812, 540),
                                           panel(36, 598, 812, 1130, {PanelFlag::BiggerThanUsual})};
  const std::filesystem::path second = "pages/b.png";
  const std::vector<Panel> second_panels = {
      panel(1, 2, 3, 4, {PanelFlag::NotchedOutline}),
      panel(5, 6, 7, 8, {PanelFlag::LittleBorder, PanelFlag::BiggerThanUsual})};
  const std::vector<ReportPage> pages = {{first, first_panels}, {second, second_panels}};
  // The last panel has 0.75 x 0.55 = 0.4125, printed as 0.41 and marked, while 0.60 gets no mark.
  // Flags appear in the order in which they were added.
  EXPECT_EQ(build_report_text(pages),
            "page 1 (00003.jpg): 2 panel(s)\n"
            "  #1  conf 1.00  812x540 at 36,40\n"
            "  #2  conf 0.55  812x1130 at 36,598  [bigger than usual]  DOUBTFUL\n"
            "page 2 (b.png): 2 panel(s)\n"
            "  #1  conf 0.60  3x4 at 1,2  [notched outline]\n"
            "  #2  conf 0.41  7x8 at 5,6  [little border, bigger than usual]  DOUBTFUL\n");
}

TEST(BuildReportText, EdgeCases) {
  EXPECT_EQ(build_report_text({}), "");

  // A path without a file name; ten panels, the tenth numbered without padding.
  const std::filesystem::path root = "/";
  // Ten is the first count that fills the two-character number column, so "#10" is followed by a
  // single space where "#1" has two.
  std::vector<Panel> ten(10, panel(5, 6, 300, 200));
  ten[9].confidence = std::numeric_limits<float>::quiet_NaN();  // no doubtful mark
  const std::vector<ReportPage> pages = {{root, ten}};
  const std::string text = build_report_text(pages);
  EXPECT_TRUE(text.starts_with("page 1 (): 10 panel(s)\n  #1  conf 1.00  300x200 at 5,6\n"));
  EXPECT_TRUE(text.ends_with("\n  #10 conf nan  300x200 at 5,6\n")) << text;

  // Bytes that are not UTF-8 are shown as the replacement character.
  const std::filesystem::path odd = std::string("/x/p\xff.jpg");
  const std::vector<Panel> one = {panel(0, 0, 1, 1)};
  const std::vector<ReportPage> odd_pages = {{odd, one}};
  // Byte 0xFF cannot occur in UTF-8. It is replaced by the three bytes EF BF BD, U+FFFD, while the
  // rest of the name is kept.
  EXPECT_TRUE(build_report_text(odd_pages).starts_with("page 1 (p\xEF\xBF\xBD.jpg): 1 panel(s)\n"));
}

}  // namespace
}  // namespace qc
