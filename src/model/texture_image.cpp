/*
 * Decodes picture bytes from a file or from memory into RGBA pixels and keeps them with the
 * texture levels made from them. Both load paths empty the picture, then decode, then hand over to
 * SetDecoded, so an exception on the way leaves it empty. Changes of the pixels raise FRevision,
 * and Pyramid compares that count with the one its kept levels were made at to tell whether they
 * still hold.
 */
#include "model/texture_image.h"

#include <fstream>
#include <iterator>
#include <vector>

#include "model/image_decoding.h"

namespace quillo {

namespace {

// The size of the picture its header announces, checked before anything is
// decoded or allocated: pictures come from files strangers made.
void CheckAnnouncedSize(bool known, int width, int height, const std::string& name, const TPictureLimits& limits) {
  if (!known) return;  // no header the decoder knows: decoding fails on its own
  // The product is taken in 64 bits, as two int sides could overflow. With the default limits 8192
  // x 8192 is exactly 64 << 20 pixels and passes, while 16384 x 16384 passes the side test and
  // fails this one.
  if (width > limits.MaxSide || height > limits.MaxSide || static_cast<long long>(width) * height > limits.MaxPixels)
    throw ETexture(Format("Picture too large: %s (%d x %d pixels; at most %d a side and %lld pixels)", name.c_str(),
                          width, height, limits.MaxSide, limits.MaxPixels));
}

}  // namespace

TDecodedPicture DecodePicture(const void* data, std::size_t size, const std::string& name,
                              const TPictureLimits& limits) {
  const auto* bytes = static_cast<const std::uint8_t*>(data);
  TDecodedPicture picture;
  const bool known = ImageHeaderSize(bytes, size, picture.Width, picture.Height);  // before anything is decoded
  CheckAnnouncedSize(known, picture.Width, picture.Height, name, limits);
  if (!DecodeImage(bytes, size, picture.Width, picture.Height, picture.Rgba))
    throw ETexture(Format("Could not open file: %s", name.c_str()));
  return picture;
}

std::vector<std::uint8_t> ReadPictureFile(const std::string& fileName) {
  std::ifstream in(fileName, std::ios::binary | std::ios::ate);
  // The stream was opened at its end, so tellg gives the file's size; a file that did not open and
  // a failed tellg both come out as -1.
  const std::streamoff size = in ? static_cast<std::streamoff>(in.tellg()) : -1;
  if (size < 0) throw ETexture(Format("Could not open file: %s", fileName.c_str()));
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size));  // read in one go
  in.seekg(0);
  if (!in.read(reinterpret_cast<char*>(bytes.data()), size))
    throw ETexture(Format("Could not open file: %s", fileName.c_str()));
  return bytes;
}

const std::vector<TTextureLevel>& TGLTextureImage::Pyramid(bool mipmaps) const {
  // FPyramidMade is needed besides the revision: on a new object both revisions are 0 and both
  // mipmap flags can be false, which would pass for a match with nothing built.
  if (!FPyramidMade || FPyramidRevision != FRevision || FPyramidMipmaps != mipmaps) {
    FPyramid = BuildTexturePyramid(FPixels, FWidth, FHeight, mipmaps);
    FPyramidRevision = FRevision;
    FPyramidMipmaps = mipmaps;
    FPyramidMade = true;
  }
  return FPyramid;
}

void TGLTextureImage::Clear() {
  FPixels.clear();
  FWidth = FHeight = 0;
  FFileName.clear();
  ++FRevision;
}

void TGLTextureImage::SetPixels(int width, int height, std::vector<std::uint8_t> rgba) {
  // Tested before any member changes, so a refused call keeps the former picture; 2 x 2 pixels
  // need exactly 16 bytes.
  if (width <= 0 || height <= 0 ||
      rgba.size() != static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4)
    throw ETexture("A picture needs width * height * 4 bytes");
  FPixels = std::move(rgba);
  FWidth = width;
  FHeight = height;
  FFileName.clear();
  ++FRevision;
}

void TGLTextureImage::LoadFromFile(const std::string& fileName, const TPictureLimits& limits) {
  Clear();
  const std::vector<std::uint8_t> bytes = ReadPictureFile(fileName);
  SetDecoded(DecodePicture(bytes.data(), bytes.size(), fileName, limits), fileName);
}

void TGLTextureImage::LoadFromMemory(const void* data, std::size_t size, const std::string& name,
                                     const TPictureLimits& limits) {
  Clear();
  SetDecoded(DecodePicture(data, size, name, limits), name);
}

void TGLTextureImage::SetDecoded(TDecodedPicture picture, const std::string& name) {
  FPixels = std::move(picture.Rgba);
  FWidth = picture.Width;
  FHeight = picture.Height;
  FFileName = name;
  ++FRevision;
}

void TGLTextureImage::SetDecoded(TDecodedPicture picture, const std::string& name,
                                 std::vector<TTextureLevel> mipmapped) {
  SetDecoded(std::move(picture), name);
  FPyramid = std::move(mipmapped);
  // Must follow the call above, which raises FRevision; a number taken earlier would be out of
  // date and Pyramid would build the levels again.
  FPyramidRevision = FRevision;
  FPyramidMipmaps = true;
  FPyramidMade = true;
}

}  // namespace quillo
