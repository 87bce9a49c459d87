// The demo camera's picture: pre-rendered colour bars and a noisy ramp, a moving marker,
// and a clock and frame counter drawn with a tiny built-in digit font; compressed to JPEG
// with a comment segment carrying the moment the frame was made.
// Threads: one TTestPattern belongs to the frame producer thread.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace lumotra::democam {

class TTestPattern {
 public:
  // `noise` (0..255) is the amplitude of the texture in the lower half: more noise,
  // bigger frames.
  TTestPattern(int width, int height, int quality, int noise);
  ~TTestPattern();
  TTestPattern(const TTestPattern&) = delete;
  TTestPattern& operator=(const TTestPattern&) = delete;

  // Draws frame `counter` showing `clock` ("HH:MM:SS.mmm") and returns the JPEG with a
  // comment segment holding `comment`. Throws std::runtime_error when compression fails.
  std::string Render(uint64_t counter, const std::string& clock, const std::string& comment);

 private:
  void DrawText(const std::string& text, int x, int y, int scale);
  void RestoreColumn(int x);
  void DrawColumn(int x);

  const int width_, height_, quality_;
  std::vector<uint8_t> base_;   // the still pattern, RGB
  std::vector<uint8_t> frame_;  // what is compressed: base plus marker and text
  int marker_ = -1;
  void* compressor_ = nullptr;
  std::vector<uint8_t> jpeg_;
};

// `jpeg` with a COM segment (FF FE, big-endian length, text) after its start marker
// and its JFIF segment.
std::string WithComment(const std::string& jpeg, const std::string& text);

}  // namespace lumotra::democam
