// png_diff A B X0 Y0 X1 Y1: prints how many pixels of the rectangle differ
// between two pictures of the same size.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <stb/stb_image.h>

int main(int argc, char** argv) {
  if (argc != 7) {
    std::fprintf(stderr, "usage: png_diff A B X0 Y0 X1 Y1\n");
    return 2;
  }
  int w1, h1, w2, h2, c;
  unsigned char* a = stbi_load(argv[1], &w1, &h1, &c, 3);
  unsigned char* b = stbi_load(argv[2], &w2, &h2, &c, 3);
  if (a == nullptr || b == nullptr || w1 != w2 || h1 != h2) {
    std::fprintf(stderr, "png_diff: cannot compare %s and %s\n", argv[1], argv[2]);
    return 2;
  }
  const int x0 = std::atoi(argv[3]), y0 = std::atoi(argv[4]), x1 = std::atoi(argv[5]), y1 = std::atoi(argv[6]);
  long count = 0;
  for (int y = y0; y < y1 && y < h1; ++y)
    for (int x = x0; x < x1 && x < w1; ++x)
      if (std::memcmp(a + (y * w1 + x) * 3, b + (y * w1 + x) * 3, 3) != 0) ++count;
  std::printf("%ld\n", count);
  stbi_image_free(a);
  stbi_image_free(b);
  return 0;
}
