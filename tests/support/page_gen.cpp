/*
 * Draws synthetic comic pages and returns each with the panel rectangles it was drawn from, in
 * both reading directions. A page maker lays out rectangles with split_span and layout_rows or
 * places them by hand, paints them through a Canvas, moves the image out with take() and records
 * the panels, mostly through add_rows. Variation comes from Dice, a seeded sequence, so the number
 * and order of draws are part of what a page looks like. The Canvas clip is shared state: the art
 * helpers that set it clear it again before they return.
 */
#include "support/page_gen.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace qc::test {
namespace {

// On a grey page this is stored as 20: 0.2126 * 20 + 0.7152 * 20 + 0.0722 * 24 is about 20.3.
constexpr Colour kInk{20, 20, 24};

// Page coordinates in pixels. Pixel n covers n to n + 1, so its centre is at n + 0.5, which is
// what the fill functions test.
struct PointF {
  float x;
  float y;
};

// Every step can be undone (xor with a shifted self, multiplication by an odd number modulo 2^32),
// so different inputs give different results. Zero maps to zero, which is why Dice adds a constant
// before each hash.
uint32_t hash32(uint32_t v) {
  v ^= v >> 16;
  v *= 0x7feb352du;
  v ^= v >> 15;
  v *= 0x846ca68bu;
  v ^= v >> 16;
  return v;
}

// Deterministic numbers for the art, from the page seed.
class Dice {
 public:
  // The multiplier is odd, so no two seeds share a starting state.
  explicit Dice(uint32_t seed) : state_(hash32(seed * 2654435761u + 12345u)) {}
  // The result is the whole new state. One draw more or less therefore changes every number after
  // it, and with them all the art drawn later from the same Dice.
  uint32_t next() { return state_ = hash32(state_ + 0x9e3779b9u); }
  // Steps of 1/10000 from 0 to 0.9999; 1 is not reached.
  float unit() { return static_cast<float>(next() % 10000) / 10000.0f; }
  float range(float lo, float hi) { return lo + (hi - lo) * unit(); }

 private:
  uint32_t state_;
};

// The Rec. 709 luma weights add up to 1, so a neutral colour keeps its value and white stays 255.
uint8_t grey_of(Colour c) {
  return static_cast<uint8_t>(std::lround(0.2126f * c.r + 0.7152f * c.g + 0.0722f * c.b));
}

// A colour lighter or darker than `c` by `delta` on every channel.
Colour shifted(Colour c, int delta) {
  // The sum is an int, so it is clamped before it is narrowed: with a delta of -34 a channel of
  // 255 becomes 221, and one of 20 becomes 0 instead of wrapping round.
  auto ch = [&](uint8_t v) { return static_cast<uint8_t>(std::clamp(v + delta, 0, 255)); };
  return {ch(c.r), ch(c.g), ch(c.b)};
}

// A page image with a clip window. The shapes all end in plot(), which applies the clip; add_noise
// works on the whole image and ignores it. Drawing has to be finished before take(), which moves
// the image out.
class Canvas {
 public:
  explicit Canvas(const PageStyle& style)
      : image_(make_image(style.width, style.height, style.layout)) {
    // The clip fields start as an empty window in which nothing can be drawn, so the clip must be
    // opened before the paper is painted.
    clear_clip();
    fill_rect(0, 0, style.width, style.height, style.paper);
  }

  // Later shapes touch only the pixels inside `r` (and inside the page).
  void set_clip(const PixelRect& r) {
    // Replaces the earlier clip and does not intersect with it. The ends are added in 64 bits so
    // that x + w cannot wrap, and the result is cut to the page, which plot() relies on. A
    // rectangle wholly off the page leaves an empty window.
    clip_x0_ = std::max<int64_t>(r.x, 0);
    clip_y0_ = std::max<int64_t>(r.y, 0);
    clip_x1_ = std::min<int64_t>(int64_t{r.x} + r.w, image_.width);
    clip_y1_ = std::min<int64_t>(int64_t{r.y} + r.h, image_.height);
  }
  void clear_clip() { set_clip({0, 0, image_.width, image_.height}); }

  // A thick straight line from `a` to `b`, `width0` wide at `a` and `width1` at `b`.
  void draw_line(PointF a, PointF b, float width0, float width1, Colour c) {
    const float dx = b.x - a.x, dy = b.y - a.y;
    const float len = std::sqrt(dx * dx + dy * dy);
    // A line without length has no direction, and the division by len below would fail.
    if (len <= 0.0f) return;
    // The unit normal, scaled by half the width at each end, gives the four corners. From (0, 0)
    // to (10, 0) with width 4 the normal is (0, 1) and the corners lie at y = 2 and y = -2. The
    // ends are cut square.
    const float nx = -dy / len, ny = dx / len;
    const float h0 = width0 / 2.0f, h1 = width1 / 2.0f;
    fill_polygon({{a.x + nx * h0, a.y + ny * h0},
                  {b.x + nx * h1, b.y + ny * h1},
                  {b.x - nx * h1, b.y - ny * h1},
                  {a.x - nx * h0, a.y - ny * h0}},
                 c);
  }

  // Every sample moved by a small amount that varies from pixel to pixel (the same on all channels
  // of a pixel), as a scanner or a printing screen leaves it.
  void add_noise(uint32_t seed, int amplitude) {
    const size_t ch = image_.channels();
    // Amplitude 2 gives a span of 5, so the hash modulo 5 is 0 to 4 and the shift -2 to 2. The
    // amplitude must not be negative; 0 leaves the page as it is.
    const uint32_t span = 2 * static_cast<uint32_t>(amplitude) + 1;
    for (uint32_t y = 0; y < image_.height; ++y) {
      uint8_t* row = image_.row(y);
      for (uint32_t x = 0; x < image_.width; ++x) {
        // The shift comes from the position and the seed, so noise uses up no Dice numbers.
        const int d = static_cast<int>(hash32(x * 73856093u ^ y * 19349663u ^ seed) % span) -
                      amplitude;
        for (size_t k = 0; k < ch; ++k)
          row[x * ch + k] = static_cast<uint8_t>(std::clamp(row[x * ch + k] + d, 0, 255));
      }
    }
  }

  void put(int64_t x, int64_t y, Colour c) { plot(x, y, samples_of(c)); }

  // The right and bottom ends are excluded, so an empty or reversed rectangle draws nothing. The
  // loops are limited to the page to save time; the clip is still applied in plot().
  void fill_rect(int64_t x0, int64_t y0, int64_t x1, int64_t y1, Colour c) {
    const Samples s = samples_of(c);
    for (int64_t y = std::max<int64_t>(y0, 0); y < std::min<int64_t>(y1, image_.height); ++y)
      for (int64_t x = std::max<int64_t>(x0, 0); x < std::min<int64_t>(x1, image_.width); ++x)
        plot(x, y, s);
  }

  // Pixels whose centre lies inside the convex polygon.
  void fill_polygon(const std::vector<PointF>& pts, Colour c) {
    // Each row is filled from its leftmost to its rightmost edge crossing. That is why the polygon
    // has to be convex: a notch would be filled over. The list of points must not be empty.
    const Samples s = samples_of(c);
    float top = pts[0].y, bottom = pts[0].y;
    for (const PointF& p : pts) top = std::min(top, p.y), bottom = std::max(bottom, p.y);
    for (int64_t y = static_cast<int64_t>(top); y <= static_cast<int64_t>(bottom); ++y) {
      const float cy = static_cast<float>(y) + 0.5f;
      float lo = 1e30f, hi = -1e30f;
      for (size_t i = 0; i < pts.size(); ++i) {
        const PointF a = pts[i];
        const PointF b = pts[(i + 1) % pts.size()];
        // Edges wholly above or below the row's centre do not cross it, and a horizontal edge
        // would divide by zero in the next step.
        if ((cy < a.y && cy < b.y) || (cy > a.y && cy > b.y) || a.y == b.y) continue;
        // An edge from (100, 0) to (60, 40) at cy = 10 crosses at 100 - 40 * 10 / 40 = 90.
        const float x = a.x + (b.x - a.x) * (cy - a.y) / (b.y - a.y);
        lo = std::min(lo, x), hi = std::max(hi, x);
      }
      // The first pixel whose centre is not left of `lo`: for 10.2 it is pixel 10 (centre 10.5),
      // for 10.6 it is pixel 11. A centre exactly on `hi` still counts.
      for (int64_t x = static_cast<int64_t>(std::ceil(lo - 0.5f));
           static_cast<float>(x) + 0.5f <= hi; ++x)
        plot(x, y, s);
    }
  }

  // Tests pixel centres against the ellipse scaled to a unit circle, so both radii must be above
  // zero. A very small dot can miss every centre: radius 0.6 around a pixel corner draws nothing,
  // as the nearest centres are about 0.71 away.
  void fill_ellipse(float cx, float cy, float rx, float ry, Colour c) {
    const Samples s = samples_of(c);
    for (int64_t y = static_cast<int64_t>(cy - ry); y <= static_cast<int64_t>(cy + ry); ++y)
      for (int64_t x = static_cast<int64_t>(cx - rx); x <= static_cast<int64_t>(cx + rx); ++x) {
        const float dx = (static_cast<float>(x) + 0.5f - cx) / rx;
        const float dy = (static_cast<float>(y) + 0.5f - cy) / ry;
        if (dx * dx + dy * dy <= 1.0f) plot(x, y, s);
      }
  }

  Image take() { return std::move(image_); }
  uint32_t width() const { return image_.width; }
  uint32_t height() const { return image_.height; }

 private:
  // A colour as the page stores it: its grey value on a grey page, else its three channels. Worked
  // out once per shape rather than once per pixel.
  struct Samples {
    std::array<uint8_t, 3> bytes;
    size_t count;
  };

  Samples samples_of(Colour c) const {
    // Only the first byte is used on a grey page, since `count` limits the copy in plot(). Any
    // other layout is written as three bytes.
    if (image_.layout == PixelLayout::Grey) return {{grey_of(c), 0, 0}, 1};
    return {{c.r, c.g, c.b}, 3};
  }

  void plot(int64_t x, int64_t y, const Samples& s) {
    // The clip window never reaches beyond the page, so this one test also keeps the write inside
    // the image. It has to come before the cast below, where a negative y would turn into a huge
    // row number.
    if (x < clip_x0_ || y < clip_y0_ || x >= clip_x1_ || y >= clip_y1_) return;
    uint8_t* p = image_.row(static_cast<uint32_t>(y)) + x * image_.channels();
    std::copy_n(s.bytes.data(), s.count, p);
  }

  Image image_;
  // The window's edges, with the right and bottom ones excluded.
  int64_t clip_x0_ = 0, clip_y0_ = 0, clip_x1_ = 0, clip_y1_ = 0;
};

// Page proportions, from the shorter side.
struct Metrics {
  int64_t margin;
  int64_t gutter;
  int64_t frame;
};

// A 900 x 1380 page gets margin 45, gutter 18 and frame 2. The lower limits matter on small pages:
// a shorter side of 100 would give margin 5 and frame 0, and gets 6 and 2.
Metrics metrics_of(const PageStyle& s) {
  const int64_t side = std::min(s.width, s.height);
  return {std::max<int64_t>(6, side / 20), std::max<int64_t>(6, side / 50),
          std::max<int64_t>(2, side / 400)};
}

// A flat tone between ink and paper (neither counts as either) and a few shapes of art.
void draw_art(Canvas& cv, const PixelRect& inner, Colour paper, Dice& dice) {
  const Colour tone = shifted(paper, -34);
  cv.fill_rect(inner.x, inner.y, int64_t{inner.x} + inner.w, int64_t{inner.y} + inner.h, tone);
  const float w = static_cast<float>(inner.w);
  const float h = static_cast<float>(inner.h);
  // Three to six shapes. Those with an even index are ink, so each panel has at least two ink
  // shapes.
  const int shapes = 3 + static_cast<int>(dice.next() % 4);
  for (int i = 0; i < shapes; ++i) {
    // Centres lie in the middle half of the panel and radii are at most a fifth of its size, so
    // shapes stay between about 5% and 95% of it. This is why no clip is set here.
    const float cx = static_cast<float>(inner.x) + dice.range(0.25f, 0.75f) * w;
    const float cy = static_cast<float>(inner.y) + dice.range(0.25f, 0.75f) * h;
    const float rx = dice.range(0.05f, 0.2f) * w;
    const float ry = dice.range(0.05f, 0.2f) * h;
    // Only odd shapes draw a number for their colour, 120 to 179 darker than the paper.
    const Colour c = (i % 2 == 0) ? kInk : shifted(paper, -120 - static_cast<int>(dice.next() % 60));
    if (dice.next() % 2 == 0)
      cv.fill_ellipse(cx, cy, rx, ry, c);
    else
      cv.fill_rect(static_cast<int64_t>(cx - rx), static_cast<int64_t>(cy - ry),
                   static_cast<int64_t>(cx + rx), static_cast<int64_t>(cy + ry), c);
  }
}

// The rectangle must be at least 2 * by wide and high, or the unsigned sizes wrap to huge values.
PixelRect inset(const PixelRect& r, int64_t by) {
  return {static_cast<uint32_t>(r.x + by), static_cast<uint32_t>(r.y + by),
          static_cast<uint32_t>(r.w - 2 * by), static_cast<uint32_t>(r.h - 2 * by)};
}

void draw_framed_panel(Canvas& cv, const PixelRect& r, const PageStyle& s, Dice& dice) {
  const Metrics m = metrics_of(s);
  // The frame is what remains of this solid ink rectangle once the art has covered all but its
  // outer edge.
  cv.fill_rect(r.x, r.y, int64_t{r.x} + r.w, int64_t{r.y} + r.h, kInk);
  draw_art(cv, inset(r, m.frame), s.paper, dice);
}

// Rows of panels; `rows[i]` holds the panel rectangles of row i, left to right.
using Rows = std::vector<std::vector<PixelRect>>;

// Records panels row by row, with right-to-left order reversing each row but keeping the rows from
// top to bottom: {{A, B}, {C}} gives A, B, C and B, A, C. `shaped` is one flat list in
// left-to-right order across all rows, and panels beyond its end count as unshaped.
void add_rows(GeneratedPage& page, const Rows& rows, const std::vector<bool>& shaped = {}) {
  size_t k = 0;
  for (const auto& row : rows) {
    for (const PixelRect& r : row) {
      page.panels.push_back(r);
      page.shaped.push_back(k < shaped.size() && shaped[k]);
      ++k;
    }
    page.panels_rtl.insert(page.panels_rtl.end(), row.rbegin(), row.rend());
  }
}

// Splits [start, start + length) into `parts` with gutters between them, by the given weights.
std::vector<std::pair<int64_t, int64_t>> split_span(int64_t start, int64_t length, int64_t gutter,
                                                    const std::vector<float>& weights) {
  float total = 0;
  for (float w : weights) total += w;
  // Gutters are taken off first and the weights share the rest. Start 45, length 810, gutter 18
  // and two equal weights leave 792, so the spans are 45 to 441 and 459 to 855.
  const int64_t usable = length - gutter * static_cast<int64_t>(weights.size() - 1);
  std::vector<std::pair<int64_t, int64_t>> spans;
  int64_t pos = start;
  float acc = 0;
  for (size_t i = 0; i < weights.size(); ++i) {
    acc += weights[i];
    // The last span ends exactly at the end of the range, so that rounding in the earlier ones
    // does not leave a strip over.
    const int64_t end = i + 1 == weights.size()
                            ? start + length
                            : start + static_cast<int64_t>(usable * (acc / total)) +
                                  gutter * static_cast<int64_t>(i);
    spans.push_back({pos, end - pos});
    pos = end + gutter;
  }
  return spans;
}

// `row_weights` needs an entry for each row in `cols_per_row`, as both are read with the same
// index. Panels within a row are equally wide, apart from rounding.
Rows layout_rows(const PageStyle& s, const std::vector<uint32_t>& cols_per_row,
                 const std::vector<float>& row_weights) {
  const Metrics m = metrics_of(s);
  const auto ys = split_span(m.margin, s.height - 2 * m.margin, m.gutter, row_weights);
  Rows rows;
  for (size_t i = 0; i < cols_per_row.size(); ++i) {
    const auto xs = split_span(m.margin, s.width - 2 * m.margin, m.gutter,
                               std::vector<float>(cols_per_row[i], 1.0f));
    std::vector<PixelRect> row;
    for (auto [x, w] : xs)
      row.push_back({static_cast<uint32_t>(x), static_cast<uint32_t>(ys[i].first),
                     static_cast<uint32_t>(w), static_cast<uint32_t>(ys[i].second)});
    rows.push_back(std::move(row));
  }
  return rows;
}

void draw_panels(Canvas& cv, const Rows& rows, const PageStyle& s) {
  // One sequence runs through all panels, so a panel's art depends on those drawn before it. It
  // starts from the page seed, apart from the Dice that comic_rows uses for row heights.
  Dice dice(s.seed);
  for (const auto& row : rows)
    for (const PixelRect& r : row) draw_framed_panel(cv, r, s, dice);
}

GeneratedPage draw_rows(const PageStyle& s, const Rows& rows) {
  Canvas cv(s);
  draw_panels(cv, rows, s);
  GeneratedPage page;
  page.image = cv.take();
  add_rows(page, rows);
  return page;
}

// 4 to 9 panels (count clamped) in 2 or 3 rows whose heights `dice` varies.
Rows comic_rows(const PageStyle& s, uint32_t panel_count, Dice& dice) {
  static const std::vector<std::vector<uint32_t>> kLayouts = {
      {2, 2}, {2, 1, 2}, {2, 2, 2}, {2, 3, 2}, {3, 2, 3}, {3, 3, 3}};
  // Entry i has i + 4 panels, which the index relies on: 7 picks {2, 3, 2}. A count of 0 gives 4
  // panels and a count of 12 gives 9.
  const auto& cols = kLayouts[std::clamp<uint32_t>(panel_count, 4, 9) - 4];
  std::vector<float> weights;
  for (size_t i = 0; i < cols.size(); ++i) weights.push_back(dice.range(0.8f, 1.25f));
  return layout_rows(s, cols, weights);
}

// The upright box around a shape with at least one point, cut to whole pixels. For shapes with
// slanted sides the boxes of neighbours may overlap.
PixelRect bounds_of(const std::vector<PointF>& pts) {
  float x0 = pts[0].x, x1 = x0, y0 = pts[0].y, y1 = y0;
  for (const PointF& p : pts)
    x0 = std::min(x0, p.x), x1 = std::max(x1, p.x), y0 = std::min(y0, p.y), y1 = std::max(y1, p.y);
  return {static_cast<uint32_t>(x0), static_cast<uint32_t>(y0), static_cast<uint32_t>(x1 - x0),
          static_cast<uint32_t>(y1 - y0)};
}


// Busy line art, as printed comics have it. Each function draws into `area` only.

// Parallel strokes at `angle` (radians), `spacing` apart, each a little uneven in width and length.
void hatch(Canvas& cv, const PixelRect& area, float angle, float spacing, Dice& dice) {
  cv.set_clip(area);
  const float dx = std::cos(angle), dy = std::sin(angle);
  const float cx = static_cast<float>(area.x) + static_cast<float>(area.w) / 2.0f;
  const float cy = static_cast<float>(area.y) + static_cast<float>(area.h) / 2.0f;
  // Half of width plus height is never less than half the diagonal, so the strokes can reach the
  // corners at any angle. `t` moves across the strokes, and `spacing` must be above zero for the
  // loop to end.
  const float reach = (static_cast<float>(area.w) + static_cast<float>(area.h)) / 2.0f;
  for (float t = -reach; t <= reach; t += spacing) {
    const float ox = cx - dy * t, oy = cy + dx * t;
    // Each stroke runs a different distance to either side of its middle, 30% to 100% of `reach`,
    // which gives ragged ends.
    const float back = reach * dice.range(0.3f, 1.0f), ahead = reach * dice.range(0.3f, 1.0f);
    const float width = dice.range(1.2f, 2.8f);
    cv.draw_line({ox - dx * back, oy - dy * back}, {ox + dx * ahead, oy + dy * ahead}, width,
                 width * 0.6f, kInk);
  }
  // The clip belongs to the canvas, so leaving it set would cut whatever is drawn next.
  cv.clear_clip();
}

// A screen of round dots whose size grows from one side of `area` to the other.
void screentone(Canvas& cv, const PixelRect& area, Dice& dice) {
  cv.set_clip(area);
  const float pitch = dice.range(6.0f, 10.0f);
  // The largest radius is 0.45 of the pitch, so dots in one row stay apart. Rows are half a pitch
  // apart and staggered, which puts diagonal neighbours about 0.71 of a pitch away, so the larger
  // dots run into each other there.
  const float r0 = pitch * dice.range(0.1f, 0.2f), r1 = pitch * dice.range(0.3f, 0.45f);
  const bool down = dice.next() % 2 == 0;
  int row = 0;
  for (float y = static_cast<float>(area.y); y < static_cast<float>(area.y + area.h);
       y += pitch * 0.5f, ++row) {
    float f = (y - static_cast<float>(area.y)) / static_cast<float>(area.h);
    // Turned round, the largest dots are at the top instead of the bottom.
    if (!down) f = 1.0f - f;
    const float r = r0 + (r1 - r0) * f;
    const float shift = (row % 2) ? pitch * 0.5f : 0.0f;
    for (float x = static_cast<float>(area.x) + shift; x < static_cast<float>(area.x + area.w);
         x += pitch)
      cv.fill_ellipse(x, y, r, r, kInk);
  }
  cv.clear_clip();
}

// A dark night sky full of small stars and a few bright ones with rays.
void star_sky(Canvas& cv, const PixelRect& area, Dice& dice) {
  cv.set_clip(area);
  cv.fill_rect(area.x, area.y, int64_t{area.x} + area.w, int64_t{area.y} + area.h, {22, 26, 52});
  const Colour star{250, 250, 235};
  // One star for every 900 pixels, and every 40th is a bright one. An area of 300 x 300 has 100
  // stars, of which numbers 0, 40 and 80 have rays. The product is 64-bit so that large areas do
  // not overflow.
  const uint64_t count = uint64_t{area.w} * area.h / 900;
  for (uint64_t i = 0; i < count; ++i) {
    const float x = static_cast<float>(area.x) + dice.unit() * static_cast<float>(area.w);
    const float y = static_cast<float>(area.y) + dice.unit() * static_cast<float>(area.h);
    const float r = i % 40 == 0 ? dice.range(2.5f, 4.5f) : dice.range(0.6f, 1.8f);
    cv.fill_ellipse(x, y, r, r, star);
    if (i % 40 == 0) {
      cv.draw_line({x - 6 * r, y}, {x + 6 * r, y}, 1.2f, 1.2f, star);
      cv.draw_line({x, y - 6 * r}, {x, y + 6 * r}, 1.2f, 1.2f, star);
    }
  }
  cv.clear_clip();
}

// Speed lines: strokes that taper towards a focus, or long parallel streaks.
void speed_lines(Canvas& cv, const PixelRect& area, Dice& dice) {
  cv.set_clip(area);
  const float w = static_cast<float>(area.w), h = static_cast<float>(area.h);
  if (dice.next() % 2 == 0) {
    const float fx = static_cast<float>(area.x) + dice.range(0.3f, 0.7f) * w;
    const float fy = static_cast<float>(area.y) + dice.range(0.3f, 0.7f) * h;
    // `outer` is longer than the area's diagonal, so the wide ends lie outside and are clipped
    // off. The thin ends stop at `inner` or farther from the focus, which leaves the middle open.
    const float outer = w + h, inner = std::min(w, h) * dice.range(0.12f, 0.3f);
    const int count = 140 + static_cast<int>(dice.next() % 120);
    for (int i = 0; i < count; ++i) {
      const float a = dice.range(0.0f, 6.2831853f);
      const float start = inner * dice.range(1.0f, 2.0f);
      cv.draw_line({fx + std::cos(a) * outer, fy + std::sin(a) * outer},
                   {fx + std::cos(a) * start, fy + std::sin(a) * start}, dice.range(3.0f, 9.0f),
                   0.5f, kInk);
    }
  } else {
    // One streak for about every 7 pixels of height, so 210 pixels give 30. Streaks may start left
    // of the area or end right of it, where the clip cuts them.
    const int count = static_cast<int>(h / 7.0f);
    for (int i = 0; i < count; ++i) {
      const float y = static_cast<float>(area.y) + dice.unit() * h;
      const float x0 = static_cast<float>(area.x) + dice.range(-0.2f, 0.5f) * w;
      const float x1 = x0 + dice.range(0.3f, 0.9f) * w;
      cv.draw_line({x0, y}, {x1, y}, 0.6f, dice.range(1.5f, 4.0f), kInk);
    }
  }
  cv.clear_clip();
}

// A figure in front of the background: white shapes with an ink outline.
void figure(Canvas& cv, const PixelRect& inner, Colour fill, Dice& dice) {
  // Needed because parts can reach past the frame: a centre at 0.9 of the height with a radius of
  // 0.25 goes well below the panel.
  cv.set_clip(inner);
  const float w = static_cast<float>(inner.w), h = static_cast<float>(inner.h);
  const int parts = 1 + static_cast<int>(dice.next() % 3);
  for (int i = 0; i < parts; ++i) {
    const float cx = static_cast<float>(inner.x) + dice.range(0.2f, 0.8f) * w;
    const float cy = static_cast<float>(inner.y) + dice.range(0.3f, 0.9f) * h;
    const float rx = dice.range(0.06f, 0.18f) * w, ry = dice.range(0.08f, 0.25f) * h;
    // The outline is a larger ink ellipse, drawn first and then covered by the fill except for a
    // rim of 4 pixels. Later parts lie over earlier ones.
    cv.fill_ellipse(cx, cy, rx + 4, ry + 4, kInk);
    cv.fill_ellipse(cx, cy, rx, ry, fill);
  }
  cv.clear_clip();
}

// The background of one busy panel, inside its frame.
void draw_busy_art(Canvas& cv, const PixelRect& inner, Colour paper, Dice& dice) {
  const float h = static_cast<float>(inner.h);
  // The shaded part: all of the panel or a band of it.
  PixelRect part = inner;
  // One panel in three is shaded only in a band of 40% to 80% of its height, at the top or moved
  // down to the bottom edge.
  if (dice.next() % 3 == 0) {
    part.h = static_cast<uint32_t>(h * dice.range(0.4f, 0.8f));
    if (dice.next() % 2 == 0) part.y += inner.h - part.h;
  }
  switch (dice.next() % 6) {
    case 0:
      hatch(cv, part, dice.range(0.3f, 1.2f), dice.range(6.0f, 12.0f), dice);
      break;
    case 1: {
      const float a = dice.range(0.3f, 1.2f);
      hatch(cv, part, a, dice.range(7.0f, 12.0f), dice);
      hatch(cv, part, a + dice.range(1.0f, 1.6f), dice.range(7.0f, 12.0f), dice);
      break;
    }
    case 2:
      screentone(cv, part, dice);
      break;
    case 3:
      // The sky fills the whole panel and takes no notice of the band.
      star_sky(cv, inner, dice);
      break;
    case 4:
      speed_lines(cv, part, dice);
      break;
    default:
      draw_art(cv, inner, paper, dice);
      // The strip is 30% of the panel's height and the smallest band is 40%, so it stays inside
      // the panel even when the band sits at the bottom.
      screentone(cv, {part.x, part.y, part.w, static_cast<uint32_t>(h * 0.3f)}, dice);
      break;
  }
  // Comes last because the figure has to cover the background.
  figure(cv, inner, dice.next() % 2 ? Colour{255, 255, 255} : shifted(paper, -60), dice);
}

// A white balloon with an ink outline holding a few lines of lettering-like marks.
void balloon(Canvas& cv, float cx, float cy, float rx, float ry, float line, Dice& dice) {
  cv.fill_ellipse(cx, cy, rx + line, ry + line, kInk);
  cv.fill_ellipse(cx, cy, rx, ry, {255, 255, 255});
  const float letter = std::clamp(ry / 4.0f, 10.0f, 34.0f);
  // With ry = 60 a letter is 15 high and there are 72 / 24 = 3 lines, centred at cy - 24, cy and
  // cy + 24. A flat balloon still gets one line.
  const int lines = std::max(1, static_cast<int>(ry * 1.2f / (letter * 1.6f)));
  for (int l = 0; l < lines; ++l) {
    const float y = cy - (static_cast<float>(lines) - 1) * letter * 0.8f +
                    static_cast<float>(l) * letter * 1.6f;
    const float dy = (y - cy) / ry;
    // Lines get shorter away from the middle, as the ellipse does, and use three quarters of its
    // width there. The last letter may stick out a little past `half`, into the quarter left free.
    const float half = rx * 0.75f * std::sqrt(std::max(0.0f, 1.0f - dy * dy));
    float x = cx - half;
    while (x < cx + half) {
      // Words have two to seven letters, unless the line ends first.
      const int letters = 2 + static_cast<int>(dice.next() % 6);
      for (int k = 0; k < letters && x < cx + half; ++k) {
        const float lw = letter * dice.range(0.35f, 0.7f);
        const float stroke = std::max(2.0f, letter * 0.14f);
        // A letter is an upright stroke with one bar, at the top or at the bottom, so the marks
        // vary without being real characters.
        cv.fill_rect(static_cast<int64_t>(x), static_cast<int64_t>(y - letter / 2),
                     static_cast<int64_t>(x + stroke), static_cast<int64_t>(y + letter / 2), kInk);
        if (dice.next() % 2)
          cv.fill_rect(static_cast<int64_t>(x), static_cast<int64_t>(y - letter / 2),
                       static_cast<int64_t>(x + lw), static_cast<int64_t>(y - letter / 2 + stroke),
                       kInk);
        else
          cv.fill_rect(static_cast<int64_t>(x), static_cast<int64_t>(y + letter / 2 - stroke),
                       static_cast<int64_t>(x + lw), static_cast<int64_t>(y + letter / 2), kInk);
        x += lw + letter * 0.15f;
      }
      x += letter * 0.6f;
    }
  }
}

}  // namespace

// The counts are not limited here, so the page has to be large enough for all margins and gutters.
GeneratedPage make_grid_page(const PageStyle& style, uint32_t rows, uint32_t cols) {
  return draw_rows(style, layout_rows(style, std::vector<uint32_t>(rows, cols),
                                      std::vector<float>(rows, 1.0f)));
}

GeneratedPage make_comic_page(const PageStyle& style, uint32_t panel_count) {
  // This sequence only sets the row heights; the art starts again from the page seed in
  // draw_panels.
  Dice dice(style.seed * 7 + panel_count);
  return draw_rows(style, comic_rows(style, panel_count, dice));
}

GeneratedPage make_balloon_page(const PageStyle& style) {
  const Rows rows = layout_rows(style, {2, 1}, {1.0f, 1.0f});
  Canvas cv(style);
  draw_panels(cv, rows, style);
  // A white balloon with an ink outline, centred on the gutter of the top row.
  const PixelRect& left = rows[0][0];
  const PixelRect& right = rows[0][1];
  // On a 900 x 1380 page the top row's panels end at 441 and start at 459, so the centre is 450.
  // With a half-width of about 87 the balloon covers the gutter and part of both panels. It must
  // be drawn after them and is not recorded as a panel.
  const float cx = (static_cast<float>(left.x + left.w) + static_cast<float>(right.x)) / 2.0f;
  const float cy = static_cast<float>(left.y) + static_cast<float>(left.h) * 0.3f;
  const float rx = static_cast<float>(left.w) * 0.22f;
  const float ry = static_cast<float>(left.h) * 0.1f;
  const auto line = static_cast<float>(metrics_of(style).frame);
  cv.fill_ellipse(cx, cy, rx + line, ry + line, kInk);
  cv.fill_ellipse(cx, cy, rx, ry, {255, 255, 255});
  GeneratedPage page;
  page.image = cv.take();
  add_rows(page, rows);
  return page;
}

GeneratedPage make_slanted_gutter_page(const PageStyle& style) {
  const Metrics m = metrics_of(style);
  const Rows rows = layout_rows(style, {2, 1}, {1.0f, 1.0f});
  Canvas cv(style);
  Dice dice(style.seed);
  const PixelRect& a = rows[0][0];
  const PixelRect& b = rows[0][1];
  const float top = static_cast<float>(a.y);
  const float bottom = static_cast<float>(a.y + a.h);
  const float slant = static_cast<float>(a.w) * 0.15f;
  // The gutter leans by half the slant to either side of its upright place. On a 900 pixel wide
  // page its left edge runs from about 471 at the top to 411 at the bottom, crossing 441 half way
  // down.
  const float gutter_top = static_cast<float>(a.x + a.w) + slant / 2.0f;  // left edge of gutter
  const float gutter_bottom = gutter_top - slant;
  const float g = static_cast<float>(m.gutter);
  const float left_x = static_cast<float>(a.x);
  const float right_x = static_cast<float>(b.x + b.w);
  const std::vector<PointF> left = {
      {left_x, top}, {gutter_top, top}, {gutter_bottom, bottom}, {left_x, bottom}};
  const std::vector<PointF> right = {
      {gutter_top + g, top}, {right_x, top}, {right_x, bottom}, {gutter_bottom + g, bottom}};
  const float f = static_cast<float>(m.frame) * 1.2f;
  cv.fill_polygon(left, kInk);
  // The same shapes drawn smaller over the ink leave the frame standing. These two panels hold
  // only a flat tone; the Dice serves the lower panel alone.
  cv.fill_polygon({{left_x + f, top + f}, {gutter_top - f, top + f}, {gutter_bottom - f, bottom - f},
                   {left_x + f, bottom - f}},
                  shifted(style.paper, -34));
  cv.fill_polygon(right, kInk);
  cv.fill_polygon({{gutter_top + g + f, top + f}, {right_x - f, top + f}, {right_x - f, bottom - f},
                   {gutter_bottom + g + f, bottom - f}},
                  shifted(style.paper, -34));
  draw_framed_panel(cv, rows[1][0], style, dice);
  GeneratedPage page;
  page.image = cv.take();
  // The two boxes overlap, since the left one reaches to the top of the slant and the right one
  // starts at its bottom. Both are marked as shaped and the lower panel is not.
  add_rows(page, {{bounds_of(left), bounds_of(right)}, {rows[1][0]}}, {true, true, false});
  return page;
}

GeneratedPage make_borderless_page(const PageStyle& style) {
  const Rows rows = layout_rows(style, {1, 1}, {1.0f, 1.0f});
  Canvas cv(style);
  Dice dice(style.seed);
  draw_framed_panel(cv, rows[0][0], style, dice);
  // No frame: the art's own flat tones, dark enough to count as ink, make the panel.
  const PixelRect& r = rows[1][0];
  cv.fill_rect(r.x, r.y, int64_t{r.x} + r.w, int64_t{r.y} + r.h, shifted(style.paper, -110));
  // draw_art lays its tone 34 below the colour it is given, so 76 plus 34 makes the same 110 as
  // the fill around it. The inset therefore shows no edge, as long as the paper's channels are 110
  // or more.
  draw_art(cv, inset(r, metrics_of(style).gutter), shifted(style.paper, -76), dice);
  GeneratedPage page;
  page.image = cv.take();
  add_rows(page, rows);
  return page;
}

GeneratedPage make_tall_beside_stack_page(const PageStyle& style, uint32_t stack_count,
                                          bool tall_on_right) {
  const Metrics m = metrics_of(style);
  const auto cols = split_span(m.margin, style.width - 2 * m.margin, m.gutter, {1.0f, 1.0f});
  // The stack has two to four panels. Its last one is a quarter heavier, so a stack of two does
  // not split the page in the middle.
  std::vector<float> weights(std::clamp<uint32_t>(stack_count, 2, 4), 1.0f);
  weights.back() = 1.25f;
  const auto ys = split_span(m.margin, style.height - 2 * m.margin, m.gutter, weights);
  const auto [tall_x, tall_w] = cols[tall_on_right ? 1 : 0];
  const auto [stack_x, stack_w] = cols[tall_on_right ? 0 : 1];
  const PixelRect tall = {static_cast<uint32_t>(tall_x), static_cast<uint32_t>(m.margin),
                          static_cast<uint32_t>(tall_w),
                          static_cast<uint32_t>(style.height - 2 * m.margin)};
  std::vector<PixelRect> stack;
  for (auto [y, h] : ys)
    stack.push_back({static_cast<uint32_t>(stack_x), static_cast<uint32_t>(y),
                     static_cast<uint32_t>(stack_w), static_cast<uint32_t>(h)});
  Canvas cv(style);
  Dice dice(style.seed);
  draw_framed_panel(cv, tall, style, dice);
  for (const PixelRect& r : stack) draw_framed_panel(cv, r, style, dice);
  // One column after the other, in the direction of reading.
  GeneratedPage page;
  page.image = cv.take();
  const bool tall_first_ltr = !tall_on_right;
  // add_rows cannot be used here: it reverses single rows, while this page is read a whole column
  // at a time. With the tall panel on the left it comes first from left to right and last from
  // right to left; on the right it is the other way round. The stack itself runs downwards in
  // both.
  for (bool ltr : {true, false}) {
    std::vector<PixelRect>& order = ltr ? page.panels : page.panels_rtl;
    if (tall_first_ltr == ltr) order.push_back(tall);
    order.insert(order.end(), stack.begin(), stack.end());
    if (tall_first_ltr != ltr) order.push_back(tall);
  }
  // add_rows normally keeps this list as long as `panels`, so it is filled by hand here.
  page.shaped.assign(page.panels.size(), false);
  return page;
}

GeneratedPage make_splash_page(const PageStyle& style) {
  Canvas cv(style);
  // Fine texture over a gentle gradient, to the page edges.
  for (uint32_t y = 0; y < style.height; ++y)
    for (uint32_t x = 0; x < style.width; ++x) {
      const uint32_t n = hash32(x * 73856093u ^ y * 19349663u ^ style.seed);
      const int base = 100 + static_cast<int>(30 * y / std::max<uint32_t>(style.height, 1));
      // The base grows from 100 at the top to at most 129, and the noise adds -80 to 79, so values
      // stay between 20 and 208. Green is 10 higher, which gives a slight tint.
      const int v = std::clamp(base + static_cast<int>(n % 160) - 80, 0, 255);
      const auto c = static_cast<uint8_t>(v);
      cv.put(x, y, {c, static_cast<uint8_t>(std::clamp(v + 10, 0, 255)), c});
    }
  GeneratedPage page;
  page.image = cv.take();
  // The whole page counts as one panel, without margin or frame.
  add_rows(page, {{PixelRect{0, 0, style.width, style.height}}});
  return page;
}

GeneratedPage make_busy_page(const PageStyle& style, uint32_t panel_count) {
  // A single sequence serves the layout, the art and the balloons, unlike make_comic_page. A
  // change to any draw in the layout or the art also moves the balloons.
  Dice dice(style.seed * 13 + panel_count);
  const Rows rows = comic_rows(style, panel_count, dice);
  const Metrics m = metrics_of(style);
  Canvas cv(style);
  for (const auto& row : rows)
    for (const PixelRect& r : row) {
      cv.fill_rect(r.x, r.y, int64_t{r.x} + r.w, int64_t{r.y} + r.h, kInk);
      const PixelRect inner = inset(r, m.frame);
      // Hatching, dots and speed lines put down only ink, so the panel needs paper under them or
      // it would stay solid black.
      cv.fill_rect(inner.x, inner.y, int64_t{inner.x} + inner.w, int64_t{inner.y} + inner.h,
                   style.paper);
      draw_busy_art(cv, inner, style.paper, dice);
    }
  const auto line = static_cast<float>(m.frame);
  // Balloons inside panels, and one or two across a gutter (between two panels of a row, or
  // between two rows).
  for (const auto& row : rows)
    for (const PixelRect& r : row)
      if (dice.next() % 3 != 0) {
        const float rx = static_cast<float>(r.w) * dice.range(0.18f, 0.3f);
        const float ry = static_cast<float>(r.h) * dice.range(0.08f, 0.14f);
        balloon(cv, static_cast<float>(r.x) + dice.range(0.3f, 0.7f) * static_cast<float>(r.w),
                static_cast<float>(r.y) + ry + line * 4, rx, ry, line, dice);
      }
  const int crossing = 1 + static_cast<int>(dice.next() % 2);
  for (int i = 0; i < crossing; ++i) {
    const size_t ri = dice.next() % rows.size();
    const auto& row = rows[ri];
    const float rx = static_cast<float>(style.width) * dice.range(0.08f, 0.14f);
    const float ry = static_cast<float>(style.height) * dice.range(0.03f, 0.05f);
    // Between two panels of a row when it has them and is the last row, or by a coin toss
    // otherwise; else between this row and the next. No layout in comic_rows ends with a single
    // panel, so one of the two branches always draws.
    if (row.size() > 1 && (ri + 1 == rows.size() || dice.next() % 2 == 0)) {
      const size_t k = dice.next() % (row.size() - 1);
      const float gx = (static_cast<float>(row[k].x + row[k].w) + static_cast<float>(row[k + 1].x)) / 2;
      const float gy = static_cast<float>(row[k].y) + static_cast<float>(row[k].h) * dice.range(0.2f, 0.7f);
      balloon(cv, gx, gy, rx, ry, line, dice);
    } else if (ri + 1 < rows.size()) {
      const PixelRect& above = row[dice.next() % row.size()];
      const float gy = (static_cast<float>(above.y + above.h) + static_cast<float>(rows[ri + 1][0].y)) / 2;
      const float gx = static_cast<float>(above.x) + static_cast<float>(above.w) * dice.range(0.3f, 0.7f);
      balloon(cv, gx, gy, rx, ry, line, dice);
    }
  }
  // Comes after all shapes so that they carry the noise too, at most 2 steps up or down.
  cv.add_noise(style.seed, 2);
  GeneratedPage page;
  page.image = cv.take();
  add_rows(page, rows);
  return page;
}

GeneratedPage make_stray_ink_page(const PageStyle& style, StrayInk kind, Colour mark) {
  // Drawn on a 900 x 1380 plan and scaled to the page.
  const float sx = static_cast<float>(style.width) / 900.0f;
  const float sy = static_cast<float>(style.height) / 1380.0f;
  const auto at = [&](float x, float y) { return PointF{x * sx, y * sy}; };
  // Both edges are scaled and cut to whole pixels before the size is taken, so rectangles that
  // share an edge on the plan share it on the page. At half scale, 45 to 451 becomes 22 to 225, a
  // width of 203.
  const auto rect = [&](float x0, float y0, float x1, float y1) {
    return PixelRect{static_cast<uint32_t>(x0 * sx), static_cast<uint32_t>(y0 * sy),
                     static_cast<uint32_t>(x1 * sx) - static_cast<uint32_t>(x0 * sx),
                     static_cast<uint32_t>(y1 * sy) - static_cast<uint32_t>(y0 * sy)};
  };
  const auto fill = [&](Canvas& cv, const PixelRect& r, Colour c) {
    cv.fill_rect(r.x, r.y, int64_t{r.x} + r.w, int64_t{r.y} + r.h, c);
  };
  const Colour tone = shifted(style.paper, -34);
  Canvas cv(style);
  Dice dice(style.seed);
  const PixelRect lower = rect(45, 700, 855, 1335);
  Rows rows;
  std::vector<bool> shaped;
  // Each case draws its own page and sets `rows` and `shaped` together, which must describe the
  // same panels in the same order. `lower` is drawn and recorded only in the last two.
  switch (kind) {
    case StrayInk::FigureInOpenCorner: {
      const PixelRect upper = rect(45, 45, 855, 650);
      draw_framed_panel(cv, upper, style, dice);
      // Only a top bar and a left bar are drawn; to the right and below, the panel runs off the
      // page. The marked ellipse spans 650 to 820 by 1120 to 1330, so it touches neither bar.
      fill(cv, rect(45, 700, 900, 741), kInk);
      fill(cv, rect(45, 700, 86, 1380), kInk);
      cv.fill_ellipse(735 * sx, 1225 * sy, 85 * sx, 105 * sy, mark);
      rows = {{upper}, {rect(45, 700, 900, 1380)}};
      shaped = {false, true};
      break;
    }
    case StrayInk::FigureInNotch:
      fill(cv, rect(45, 45, 451, 1335), kInk);
      fill(cv, rect(45, 690, 855, 1335), kInk);
      // Both ink parts must be down before the tones. Each tone then wipes the other part's frame
      // where the two overlap, leaving one outline round the L.
      fill(cv, rect(49, 49, 447, 1331), tone);
      fill(cv, rect(49, 694, 851, 1331), tone);
      // The mark lies right of the column and above the foot of the L: outside the panel's
      // outline, but inside the box recorded for it.
      cv.fill_ellipse(755 * sx, 155 * sy, 75 * sx, 75 * sy, mark);
      rows = {{rect(45, 45, 855, 1335)}};
      shaped = {true};
      break;
    case StrayInk::CaptionBesideSlant: {
      const std::vector<PointF> slanted = {at(45, 45), at(854, 45), at(600, 649), at(45, 649)};
      cv.fill_polygon(slanted, kInk);
      cv.fill_polygon({at(49, 49), at(848, 49), at(597, 645), at(49, 645)}, tone);
      // At y = 540 the slanted edge is at about x = 646, so the caption starts some 74 units
      // outside the outline. It is still inside the panel's box, which reaches to 854 and down to
      // 649.
      fill(cv, rect(720, 540, 846, 631), kInk);
      fill(cv, rect(723, 543, 843, 628), style.paper);
      for (float y : {560.0f, 585.0f, 610.0f}) fill(cv, rect(735, y, 831, y + 11), mark);
      draw_framed_panel(cv, lower, style, dice);
      rows = {{bounds_of(slanted)}, {lower}};
      shaped = {true, false};
      break;
    }
    case StrayInk::SlantedNeighbours: {
      const std::vector<PointF> left = {at(45, 45), at(520, 45), at(380, 649), at(45, 649)};
      const std::vector<PointF> right = {at(538, 45), at(854, 45), at(854, 649), at(398, 649)};
      cv.fill_polygon(left, kInk);
      cv.fill_polygon({at(49, 49), at(515, 49), at(376, 645), at(49, 645)}, tone);
      cv.fill_polygon(right, kInk);
      // The right panel's whole inside is in the mark colour. Its box starts at 398 and the left
      // one ends at 520, so the left panel's box contains a wedge of it.
      cv.fill_polygon({at(543, 49), at(850, 49), at(850, 645), at(403, 645)}, mark);
      draw_framed_panel(cv, lower, style, dice);
      rows = {{bounds_of(left), bounds_of(right)}, {lower}};
      shaped = {true, true, false};
      break;
    }
  }
  GeneratedPage page;
  page.image = cv.take();
  add_rows(page, rows, shaped);
  return page;
}

}  // namespace qc::test
