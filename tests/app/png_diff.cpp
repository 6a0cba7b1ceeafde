// png_diff A B X0 Y0 X1 Y1: prints how many pixels of the rectangle differ
// between two pictures of the same size.
// png_diff A B rows: prints "TOP BOTTOM" (first and last row, 0 at the top)
// where any pixel differs, or "none".
// png_diff A size: prints "WIDTH HEIGHT" of A.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <stb/stb_image.h>

int main(int argc, char** argv) {
  int w1, h1, w2, h2, c;
  if (argc == 3 && std::strcmp(argv[2], "size") == 0) {
    if (stbi_info(argv[1], &w1, &h1, &c) == 0) return 2;
    std::printf("%d %d\n", w1, h1);
    return 0;
  }
  const bool rows = argc == 4 && std::strcmp(argv[3], "rows") == 0;
  if (argc != 7 && !rows) {
    std::fprintf(stderr, "usage: png_diff A B X0 Y0 X1 Y1 | png_diff A B rows | png_diff A size\n");
    return 2;
  }
  unsigned char* a = stbi_load(argv[1], &w1, &h1, &c, 3);
  unsigned char* b = stbi_load(argv[2], &w2, &h2, &c, 3);
  if (a == nullptr || b == nullptr || w1 != w2 || h1 != h2) {
    std::fprintf(stderr, "png_diff: cannot compare %s and %s\n", argv[1], argv[2]);
    return 2;
  }
  const auto differs = [&](int x, int y) { return std::memcmp(a + (y * w1 + x) * 3, b + (y * w1 + x) * 3, 3) != 0; };
  if (rows) {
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
