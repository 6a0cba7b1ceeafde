// An OpenGL context without a display (OSMesa), rendering into memory.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace quillo {

class TOffscreenContext {
 public:
  // Raises Exception when no context can be made.
  TOffscreenContext(int width, int height);
  ~TOffscreenContext();
  TOffscreenContext(const TOffscreenContext&) = delete;
  TOffscreenContext& operator=(const TOffscreenContext&) = delete;

  int Width() const { return FWidth; }
  int Height() const { return FHeight; }
  // RGBA pixels, rows from the top (after glFinish).
  const std::vector<std::uint8_t>& Pixels();

 private:
  void* FContext;
  int FWidth, FHeight;
  std::vector<std::uint8_t> FBuffer;
};

// Whether WriteImage writes a file of this name: its extension (any case) is
// .png, .jpg, .jpeg, .bmp or .tga.
bool IsImageFileName(const std::string& fileName);
// Writes RGBA pixels (rows from the top) in the format the file name's
// extension names (JPEG at quality 90 and without alpha). Raises Exception
// "FILE: reason" with the system's reason when the file cannot be made or
// written, and for a name IsImageFileName refuses.
void WriteImage(const std::string& fileName, const std::vector<std::uint8_t>& rgba, int width, int height);

}  // namespace quillo
