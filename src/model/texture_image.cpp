#include "model/texture_image.h"

#include <fstream>
#include <iterator>
#include <vector>

#include "model/image_decoding.h"

namespace quillo {

namespace {

// The size of the picture its header announces, checked before anything is
// decoded or allocated: pictures come from files strangers made.
void CheckAnnouncedSize(bool known, int width, int height, const std::string& name) {
  if (!known) return;  // no header the decoder knows: decoding fails on its own
  if (width > TGLTextureImage::MaxSide || height > TGLTextureImage::MaxSide ||
      static_cast<long long>(width) * height > TGLTextureImage::MaxPixels)
    throw ETexture(Format("Picture too large: %s (%d x %d pixels; at most %d a side and %lld pixels)", name.c_str(),
                          width, height, TGLTextureImage::MaxSide, TGLTextureImage::MaxPixels));
}

}  // namespace

void TGLTextureImage::Clear() {
  FPixels.clear();
  FWidth = FHeight = 0;
  FFileName.clear();
  ++FRevision;
}

void TGLTextureImage::SetPixels(int width, int height, std::vector<std::uint8_t> rgba) {
  if (width <= 0 || height <= 0 ||
      rgba.size() != static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4)
    throw ETexture("A picture needs width * height * 4 bytes");
  FPixels = std::move(rgba);
  FWidth = width;
  FHeight = height;
  FFileName.clear();
  ++FRevision;
}

void TGLTextureImage::LoadFromFile(const std::string& fileName) {
  Clear();
  std::ifstream in(fileName, std::ios::binary);
  std::vector<char> bytes;
  if (in) bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  if (!in && !in.eof()) throw ETexture(Format("Could not open file: %s", fileName.c_str()));
  LoadFromMemory(bytes.data(), bytes.size(), fileName);
}

void TGLTextureImage::LoadFromMemory(const void* data, std::size_t size, const std::string& name) {
  Clear();
  const auto* bytes = static_cast<const std::uint8_t*>(data);
  int width = 0, height = 0;
  const bool known = ImageHeaderSize(bytes, size, width, height);  // before width and height are read
  CheckAnnouncedSize(known, width, height, name);
  std::vector<std::uint8_t> rgba;
  if (!DecodeImage(bytes, size, width, height, rgba)) throw ETexture(Format("Could not open file: %s", name.c_str()));
  FPixels = std::move(rgba);
  FWidth = width;
  FHeight = height;
  FFileName = name;
  ++FRevision;
}

}  // namespace quillo
