/*
 * Draws a test picture and compresses it to JPEG with a text comment inserted. The constructor
 * paints colour bars and a noisy grey ramp once into base_; Render works on the copy frame_,
 * erasing the previous marker column from base_, then drawing the new marker, the clock and the
 * counter. Marker position and buffers are kept between calls, so calls to Render on one object
 * must not overlap.
 */
#include "democam/test_pattern.h"

#include <turbojpeg.h>

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace lumotra::democam {

namespace {

// 5x7 glyphs, one byte per row, bit 4 the leftmost pixel.
struct Glyph {
  char c;
  uint8_t rows[7];
};
// The blank must stay at index 13, where GlyphRows falls back for characters not in the table.
constexpr Glyph kFont[] = {
    {'0', {0x0E, 0x11, 0x13, 0x15, 0x19, 0x11, 0x0E}}, {'1', {0x04, 0x0C, 0x04, 0x04, 0x04, 0x04, 0x0E}},
    {'2', {0x0E, 0x11, 0x01, 0x02, 0x04, 0x08, 0x1F}}, {'3', {0x1F, 0x02, 0x04, 0x02, 0x01, 0x11, 0x0E}},
    {'4', {0x02, 0x06, 0x0A, 0x12, 0x1F, 0x02, 0x02}}, {'5', {0x1F, 0x10, 0x1E, 0x01, 0x01, 0x11, 0x0E}},
    {'6', {0x06, 0x08, 0x10, 0x1E, 0x11, 0x11, 0x0E}}, {'7', {0x1F, 0x01, 0x02, 0x04, 0x08, 0x08, 0x08}},
    {'8', {0x0E, 0x11, 0x11, 0x0E, 0x11, 0x11, 0x0E}}, {'9', {0x0E, 0x11, 0x11, 0x0F, 0x01, 0x02, 0x0C}},
    {':', {0x00, 0x0C, 0x0C, 0x00, 0x0C, 0x0C, 0x00}}, {'.', {0x00, 0x00, 0x00, 0x00, 0x00, 0x0C, 0x0C}},
    {'#', {0x0A, 0x0A, 0x1F, 0x0A, 0x1F, 0x0A, 0x0A}}, {' ', {0, 0, 0, 0, 0, 0, 0}},
};

const uint8_t* GlyphRows(char c) {
  for (const Glyph& g : kFont)
    if (g.c == c) return g.rows;
  return kFont[13].rows;  // blank
}

}  // namespace

TTestPattern::TTestPattern(int width, int height, int quality, int noise)
    : width_(width), height_(height), quality_(quality) {
  base_.resize(static_cast<size_t>(width) * height * 3);
  static const uint8_t kBars[8][3] = {{235, 235, 235}, {235, 235, 16}, {16, 235, 235}, {16, 235, 16},
                                      {235, 16, 235},  {235, 16, 16},  {16, 16, 235},  {16, 16, 16}};
  uint32_t seed = 12345;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      uint8_t* p = &base_[(static_cast<size_t>(y) * width + x) * 3];
      if (y < height / 2) {
        std::memcpy(p, kBars[x * 8 / width], 3);
      } else {
        seed = seed * 1664525u + 1013904223u;
        const int ramp = x * 255 / std::max(1, width - 1);
        // With noise 24 the top byte of the seed is reduced to 0..24 and shifted to -12..12.
        const int n = noise ? static_cast<int>(seed >> 24) % (noise + 1) - noise / 2 : 0;
        const uint8_t v = static_cast<uint8_t>(std::clamp(ramp + n, 0, 255));
        p[0] = p[1] = p[2] = v;
      }
    }
  }
  frame_ = base_;
  compressor_ = tjInitCompress();
  if (!compressor_) throw std::runtime_error("cannot start the JPEG compressor");
  // Worst-case size for these dimensions, which TJFLAG_NOREALLOC in Render relies on.
  jpeg_.resize(tjBufSize(width, height, TJSAMP_420));
}

TTestPattern::~TTestPattern() {
  if (compressor_) tjDestroy(compressor_);
}

void TTestPattern::RestoreColumn(int x) {
  for (int y = 0; y < height_; ++y) {
    const size_t at = (static_cast<size_t>(y) * width_ + x) * 3;
    std::memcpy(&frame_[at], &base_[at], 3);
  }
}

void TTestPattern::DrawColumn(int x) {
  for (int y = 0; y < height_; ++y) {
    const size_t at = (static_cast<size_t>(y) * width_ + x) * 3;
    frame_[at] = 255, frame_[at + 1] = 64, frame_[at + 2] = 0;
  }
}

// White glyphs on a black box, `scale` pixels per font pixel; clipped to the picture.
void TTestPattern::DrawText(const std::string& text, int x0, int y0, int scale) {
  // A character takes 6 font pixels, 5 of glyph and 1 of gap, after one margin column; the 9 rows
  // are 7 of glyph and two margins. Twelve characters at scale 6 give 12 * 36 + 6 = 438 by 54.
  const int box_w = static_cast<int>(text.size()) * 6 * scale + scale, box_h = 9 * scale;
  for (int y = std::max(0, y0); y < std::min(height_, y0 + box_h); ++y) {
    for (int x = std::max(0, x0); x < std::min(width_, x0 + box_w); ++x) {
      const int fx = (x - x0 - scale) / scale, fy = (y - y0 - scale) / scale;
      bool on = false;
      // Division rounds towards zero, so margin pixels would also map to 0: at scale 6, x - x0 = 2
      // gives (2 - 6) / 6 = 0. The comparisons keep them black.
      if (x - x0 >= scale && y - y0 >= scale && fy < 7) {
        const int ch = fx / 6, col = fx % 6;
        if (ch < static_cast<int>(text.size()) && col < 5) on = GlyphRows(text[ch])[fy] & (0x10 >> col);
      }
      uint8_t* p = &frame_[(static_cast<size_t>(y) * width_ + x) * 3];
      p[0] = p[1] = p[2] = on ? 255 : 0;
    }
  }
}

std::string TTestPattern::Render(uint64_t counter, const std::string& clock, const std::string& comment) {
  // Must come before the new marker, or old columns would stay as a trail. A negative marker_
  // means none is drawn yet.
  if (marker_ >= 0) RestoreColumn(marker_);
  marker_ = static_cast<int>((counter * 4) % width_);
  DrawColumn(marker_);
  const int scale = std::max(1, height_ / 80);
  // Text boxes are not restored from base_ but redrawn whole over the marker, so a text shorter
  // than the last one would leave old pixels beside it.
  DrawText(clock, scale * 2, scale * 2, scale);
  DrawText("#" + std::to_string(counter), scale * 2, scale * 12, scale);

  unsigned char* out = jpeg_.data();
  unsigned long size = jpeg_.size();
  if (tjCompress2(compressor_, frame_.data(), width_, 0, height_, TJPF_RGB, &out, &size, TJSAMP_420,
                  quality_, TJFLAG_NOREALLOC | TJFLAG_FASTDCT) != 0)
    throw std::runtime_error(tjGetErrorStr2(compressor_));
  return WithComment(std::string(reinterpret_cast<char*>(out), size), comment);
}

std::string WithComment(const std::string& jpeg, const std::string& text) {
  // After the JFIF APP0 segment when there is one: readers expect APP0 right after SOI.
  size_t at = 2;
  // The length at bytes 4 and 5 counts itself but not the marker: 16 puts the insertion point at 4
  // + 16 = 20. min keeps it inside a cut file.
  if (jpeg.size() >= 6 && uint8_t(jpeg[2]) == 0xFF && uint8_t(jpeg[3]) == 0xE0)
    at = std::min(jpeg.size(), 4 + (size_t(uint8_t(jpeg[4])) << 8 | uint8_t(jpeg[5])));
  // The field has 16 bits and counts its own two bytes, so text is cut at 65533. A 100-byte text
  // gives 102, written high byte first as 00 66.
  const size_t length = std::min<size_t>(text.size(), 65533) + 2;
  std::string out = jpeg.substr(0, at);
  out += '\xFF';
  out += '\xFE';
  out += static_cast<char>(length >> 8);
  out += static_cast<char>(length & 0xFF);
  out.append(text, 0, length - 2);
  out.append(jpeg, at, std::string::npos);
  return out;
}

}  // namespace lumotra::democam
