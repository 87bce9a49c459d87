// Draws the small model pictures of the seed data (a stylised camera on a
// coloured ground, one colour per camera family) and writes them as JPEG.
// Build and run by hand when a picture changes:
//   g++ -O2 -std=c++20 make_photos.cpp -lturbojpeg -o /tmp/make_photos && /tmp/make_photos .
#include <turbojpeg.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

namespace {

constexpr int kW = 96, kH = 72;

struct Rgb { unsigned char r, g, b; };

struct Model {
  const char* name;
  Rgb ground;
  bool dome;  // dome-shaped PTZ body instead of a box
};

// Pixels outside the picture are dropped. The buffer must hold kW * kH * 3 bytes, rows from the
// top without padding, in the R, G, B order that main names to the encoder.
void Put(std::vector<unsigned char>& img, int x, int y, Rgb c) {
  if (x < 0 || y < 0 || x >= kW || y >= kH) return;
  unsigned char* p = &img[(y * kW + x) * 3];
  p[0] = c.r; p[1] = c.g; p[2] = c.b;
}

void Draw(const Model& m, std::vector<unsigned char>& img) {
  const Rgb body{225, 225, 230}, dark{40, 40, 50}, glass{70, 110, 160};
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) {
      // Integer division takes the shade from 0 in the top row to 39 in the bottom one (71 * 40 /
      // 72).
      int shade = y * 40 / kH;
      // Without the clamp, a channel below its shade would wrap in the cast: 10 - 39 would come
      // out as 227, a bright speck.
      Put(img, x, y, Rgb{(unsigned char)std::max(0, m.ground.r - shade),
                         (unsigned char)std::max(0, m.ground.g - shade),
                         (unsigned char)std::max(0, m.ground.b - shade)});
    }
  if (m.dome) {
    for (int y = 20; y < 56; ++y)
      for (int x = 24; x < 72; ++x) {
        // Half an ellipse centred on (48, 24), 24 wide and 30 high to each side; straight down it
        // ends at y = 54, where dy is exactly 1.
        double dx = (x - 48) / 24.0, dy = (y - 24) / 30.0;
        if (y < 26) { Put(img, x, y, dark); continue; }
        if (dx * dx + dy * dy <= 1.0) Put(img, x, y, body);
      }
    for (int y = 34; y < 48; ++y)
      for (int x = 41; x < 56; ++x)
        if ((x - 48) * (x - 48) + (y - 41) * (y - 41) <= 36) Put(img, x, y, glass);
  } else {
    // The parts share their half-open bounds, so they meet without gap or overlap: the body stops
    // at x = 65, the next part starts at 66.
    for (int y = 24; y < 46; ++y)
      for (int x = 18; x < 66; ++x) Put(img, x, y, body);
    for (int y = 28; y < 42; ++y)
      for (int x = 66; x < 76; ++x) Put(img, x, y, dark);
    for (int y = 30; y < 40; ++y)
      for (int x = 76; x < 80; ++x) Put(img, x, y, glass);
    for (int y = 46; y < 60; ++y)
      for (int x = 38; x < 44; ++x) Put(img, x, y, dark);
    for (int y = 60; y < 64; ++y)
      for (int x = 28; x < 56; ++x) Put(img, x, y, dark);
  }
}

}  // namespace

int main(int argc, char** argv) {
  std::string dir = argc > 1 ? argv[1] : ".";
  const Model models[] = {
      {"generic", {120, 160, 120}, false}, {"axis_fixed", {230, 190, 60}, false},
      {"axis_ptz", {230, 190, 60}, true},  {"foscam", {90, 140, 210}, false},
      {"panasonic", {70, 90, 170}, true},  {"vivotek", {200, 90, 90}, true},
      {"dlink", {80, 170, 190}, false},    {"trendnet", {160, 110, 190}, false},
      {"mobotix", {150, 150, 150}, false}, {"demo", {110, 190, 140}, true},
  };
  tjhandle tj = tjInitCompress();
  for (const Model& m : models) {
    std::vector<unsigned char> img(kW * kH * 3);
    Draw(m, img);
    // Null makes TurboJPEG allocate the output itself, so it has to be released with tjFree.
    unsigned char* jpeg = nullptr;
    unsigned long size = 0;
    if (tjCompress2(tj, img.data(), kW, 0, kH, TJPF_RGB, &jpeg, &size, TJSAMP_420, 80, 0) != 0) {
      std::fprintf(stderr, "%s: %s\n", m.name, tjGetErrorStr2(tj));
      return 1;
    }
    std::string path = dir + "/" + m.name + ".jpg";
    FILE* f = std::fopen(path.c_str(), "wb");
    // fclose counts as well: buffered bytes may be written only then, and a full disk shows up
    // there.
    if (!f || std::fwrite(jpeg, 1, size, f) != size || std::fclose(f) != 0) return 1;
    tjFree(jpeg);
  }
  tjDestroy(tj);
  return 0;
}
