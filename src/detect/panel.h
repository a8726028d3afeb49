// The records panel detection produces and the rest of the converter reads.
//
// A Panel is one detected panel of a source page: its rectangle in source pixels, the doubt flags
// that lowered its confidence, and, when it is not a plain rectangle, a bit-packed ShapeMask.
// ByteMask and PanelCandidate exist only inside detection (work-image pixels, one byte per cell).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "image/pixel_rect.h"

namespace qc {

// A doubt flag; its code order is the order detection adds them in.
enum class PanelFlag : uint8_t {
  NotchedOutline = 0,
  SplitAtBalloon = 1,
  GutterLikeLine = 2,
  LittleBorder = 3,
  TinyOrSliver = 4,
  BiggerThanUsual = 5,
  MuchBiggerThanUsual = 6,
  RecheckedInSecondRound = 7,
};

struct PanelFlagInfo {
  std::string_view text;  // as the debug report prints it
  float factor;           // multiplies the panel's confidence
};

// Text and confidence factor of a flag code.
PanelFlagInfo panel_flag_info(PanelFlag flag);
inline std::string_view panel_flag_text(PanelFlag flag) { return panel_flag_info(flag).text; }
inline float panel_flag_factor(PanelFlag flag) { return panel_flag_info(flag).factor; }

// 1.0 multiplied by each flag's factor, in list order, in 32-bit floats.
float flags_confidence(std::span<const PanelFlag> flags);

// Confidence below this marks a panel as doubtful (strict comparison).
inline constexpr float kDoubtfulConfidence = 0.6f;
// False for a confidence that is not a number.
inline bool is_doubtful_confidence(float confidence) { return confidence < kDoubtfulConfidence; }

// The exact outline of a non-rectangular panel: a packed grid of cells placed on the source page.
// Cell (col, row) is bit i % 64 of bits[i / 64] with i = row * width + col; bits past the end are 0.
struct ShapeMask {
  std::vector<uint64_t> bits;
  size_t width = 0;
  size_t height = 0;
  float origin_x = 0.0f;  // page position of cell (0, 0)'s top-left corner
  float origin_y = 0.0f;
  float cell_w = 1.0f;    // page pixels per cell
  float cell_h = 1.0f;

  bool cell(size_t col, size_t row) const {
    const size_t i = row * width + col;
    return (bits[i / 64] >> (i % 64)) & 1u;
  }
};

// A grid of on/off cells, one byte (0 or 1) per cell, rows first.
struct ByteMask {
  std::vector<uint8_t> data;
  size_t width = 0;
  size_t height = 0;

  ByteMask() = default;
  ByteMask(size_t w, size_t h, uint8_t fill = 0) : data(w * h, fill), width(w), height(h) {}
  uint8_t at(size_t col, size_t row) const { return data[row * width + col]; }
  uint8_t& at(size_t col, size_t row) { return data[row * width + col]; }
  uint64_t set_cells() const;  // the non-zero cells
};

// A raw panel in work-image pixels, before it is finished into a Panel.
struct PanelCandidate {
  ByteMask hull;     // w x h cells over the box: the filled convex hull of the candidate's pixels
  uint32_t x = 0;
  uint32_t y = 0;
  uint32_t w = 0;
  uint32_t h = 0;
  uint64_t area = 0;  // set pixels of the candidate's own mask, before the hull
  bool split = false; // one of two or more pieces its region was cut into
};

struct Panel {
  std::vector<PanelFlag> flags;    // in the order added; each code at most once
  std::optional<ShapeMask> shape;  // absent: the panel is exactly its rectangle
  uint32_t x = 0;                  // rectangle in source-page pixels, inside the page
  uint32_t y = 0;
  uint32_t w = 0;
  uint32_t h = 0;
  float confidence = 1.0f;

  PixelRect rect() const { return {x, y, w, h}; }
  bool doubtful() const { return is_doubtful_confidence(confidence); }
  bool has_flag(PanelFlag flag) const;
};

// Packs a byte mask (any non-zero byte is set) and places it on the page.
ShapeMask shape_mask_from_bytes(const ByteMask& mask, float origin_x, float origin_y, float cell_w,
                                float cell_h);

// Coverage of page point (px, py): 0 outside, 1 inside, with a soft edge half a cell wide.
// Safe to call from several threads on one mask.
float sample_shape_mask(const ShapeMask& mask, float px, float py);

// sample_shape_mask at the points (xs[k], py) of one row after another, with the columns' cells and
// fractions worked out once and each row's once per row: the same float operations, so the same
// values. A point whose four neighbouring cells are all set (or all clear) is answered without
// the blend. Keeps a reference to `mask`; `xs` is copied.
class ShapeMaskRows {
 public:
  ShapeMaskRows(const ShapeMask& mask, std::span<const float> xs);
  // Coverage of (xs[k], py) into out[k] for every k; `out` holds xs.size() values.
  void sample(float py, std::span<float> out) const;

 private:
  struct Column {
    int64_t cell;  // i, the cell left of the point (0.5 cells back), or -1 outside the mask
    int64_t next;  // i + 1, or -1 outside the mask
    float frac;
  };
  const ShapeMask& mask_;
  std::vector<Column> columns_;
};

// The shape masks of one source page's panels, by panel index; absent: the panel is its rectangle.
using PanelMasks = std::vector<std::optional<ShapeMask>>;

}  // namespace qc
