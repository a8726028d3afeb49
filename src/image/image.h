// Decoded images and the operations every stage builds on.
//
// An Image keeps the pixel layout the file holds (grey, grey+alpha, RGB, RGBA; 8 bits a sample), so
// that a grey page stays one byte a pixel through crop and resize. Pixels are stored row by row,
// tightly packed, channels() bytes a pixel.
#pragma once

#include <cstddef>
#include <algorithm>
#include <cstdint>
#include <memory>
#include <type_traits>
#include <utility>
#include <vector>

#include "image/pixel_rect.h"

namespace qc {

// Growing the buffer leaves the new samples unset: every decoder and operation writes all of its
// output, and zero-filling first would cost a pass over memory for nothing. It otherwise behaves as
// a std::vector<uint8_t>, from which it can be made and with which it compares.
template <class T>
struct DefaultInitAllocator : std::allocator<T> {
  template <class U>
  struct rebind {
    using other = DefaultInitAllocator<U>;
  };
  DefaultInitAllocator() = default;
  template <class U>
  DefaultInitAllocator(const DefaultInitAllocator<U>&) noexcept {}
  template <class U>
  void construct(U* p) noexcept(std::is_nothrow_default_constructible_v<U>) {
    ::new (static_cast<void*>(p)) U;
  }
  template <class U, class... Args>
  void construct(U* p, Args&&... args) {
    ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
  }
};

class PixelBuffer : public std::vector<uint8_t, DefaultInitAllocator<uint8_t>> {
 public:
  using Base = std::vector<uint8_t, DefaultInitAllocator<uint8_t>>;
  using Base::Base;
  PixelBuffer() = default;
  PixelBuffer(const std::vector<uint8_t>& samples) : Base(samples.begin(), samples.end()) {}
  friend bool operator==(const PixelBuffer& a, const std::vector<uint8_t>& b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end());
  }
};

enum class PixelLayout : uint8_t { Grey = 1, GreyAlpha = 2, Rgb = 3, Rgba = 4 };

inline constexpr size_t channel_count(PixelLayout layout) { return static_cast<size_t>(layout); }

struct Image {
  uint32_t width = 0;
  uint32_t height = 0;
  PixelLayout layout = PixelLayout::Grey;
  PixelBuffer pixels;

  size_t channels() const { return channel_count(layout); }
  size_t stride() const { return size_t{width} * channels(); }
  const uint8_t* row(uint32_t y) const { return pixels.data() + size_t{y} * stride(); }
  uint8_t* row(uint32_t y) { return pixels.data() + size_t{y} * stride(); }
};

// A blank image of the given size and layout, every sample set to `fill`.
Image make_image(uint32_t width, uint32_t height, PixelLayout layout, uint8_t fill = 0);
// An image of the given size and layout whose samples are left unset, for a caller that writes
// every one of them.
Image unfilled_image(uint32_t width, uint32_t height, PixelLayout layout);

// 8-bit grey with Rec. 709 weights, in integers: grey = (6966 R + 23436 G + 2366 B + 16384) >> 15
// (the weights 0.2126, 0.7152, 0.0722 scaled to 2^15 and summing to it, rounded to nearest).
// A grey image is returned as a copy.
// Both conversions lay a pixel with alpha over white first, each sample v with alpha a becoming
// (v a + 255 (255 - a) + 127) / 255, so that a transparent background reads as paper.
Image to_grey(const Image& image);
// 8-bit RGB.
Image to_rgb(const Image& image);

// The part of the image inside `rect`, clamped to the image.
Image crop(const Image& image, PixelRect rect);

// Turns the image 90 degrees clockwise.
Image rotate_cw(const Image& image);

}  // namespace qc
