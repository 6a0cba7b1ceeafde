// png_diff A B X0 Y0 X1 Y1: prints how many pixels of the rectangle differ
// between two pictures of the same size.
// png_diff A B rows: prints "TOP BOTTOM" (first and last row, 0 at the top)
// where any pixel differs, or "none".
// png_diff A size: prints "WIDTH HEIGHT" of A.
// png_diff A B colours R,G,B [R,G,B ...]: of the pixels of B that differ from
// A (a figure over an empty scene), prints "PIXELS MATCHING WHITE SPREAD":
// how many; the per cent whose hue and saturation are those of one of the
// colours given (0..1, each channel's share of the sum within 0.05: light
// that only brightens or darkens keeps them); the per cent pure white; and
// the 98th percentile of brightness over the 2nd, in per cent (flat: 100).
// png_diff A B linear-colours R,G,B [R,G,B ...]: the same for colours given in
// linear light (as glTF states them), each shown converted to sRGB.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <stb/stb_image.h>

int main(int argc, char** argv) {
  int w1, h1, w2, h2, c;
  if (argc == 3 && std::strcmp(argv[2], "size") == 0) {
    if (stbi_info(argv[1], &w1, &h1, &c) == 0) return 2;
    std::printf("%d %d\n", w1, h1);
    return 0;
  }
  const bool rows = argc == 4 && std::strcmp(argv[3], "rows") == 0;
  const bool linear = argc >= 5 && std::strcmp(argv[3], "linear-colours") == 0;
  const bool colours = linear || (argc >= 5 && std::strcmp(argv[3], "colours") == 0);
  if (argc != 7 && !rows && !colours) {
    std::fprintf(stderr,
                 "usage: png_diff A B X0 Y0 X1 Y1 | png_diff A B rows | png_diff A B [linear-]colours R,G,B... | "
                 "png_diff A size\n");
    return 2;
  }
  unsigned char* a = stbi_load(argv[1], &w1, &h1, &c, 3);
  unsigned char* b = stbi_load(argv[2], &w2, &h2, &c, 3);
  if (a == nullptr || b == nullptr || w1 != w2 || h1 != h2) {
    std::fprintf(stderr, "png_diff: cannot compare %s and %s\n", argv[1], argv[2]);
    return 2;
  }
  const auto differs = [&](int x, int y) { return std::memcmp(a + (y * w1 + x) * 3, b + (y * w1 + x) * 3, 3) != 0; };
  if (colours) {
    std::vector<std::array<double, 3>> shares;  // each colour's channels over their sum
    for (int i = 4; i < argc; ++i) {
      double red, green, blue;
      if (std::sscanf(argv[i], "%lf,%lf,%lf", &red, &green, &blue) != 3 || !(red + green + blue > 0)) {
        std::fprintf(stderr, "png_diff: '%s' is not R,G,B\n", argv[i]);
        return 2;
      }
      if (linear) {
        for (double* v : {&red, &green, &blue})
          *v = *v <= 0.0031308 ? 12.92 * *v : 1.055 * std::pow(*v, 1 / 2.4) - 0.055;
      }
      const double sum = red + green + blue;
      shares.push_back({red / sum, green / sum, blue / sum});
    }
    long pixels = 0, matching = 0, white = 0;
    std::vector<int> brightness;
    for (int i = 0; i < w1 * h1; ++i) {
      if (std::memcmp(a + i * 3, b + i * 3, 3) == 0) continue;
      const unsigned char* p = b + i * 3;
      ++pixels;
      const int sum = p[0] + p[1] + p[2];
      brightness.push_back(sum);
      if (p[0] == 255 && p[1] == 255 && p[2] == 255) ++white;
      for (const auto& share : shares) {
        // Near black the shares mean little: a dark pixel matches a dark colour.
        const bool dark = sum < 30;
        bool near = true;
        for (int k = 0; k < 3 && !dark; ++k) near = near && std::fabs(p[k] / static_cast<double>(sum) - share[k]) < 0.05;
        if (near) {
          ++matching;
          break;
        }
      }
    }
    std::sort(brightness.begin(), brightness.end());
    const auto at = [&](double q) { return brightness.empty() ? 0 : brightness[static_cast<std::size_t>(q * (brightness.size() - 1))]; };
    std::printf("%ld %ld %ld %ld\n", pixels, pixels > 0 ? 100 * matching / pixels : 0, pixels > 0 ? 100 * white / pixels : 0,
                at(0.02) > 0 ? 100L * at(0.98) / at(0.02) : 0L);
  } else if (rows) {
    int top = -1, bottom = -1;
    for (int y = 0; y < h1; ++y)
      for (int x = 0; x < w1; ++x)
        if (differs(x, y)) {
          if (top < 0) top = y;
          bottom = y;
          break;
        }
    if (top < 0)
      std::printf("none\n");
    else
      std::printf("%d %d\n", top, bottom);
  } else {
    const int x0 = std::atoi(argv[3]), y0 = std::atoi(argv[4]), x1 = std::atoi(argv[5]), y1 = std::atoi(argv[6]);
    long count = 0;
    for (int y = y0; y < y1 && y < h1; ++y)
      for (int x = x0; x < x1 && x < w1; ++x)
        if (differs(x, y)) ++count;
    std::printf("%ld\n", count);
  }
  stbi_image_free(a);
  stbi_image_free(b);
  return 0;
}
