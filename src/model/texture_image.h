// A texture picture decoded from an image file (BMP, TGA, PNG or JPEG),
// kept as RGBA pixels until the drawing layer uploads it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "base/exceptions.h"
#include "model/texture_pyramid.h"

namespace quillo {

// A texture image could not be loaded.
class ETexture : public Exception {
 public:
  using Exception::Exception;
};

// The largest picture decoded: a side, and pixels in all (256 MiB of RGBA).
// A header that announces more is refused before anything is decoded.
struct TPictureLimits {
  int MaxSide = 16384;
  long long MaxPixels = 64LL << 20;
};

// Pixels decoded from a picture file: RGBA, rows from the top.
struct TDecodedPicture {
  int Width = 0, Height = 0;
  std::vector<std::uint8_t> Rgba;
};

// Decodes `size` bytes at `data` (BMP, TGA, PNG or JPEG). Raises ETexture
// "Could not open file: <name>" for bytes no decoder reads, and "Picture too
// large: ..." for a header that announces more than `limits`, before
// anything is decoded or allocated. Touches nothing else: it may run on any
// thread.
TDecodedPicture DecodePicture(const void* data, std::size_t size, const std::string& name,
                              const TPictureLimits& limits = {});
// The whole file's bytes; ETexture "Could not open file: <name>" when it
// cannot be read.
std::vector<std::uint8_t> ReadPictureFile(const std::string& fileName);

class TGLTextureImage {
 public:
  // Decodes the file (a path used only to open a file). On failure the
  // picture is left empty and the error of ReadPictureFile or DecodePicture
  // is raised.
  void LoadFromFile(const std::string& fileName, const TPictureLimits& limits = {});
  // Decodes an image held in memory, on the same terms.
  void LoadFromMemory(const void* data, std::size_t size, const std::string& name, const TPictureLimits& limits = {});
  // Takes a decoded picture, named `name`.
  void SetDecoded(TDecodedPicture picture, const std::string& name);
  // The same with the picture's mipmapped pyramid made already (as
  // BuildTexturePyramid(..., true) makes it for these pixels).
  void SetDecoded(TDecodedPicture picture, const std::string& name, std::vector<TTextureLevel> mipmapped);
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
  // The picture as a texture takes it (texture_pyramid.h), made once per
  // revision (and kind) and kept: the reader may make it on its thread.
  const std::vector<TTextureLevel>& Pyramid(bool mipmaps) const;

 private:
  std::vector<std::uint8_t> FPixels;
  int FWidth = 0;
  int FHeight = 0;
  std::string FFileName;
  std::uint32_t FRevision = 0;
  mutable std::vector<TTextureLevel> FPyramid;
  mutable std::uint32_t FPyramidRevision = 0;
  mutable bool FPyramidMipmaps = false, FPyramidMade = false;
};

}  // namespace quillo
