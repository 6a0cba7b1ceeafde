// A texture picture decoded from an image file (BMP, TGA, PNG or JPEG),
// kept as RGBA pixels until the drawing layer uploads it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "base/exceptions.h"

namespace quillo {

// A texture image could not be loaded.
class ETexture : public Exception {
 public:
  using Exception::Exception;
};

class TGLTextureImage {
 public:
  // The largest picture decoded: a side, and pixels in all (256 MiB of RGBA).
  static constexpr int MaxSide = 16384;
  static constexpr long long MaxPixels = 64LL << 20;

  // Decodes the file (a path used only to open a file). On failure the
  // picture is left empty and ETexture "Could not open file: <name>" is raised;
  // a picture whose header announces more than MaxSide a side or MaxPixels
  // raises ETexture "Picture too large: ..." before anything is decoded.
  void LoadFromFile(const std::string& fileName);
  // Decodes an image held in memory, on the same terms.
  void LoadFromMemory(const void* data, std::size_t size, const std::string& name);
  void Clear();
  // Takes RGBA pixels (rows from the top) drawn by the program.
  void SetPixels(int width, int height, std::vector<std::uint8_t> rgba);

  bool Empty() const { return FPixels.empty(); }
  int Width() const { return FWidth; }
  int Height() const { return FHeight; }
  // Rows from the top, four bytes (R, G, B, A) per pixel.
  const std::vector<std::uint8_t>& Pixels() const { return FPixels; }
  const std::string& FileName() const { return FFileName; }
  // Counts every change of the picture, so that an uploaded copy knows it is stale.
  std::uint32_t Revision() const { return FRevision; }

 private:
  std::vector<std::uint8_t> FPixels;
  int FWidth = 0;
  int FHeight = 0;
  std::string FFileName;
  std::uint32_t FRevision = 0;
};

}  // namespace quillo
