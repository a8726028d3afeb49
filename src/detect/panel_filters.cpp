/*
 * Turns raw panel candidates, measured in work-image pixels, into finished panels in source-page
 * pixels. Two filters first thin the candidate list in place: one by box size, the other by
 * overlap with larger boxes. Finishing then scales and pads the box, attaches an outline when the
 * hull does not nearly fill it, and collects doubt flags whose factors multiply into the
 * confidence. The flags rest on per-line counts of hull, ink and paper-like cells and on a walk
 * along the hull's outline. Both page masks must have the work image's size, because one offset
 * indexes them both.
 */
#include "detect/panel_filters.h"

#include <algorithm>
#include <cstring>

#include "base/float_cast.h"

namespace qc {
namespace {

constexpr float kMinSideShare = 0.03f;       // of the work width/height
constexpr uint64_t kCoverTenths = 8;         // a larger box covering 8/10 swallows a candidate
constexpr float kShapeFillLimit = 0.97f;     // cells filling less of their box keep a shape
constexpr float kNotchedFill = 0.88f;        // own pixels below this share of the hull
constexpr float kGutterRunShare = 0.02f;     // longest gutter-like run, share of work height
constexpr size_t kMinGutterRun = 2;
constexpr float kInkedOutlineShare = 0.5f;   // below this share of inked outline: little border
constexpr float kTinyAreaShare = 0.03f;      // of the work area
constexpr float kSliverAspect = 6.0f;
// A line counts as blank only when the hull covers at least this share of its length and the next
// share of those hull cells is paper-like.
constexpr float kBlankHullShare = 0.6f;
constexpr float kBlankPaperShare = 0.9f;
constexpr float kInkedLineShare = 0.55f;
constexpr size_t kGutterContext = 4;         // lines looked at on each side of a blank run
constexpr int kOutlineReach = 2;             // cells around an outline cell searched for ink

uint64_t box_area(uint32_t w, uint32_t h) { return uint64_t{w} * h; }

// The ends are added in 64 bits because start plus length may not fit in 32. [10, 30) and [25, 45)
// overlap by 30 - 25 = 5; intervals that only touch give 0.
uint32_t overlap_1d(uint32_t a, uint32_t a_len, uint32_t b, uint32_t b_len) {
  const int64_t lo = std::max(a, b);
  const int64_t hi = std::min(int64_t{a} + a_len, int64_t{b} + b_len);
  return hi > lo ? static_cast<uint32_t>(hi - lo) : 0;
}

// The box must be strictly larger, so a candidate is not swallowed by its own box or by one of
// equal area. The share is compared in whole numbers to avoid rounding: for an area of 100, an
// overlap of 80 gives 800 >= 800 and counts, 79 does not.
bool mostly_inside(const PanelCandidate& r, const PixelRect& b) {
  const uint64_t area = box_area(r.w, r.h);
  if (box_area(b.w, b.h) <= area) return false;
  const uint64_t overlap =
      uint64_t{overlap_1d(b.x, b.w, r.x, r.w)} * overlap_1d(b.y, b.h, r.y, r.h);
  return overlap * 10 >= area * kCoverTenths;
}

LineStats empty_stats(size_t lines) {
  return {std::vector<uint64_t>(lines, 0), std::vector<uint64_t>(lines, 0),
          std::vector<uint64_t>(lines, 0)};
}

// Row and column statistics of the hull, gathered in one pass. Cells are 0 or 1, so the counts
// are sums of products, without branches.
void gather_line_stats(const PanelCandidate& c, const ByteMask& thick, const ByteMask& paper,
                       LineStats& rows, LineStats& cols) {
  rows = empty_stats(c.h);
  std::vector<uint32_t> cn(c.w, 0), cm(c.w, 0), co(c.w, 0);
  for (size_t r = 0; r < c.h; ++r) {
    const uint8_t* hull = c.hull.data.data() + r * c.w;
    // The hull is indexed from the candidate's box and the page masks from the work image, so each
    // row needs this offset. It is valid only while the box lies inside both masks.
    const size_t base = (c.y + r) * thick.width + c.x;
    const uint8_t* ink = thick.data.data() + base;
    const uint8_t* pap = paper.data.data() + base;
    uint32_t n = 0, m = 0, o = 0;
    for (size_t col = 0; col < c.w; ++col) {
      const uint32_t in_hull = hull[col];
      const uint32_t inked = in_hull & ink[col];
      const uint32_t papery = in_hull & pap[col];
      n += in_hull;
      m += inked;
      o += papery;
      cn[col] += in_hull;
      cm[col] += inked;
      co[col] += papery;
    }
    rows.n[r] = n;
    rows.m[r] = m;
    rows.o[r] = o;
  }
  cols.n.assign(cn.begin(), cn.end());
  cols.m.assign(cm.begin(), cm.end());
  cols.o.assign(co.begin(), co.end());
}

// Coordinates are signed so that callers can step past the left or top side. Anything outside the
// box reads as clear.
bool hull_at(const PanelCandidate& c, int64_t col, int64_t row) {
  if (col < 0 || row < 0 || col >= int64_t{c.w} || row >= int64_t{c.h}) return false;
  return c.hull.data[static_cast<size_t>(row) * c.w + static_cast<size_t>(col)] != 0;
}

// Marks the outline cells of hull row r: hull cells with a 4-neighbour outside the box or
// outside the hull.
void mark_outline_row(const PanelCandidate& c, size_t r, std::vector<uint8_t>& edge) {
  const size_t w = c.w;
  const uint8_t* row = c.hull.data.data() + r * w;
  // In the first and last row each hull cell borders the outside of the box, and in a box under 3
  // wide so does each cell of each row. The early return also keeps the `up` and `down` pointers
  // below within the hull.
  if (r == 0 || r + 1 == c.h || w < 3) {
    std::copy_n(row, w, edge.data());
    return;
  }
  const uint8_t* up = row - w;
  const uint8_t* down = row + w;
  edge[0] = row[0];
  edge[w - 1] = row[w - 1];
  // The AND of the four neighbours is 1 only for an interior cell, which the complement then
  // clears. With one neighbour clear, the complement of 0 leaves the cell set. The final & 1 drops
  // the high bits that the complement sets.
  for (size_t col = 1; col + 1 < w; ++col)
    edge[col] = row[col] & ~(row[col - 1] & row[col + 1] & up[col] & down[col]) & 1;
}

bool inked_outline_cell(const PanelCandidate& c, size_t col, size_t r, const ByteMask& thick) {
  for (int dy = -kOutlineReach; dy <= kOutlineReach; ++dy)
    if (outline_pixel_near_ink(col, r, dy, c, thick)) return true;
  return false;
}

bool little_border(const PanelCandidate& c, const ByteMask& thick) {
  uint64_t outline = 0;
  uint64_t inked = 0;
  // One buffer serves all rows; mark_outline_row overwrites its full width each time, so nothing
  // is left over from the row before.
  std::vector<uint8_t> edge(c.w);
  for (size_t r = 0; r < c.h; ++r) {
    mark_outline_row(c, r, edge);
    for (size_t col = 0; col < c.w; ++col) {
      // Outline cells are few: skip clear stretches a word at a time.
      if (col + 8 <= c.w) {
        uint64_t word;
        // memcpy reads the 8 bytes without needing alignment, and comparing with zero does not
        // depend on byte order. Adding 7 here and 1 in the loop header moves on by 8; the last 7
        // cells of a row are tested singly.
        std::memcpy(&word, edge.data() + col, 8);
        if (word == 0) {
          col += 7;
          continue;
        }
      }
      if (edge[col] == 0) continue;
      ++outline;
      if (inked_outline_cell(c, col, r, thick)) ++inked;
    }
  }
  // A hull without set cells has no outline. It counts as having little border, and the division
  // below is avoided.
  if (outline == 0) return true;
  return static_cast<float>(inked) / static_cast<float>(outline) < kInkedOutlineShare;
}

// On a 1000 x 1200 work image the area limit is about 36000, so a 200 x 170 box (34000) is tiny.
// The aspect test is strict: 700 x 100 is a sliver, 600 x 100 is not.
bool tiny_or_sliver(const PanelCandidate& c, uint32_t work_w, uint32_t work_h) {
  if (kTinyAreaShare * static_cast<float>(box_area(work_w, work_h)) >
      static_cast<float>(box_area(c.w, c.h)))
    return true;
  const auto w = static_cast<float>(c.w);
  const auto h = static_cast<float>(c.h);
  return std::max(w, h) > kSliverAspect * std::min(w, h);
}

// Ink is measured against the hull cells of the line, not the box side, so a line shortened by a
// slanted hull is judged on its own cells. Of 100 hull cells, 56 inked ones are enough and 54 are
// not.
bool inked_line(const LineStats& s, size_t k) {
  return s.n[k] != 0 && static_cast<float>(s.m[k]) > kInkedLineShare * static_cast<float>(s.n[k]);
}

bool any_inked(const LineStats& s, size_t begin, size_t end) {
  for (size_t k = begin; k < end; ++k)
    if (inked_line(s, k)) return true;
  return false;
}

}  // namespace

// `min_panel_area` is a share of the work area: 0.02 of 1000 x 1200 asks for about 24000 cells.
// The result is compared with box areas, not with a candidate's own pixel count.
uint64_t min_candidate_area(uint32_t work_w, uint32_t work_h, float min_panel_area) {
  return saturating_cast<uint64_t>(static_cast<float>(box_area(work_w, work_h)) * min_panel_area);
}

void retain_large_candidates(std::vector<PanelCandidate>& candidates, uint64_t min_area,
                             uint32_t work_w, uint32_t work_h) {
  const float min_w = kMinSideShare * static_cast<float>(work_w);
  const float min_h = kMinSideShare * static_cast<float>(work_h);
  std::erase_if(candidates, [&](const PanelCandidate& c) {
    return box_area(c.w, c.h) < min_area || min_w > static_cast<float>(c.w) ||
           min_h > static_cast<float>(c.h);
  });
}

// `boxes` stays fixed while candidates are erased, so a listed box still swallows others after the
// candidate it belongs to has gone. The result therefore does not depend on the order of the
// candidates.
void drop_candidates_inside_larger_box(std::vector<PanelCandidate>& candidates,
                                       const std::vector<PixelRect>& boxes) {
  std::erase_if(candidates, [&](const PanelCandidate& c) {
    return std::any_of(boxes.begin(), boxes.end(),
                       [&](const PixelRect& b) { return mostly_inside(c, b); });
  });
}

int64_t panel_pad(uint32_t page_w, uint32_t page_h, float pad_fraction) {
  return round_cast<int64_t>(static_cast<float>(std::min(page_w, page_h)) * pad_fraction);
}

// Rounding outwards keeps source pixels that the box covers only in part; padding and clamping to
// the page follow. With left 10.4, right 20.2, pad 2 and a page 21 wide, left becomes 8, right is
// cut from 23 to 21, and the width is 13.
PixelRect padded_panel_rect(const PageEdges& box, int64_t pad, uint32_t page_w, uint32_t page_h) {
  const int64_t left = std::max<int64_t>(0, floor_cast<int64_t>(box.left) - pad);
  const int64_t top = std::max<int64_t>(0, floor_cast<int64_t>(box.top) - pad);
  const int64_t right = std::min<int64_t>(page_w, ceil_cast<int64_t>(box.right) + pad);
  const int64_t bottom = std::min<int64_t>(page_h, ceil_cast<int64_t>(box.bottom) + pad);
  PixelRect rect;
  // A box starting beyond the page is pulled back to its far edge. The width below is taken from
  // this clamped start and comes out as 0 instead of negative.
  rect.x = static_cast<uint32_t>(std::min<int64_t>(left, page_w));
  rect.y = static_cast<uint32_t>(std::min<int64_t>(top, page_h));
  rect.w = static_cast<uint32_t>(std::max<int64_t>(0, right - rect.x));
  rect.h = static_cast<uint32_t>(std::max<int64_t>(0, bottom - rect.y));
  return rect;
}

std::optional<ShapeMask> panel_outline(const ByteMask& cells, float origin_x, float origin_y,
                                       float cell_w, float cell_h) {
  // The divisor is at least 1, so a grid without cells gives a fill of 0 instead of dividing by
  // zero.
  const float fill = static_cast<float>(cells.set_cells()) /
                     static_cast<float>(std::max<size_t>(cells.data.size(), 1));
  // No shape means the plain rectangle is good enough. A 100 x 100 hull with 9800 set cells gets
  // none, one with 9600 gets its outline.
  if (!(fill < kShapeFillLimit)) return std::nullopt;
  return shape_mask_from_bytes(cells, origin_x, origin_y, cell_w, cell_h);
}

void finish_panels(const std::vector<PanelCandidate>& candidates, const FinishContext& page,
                   std::vector<Panel>& out) {
  for (const PanelCandidate& c : candidates) {
    const float left = static_cast<float>(c.x) * page.sx;
    const float top = static_cast<float>(c.y) * page.sy;
    const PageEdges box{left, top, static_cast<float>(c.x + c.w) * page.sx,
                        static_cast<float>(c.y + c.h) * page.sy};
    const PixelRect rect = padded_panel_rect(box, page.pad, page.page_w, page.page_h);
    Panel p;
    p.x = rect.x;
    p.y = rect.y;
    p.w = rect.w;
    p.h = rect.h;
    // The shape is placed at the unpadded corner, so its cells stay aligned with the source pixels
    // they came from. With x = 100, sx = 2.5 and a pad of 5, the rectangle starts at 245 but the
    // shape at 250.
    if (page.settings->outline_allowed)
      p.shape = panel_outline(c.hull, left, top, page.sx, page.sy);
    p.flags = panel_doubt_reasons(c, *page.thick_ink, *page.paper_like, page.work_w, page.work_h);
    p.confidence = flags_confidence(p.flags);
    out.push_back(std::move(p));
  }
}

// The tests run in the flags' code order and each adds its flag at most once, as Panel::flags
// requires. Keep that order when adding a test: the confidence is a product of 32-bit floats taken
// in list order.
std::vector<PanelFlag> panel_doubt_reasons(const PanelCandidate& c, const ByteMask& thick_ink,
                                           const ByteMask& paper_like, uint32_t work_w,
                                           uint32_t work_h) {
  std::vector<PanelFlag> flags;
  const uint64_t hull_cells = std::max<uint64_t>(c.hull.set_cells(), 1);
  // For a hull of 1000 cells the limit is 880: an own area of 870 is flagged, 890 is not. An empty
  // hull counts as one cell and is flagged if the area is 0.
  if (kNotchedFill * static_cast<float>(hull_cells) > static_cast<float>(c.area))
    flags.push_back(PanelFlag::NotchedOutline);
  if (c.split) flags.push_back(PanelFlag::SplitAtBalloon);
  const size_t longest_run = longest_gutter_run(work_h);
  LineStats rows;
  LineStats cols;
  gather_line_stats(c, thick_ink, paper_like, rows, cols);
  // A row is as long as the box is wide and a column as long as it is high, hence the swapped
  // lengths. Both directions share one run limit, taken from the work height.
  if (has_gutter_like_line(longest_run, rows, c.w) || has_gutter_like_line(longest_run, cols, c.h))
    flags.push_back(PanelFlag::GutterLikeLine);
  if (little_border(c, thick_ink)) flags.push_back(PanelFlag::LittleBorder);
  if (tiny_or_sliver(c, work_w, work_h)) flags.push_back(PanelFlag::TinyOrSliver);
  return flags;
}

// Serves columns as well as rows. For a line length of 100, a line with 70 hull cells needs at
// least 63 paper-like ones; a line with 50 hull cells is not blank even if all are paper-like.
std::vector<bool> gutter_row_flags(const std::vector<uint64_t>& n, const std::vector<uint64_t>& o,
                                   size_t line_length) {
  std::vector<bool> blank(n.size());
  const float min_hull = kBlankHullShare * static_cast<float>(line_length);
  for (size_t k = 0; k < n.size(); ++k) {
    const auto nk = static_cast<float>(n[k]);
    blank[k] = !(min_hull > nk) && !(kBlankPaperShare * nk > static_cast<float>(o[k]));
  }
  return blank;
}

// A work height of 1200 allows runs of 24 lines. Below 100 rows the share falls under 2 lines, and
// the minimum takes over.
size_t longest_gutter_run(uint32_t work_h) {
  return std::max(saturating_cast<size_t>(kGutterRunShare * static_cast<float>(work_h)),
                  kMinGutterRun);
}

bool has_gutter_like_line(size_t longest_run, const LineStats& lines, size_t line_length) {
  const size_t n = lines.n.size();
  // Runs are sought only in the middle 80% of the lines, 10 to 89 out of 100, so blank margins
  // near the box's sides do not start one.
  const size_t lo = n / 10;
  const size_t hi = n - n / 10;
  if (lo >= hi) return false;
  const std::vector<bool> blank = gutter_row_flags(lines.n, lines.o, line_length);
  size_t i = lo;
  while (i < hi) {
    if (!blank[i]) {
      ++i;
      continue;
    }
    size_t e = i + 1;
    while (e < hi && blank[e]) ++e;
    const bool before = any_inked(lines, i >= kGutterContext ? i - kGutterContext : 0, i);
    const bool after = any_inked(lines, e, std::min(n, e + kGutterContext));
    if (before && after && e - i <= longest_run) return true;
    // A rejected run is skipped whole. Line e is either not blank or the end of the searched part,
    // so no shorter piece of the same run is tried again.
    i = e;
  }
  return false;
}

bool outline_pixel_near_ink(size_t col, size_t row, int dy, const PanelCandidate& c,
                            const ByteMask& thick_ink) {
  const int64_t r = static_cast<int64_t>(row) + dy;
  if (r < 0 || r >= int64_t{c.h}) return false;
  for (int64_t x = static_cast<int64_t>(col) - kOutlineReach;
       x <= static_cast<int64_t>(col) + kOutlineReach; ++x) {
    // Ink outside the hull is ignored, so a neighbouring panel's border cannot count as this
    // one's. The check also ensures that x is not negative before it is cast to an unsigned index.
    if (!hull_at(c, x, r)) continue;
    if (thick_ink.at(c.x + static_cast<size_t>(x), c.y + static_cast<size_t>(r)) != 0) return true;
  }
  return false;
}

}  // namespace qc
