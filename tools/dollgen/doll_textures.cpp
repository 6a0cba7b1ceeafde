#include "doll_textures.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

#include <stb/stb_easy_font.h>
#include <stb/stb_image_write.h>

namespace quillo::dollgen {

namespace {

struct TColor {
  double r, g, b;
};

TColor Mix(TColor a, TColor b, double t) {
  t = std::clamp(t, 0.0, 1.0);
  return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t};
}

TColor Scale(TColor c, double f) { return {c.r * f, c.g * f, c.b * f}; }

// A repeatable pseudo-random value in [0, 1) for a pixel.
double Hash(int x, int y, int seed) {
  std::uint32_t h = static_cast<std::uint32_t>(x) * 374761393u + static_cast<std::uint32_t>(y) * 668265263u +
                    static_cast<std::uint32_t>(seed) * 2246822519u;
  h = (h ^ (h >> 13)) * 1274126177u;
  return static_cast<double>((h ^ (h >> 16)) & 0xFFFFFF) / 16777216.0;
}

// 0 outside, 1 inside an ellipse, with a soft edge of `soft` (in its radii).
double Ellipse(double u, double v, double cu, double cv, double ru, double rv, double soft = 0.15) {
  const double d = std::sqrt(((u - cu) / ru) * ((u - cu) / ru) + ((v - cv) / rv) * ((v - cv) / rv));
  return std::clamp((1 - d) / soft, 0.0, 1.0);
}

TPicture Paint(int size, int seed, TColor (*shade)(double u, double v, int x, int y, int seed)) {
  TPicture p{size, size, std::vector<std::uint8_t>(static_cast<std::size_t>(size * size * 3))};
  for (int y = 0; y < size; ++y)
    for (int x = 0; x < size; ++x) {
      const double u = (x + 0.5) / size, v = 1 - (y + 0.5) / size;
      const TColor c = shade(u, v, x, y, seed);
      std::uint8_t* px = &p.Rgb[static_cast<std::size_t>((y * size + x) * 3)];
      px[0] = static_cast<std::uint8_t>(std::clamp(std::lround(c.r), 0L, 255L));
      px[1] = static_cast<std::uint8_t>(std::clamp(std::lround(c.g), 0L, 255L));
      px[2] = static_cast<std::uint8_t>(std::clamp(std::lround(c.b), 0L, 255L));
    }
  return p;
}

// Body: a soft teal woven fabric with stitched seams.
TColor Fabric(double u, double v, int x, int y, int seed) {
  const TColor base{46, 118, 150};
  const double weave = 0.5 + 0.5 * std::sin(x * 1.6) * std::sin(y * 1.6);
  TColor c = Scale(base, 0.9 + 0.12 * weave + 0.06 * (Hash(x, y, seed) - 0.5));
  const double seam = std::fabs(std::fmod(u * 8 + 0.5, 1.0) - 0.5);  // eight seams around
  if (seam < 0.012) c = Scale(c, 0.72);
  if (seam > 0.02 && seam < 0.03 && std::fmod(v * 64, 1.0) < 0.5) c = Mix(c, {230, 210, 150}, 0.8);  // stitches
  return c;
}

// Head: skin with a face at the front (u = 0.75) and brown hair on top and behind.
TColor Face(double u, double v, int x, int y, int seed) {
  const TColor skin{238, 196, 164};
  TColor c = Scale(skin, 0.97 + 0.04 * Hash(x, y, seed));
  // Blush, brows and a smiling mouth, all around u = 0.75.
  for (double side : {-1.0, 1.0}) {
    c = Mix(c, {240, 150, 140}, 0.55 * Ellipse(u, v, 0.75 + 0.075 * side, 0.5, 0.035, 0.05, 0.8));
    const double brow = Ellipse(u, v, 0.75 + 0.055 * side, 0.66, 0.03, 0.008, 0.4);
    c = Mix(c, {90, 55, 30}, brow);
  }
  const double du = (u - 0.75) / 0.05;
  if (std::fabs(du) < 1) {
    const double mouthV = 0.4 - 0.035 * (1 - du * du);  // a smile
    if (std::fabs(v - mouthV) < 0.009) c = Mix(c, {180, 60, 60}, 1 - std::fabs(v - mouthV) / 0.009);
  }
  // Hair: a fringe over the forehead and everything behind the ears.
  const double front = std::fabs(u - 0.75);
  const double hairline = front < 0.2 ? 0.74 + 0.04 * std::cos(front * 40) : 0.3;
  if (v > hairline) {
    const TColor hair = Scale({96, 58, 32}, 0.85 + 0.3 * (0.5 + 0.5 * std::sin(u * 400 + 8 * Hash(x, 0, seed))));
    c = Mix(c, hair, (v - hairline) / 0.02);
  }
  return c;
}

// Hands: skin with knuckle creases across the fingers.
TColor Hands(double, double v, int x, int y, int seed) {
  TColor c = Scale({238, 196, 164}, 0.96 + 0.05 * Hash(x, y, seed));
  for (double crease : {0.62, 0.78})
    if (std::fabs(v - crease) < 0.006) c = Scale(c, 0.85);
  return c;
}

// Shoes: red leather, a dark sole, laces on top.
TColor Shoes(double u, double v, int x, int y, int seed) {
  TColor c = Scale({150, 38, 32}, 0.9 + 0.15 * Hash(x / 2, y / 2, seed));
  if (std::fabs(u - 0.5) > 0.36) c = {40, 30, 28};  // the sole faces down
  const double top = std::fabs(u - 0.0) < 0.08 || std::fabs(u - 1.0) < 0.08 ? 1.0 : 0.0;
  if (top > 0 && v > 0.35 && v < 0.7 && std::fabs(std::fmod(v * 20, 1.0) - 0.5) < 0.12) c = {245, 240, 230};
  return c;
}

// Eyes: white, a blue iris and a black pupil round the front pole (v = 1).
TColor Eyes(double, double v, int x, int y, int seed) {
  TColor c = Scale({248, 248, 244}, 0.97 + 0.03 * Hash(x, y, seed));
  if (v > 0.72) c = Mix({70, 120, 200}, {40, 80, 160}, (v - 0.72) / 0.2);
  if (v > 0.88) c = {12, 12, 16};
  return c;
}

}  // namespace

TPicture DrawTexture(int material) {
  switch (material) {
    case 0: return Paint(512, 6, Fabric);
    case 1: return Paint(512, 1, Face);
    case 2: return Paint(256, 2, Hands);
    case 3: return Paint(256, 3, Shoes);
    default: return Paint(256, 4, Eyes);
  }
}

TPicture DrawLogo() {
  TPicture p{378, 128, std::vector<std::uint8_t>(378 * 128 * 3, 0)};  // black: transparent on screen
  char text[] = "Quillo";
  std::vector<float> quads(6 * 270 * 4);
  unsigned char white[4] = {255, 255, 255, 255};
  const int count =
      stb_easy_font_print(0, 0, text, white, quads.data(), static_cast<int>(quads.size() * sizeof(float)));
  const double scale = 9.0;
  const double width = stb_easy_font_width(text) * scale;
  const double left = (p.Width - width) / 2, top = 22;
  const auto plot = [&](int x, int y, TColor c) {
    if (x < 0 || y < 0 || x >= p.Width || y >= p.Height) return;
    std::uint8_t* px = &p.Rgb[static_cast<std::size_t>((y * p.Width + x) * 3)];
    px[0] = static_cast<std::uint8_t>(c.r);
    px[1] = static_cast<std::uint8_t>(c.g);
    px[2] = static_cast<std::uint8_t>(c.b);
  };
  // Each quad is four vertices of x, y, z and a packed colour (16 bytes).
  for (int q = 0; q < count; ++q) {
    const float* v = &quads[static_cast<std::size_t>(q * 16)];
    const int x0 = static_cast<int>(left + v[0] * scale), y0 = static_cast<int>(top + v[1] * scale);
    const int x1 = static_cast<int>(left + v[8] * scale), y1 = static_cast<int>(top + v[9] * scale);
    for (int y = y0; y < y1; ++y)
      for (int x = x0; x < x1; ++x) plot(x, y, Mix({255, 214, 110}, {235, 120, 60}, (y - top) / 70.0));
  }
  // A rule over the word with a doll's round head at its left end: above the
  // letters, where the doll never stands in the view (its head is below them).
  for (int x = static_cast<int>(left); x < static_cast<int>(left + width); ++x)
    for (int y = 9; y < 12; ++y) plot(x, y, {120, 190, 220});
  for (int y = 2; y < 19; ++y)
    for (int x = static_cast<int>(left) - 24; x < static_cast<int>(left) - 6; ++x)
      if ((x - (left - 15)) * (x - (left - 15)) + (y - 10) * (y - 10) < 64) plot(x, y, {238, 196, 164});
  return p;
}

bool WriteBmp(const std::string& fileName, const TPicture& picture) {
  return stbi_write_bmp(fileName.c_str(), picture.Width, picture.Height, 3, picture.Rgb.data()) != 0;
}

}  // namespace quillo::dollgen
