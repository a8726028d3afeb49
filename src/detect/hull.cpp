/*
 * Cuts one rectangular piece out of a region mask, thickens it, counts its cells and replaces it
 * with its filled convex hull. Hull points are corners of cells, so x runs from 0 to the mask
 * width inclusive, while filling tests cell centres half a unit further in. Both steps must keep
 * this convention, or shapes shift or lose their last row or column.
 */
#include "detect/hull.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "detect/page_masks.h"

namespace qc {
namespace {

// Twice the signed area of triangle a, b, p; zero means collinear. For (0,0), (5,0), (5,1) it is 5
// x 1 - 0 x 5 = 5, a turn that the hull keeps.
int64_t cross(const HullPoint& a, const HullPoint& b, const HullPoint& p) {
  return (b.x - a.x) * (p.y - a.y) - (b.y - a.y) * (p.x - a.x);
}

// Four pixel corners of the first and last set cell of every row that has one.
std::vector<HullPoint> row_end_corners(const ByteMask& mask) {
  std::vector<HullPoint> points;
  for (size_t r = 0; r < mask.height; ++r) {
    const uint8_t* row = mask.data.data() + r * mask.width;
    size_t a = 0;
    while (a < mask.width && row[a] == 0) ++a;
    // Must come before the backward scan, which has no bound of its own and relies on a set cell
    // to stop it.
    if (a == mask.width) continue;
    size_t b = mask.width - 1;
    while (row[b] == 0) --b;
    const auto x0 = static_cast<int64_t>(a);
    const auto x1 = static_cast<int64_t>(b + 1);
    const auto y = static_cast<int64_t>(r);
    points.insert(points.end(), {{x0, y}, {x1, y}, {x0, y + 1}, {x1, y + 1}});
  }
  return points;
}

// The first `keep` points belong to the finished chain and are never popped. Testing <= 0 rather
// than < 0 also drops points on a straight edge.
void chain_step(std::vector<HullPoint>& hull, const HullPoint& p, size_t keep) {
  while (hull.size() >= keep + 2 && cross(hull[hull.size() - 2], hull.back(), p) <= 0)
    hull.pop_back();
  hull.push_back(p);
}

}  // namespace

std::vector<HullPoint> convex_hull_of_cells(const ByteMask& mask) {
  std::vector<HullPoint> points = row_end_corners(mask);
  std::sort(points.begin(), points.end(), [](const HullPoint& a, const HullPoint& b) {
    return a.x != b.x ? a.x < b.x : a.y < b.y;
  });
  // Neighbouring rows share corners, and sorting has put equal ones side by side. A full 100 x 100
  // mask gives 400 corners, 202 of them distinct.
  points.erase(std::unique(points.begin(), points.end()), points.end());
  if (points.size() < 3) return points;
  std::vector<HullPoint> hull;
  for (const HullPoint& p : points) chain_step(hull, p, 0);
  // The last point starts the backward pass, so it is removed here to avoid a duplicate; the
  // backward pass likewise ends on the first point.
  hull.pop_back();
  const size_t k = hull.size();
  for (auto it = points.rbegin(); it != points.rend(); ++it) chain_step(hull, *it, k);
  hull.pop_back();
  return hull;
}

ByteMask rasterize_hull(const std::vector<HullPoint>& hull, size_t width, size_t height) {
  ByteMask out(width, height);
  if (hull.empty() || width == 0) return out;
  const size_t n = hull.size();
  for (size_t l = 0; l < height; ++l) {
    const double r = static_cast<double>(l) + 0.5;
    double s = std::numeric_limits<double>::infinity();
    double u = -std::numeric_limits<double>::infinity();
    for (size_t e = 0; e < n; ++e) {
      const HullPoint& p = hull[e];
      const HullPoint& q = hull[(e + 1) % n];
      const auto py = static_cast<double>(p.y);
      const auto qy = static_cast<double>(q.y);
      if (r < std::min(py, qy) || r > std::max(py, qy)) continue;
      const auto px = static_cast<double>(p.x);
      const auto qx = static_cast<double>(q.x);
      if (p.y != q.y) {
        const double x = (qx - px) * (r - py) / (qy - py) + px;
        s = std::min(s, x);
        u = std::max(u, x);
      } else {
        s = std::min({s, px, qx});
        u = std::max({u, px, qx});
      }
    }
    // Still infinite when no edge crosses this row, which leaves it clear.
    if (!(s < u)) continue;
    // Cell c is set when s <= c + 0.5 <= u. A span from 0 to 5 gives cells 0 to 4.
    const double start = std::max(0.0, std::ceil(s - 0.5));
    const double end = std::min(static_cast<double>(width - 1), std::floor(u - 0.5));
    if (end < start) continue;
    uint8_t* row = out.data.data() + l * width;
    std::fill(row + static_cast<size_t>(start), row + static_cast<size_t>(end) + 1, uint8_t{1});
  }
  return out;
}

PanelCandidate piece_to_candidate(const ByteMask& region, const PixelRect& piece, uint32_t x0,
                                  uint32_t y0, bool split) {
  ByteMask own(piece.w, piece.h);
  for (size_t r = 0; r < piece.h; ++r) {
    const uint8_t* src = region.data.data() + (piece.y + r) * region.width + piece.x;
    std::copy(src, src + piece.w, own.data.data() + r * piece.w);
  }
  // Working on a copy of the piece's size clips the growth at its border and keeps neighbouring
  // pieces out.
  own = morph_square(own, 1, false);
  PanelCandidate c;
  c.area = own.set_cells();
  const std::vector<HullPoint> hull = convex_hull_of_cells(own);
  c.hull = hull.size() < 3 ? std::move(own) : rasterize_hull(hull, piece.w, piece.h);
  c.x = x0 + piece.x;
  c.y = y0 + piece.y;
  c.w = piece.w;
  c.h = piece.h;
  c.split = split;
  return c;
}

}  // namespace qc
