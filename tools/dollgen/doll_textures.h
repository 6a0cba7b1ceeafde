// The doll's texture bitmaps and the logo, drawn in code.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace quillo::dollgen {

// An RGB picture, rows from the top.
struct TPicture {
  int Width = 0, Height = 0;
  std::vector<std::uint8_t> Rgb;
};

// Texture pictures by material index (see doll_mesh.h). A texture coordinate
// (u, v) maps to column u * width and to the row v * height counted from the
// bottom of the picture.
TPicture DrawTexture(int material);
TPicture DrawLogo();

// Writes a 24-bit uncompressed BMP; false when the file cannot be written.
bool WriteBmp(const std::string& fileName, const TPicture& picture);

}  // namespace quillo::dollgen
