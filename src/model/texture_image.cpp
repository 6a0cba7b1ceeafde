#include "model/texture_image.h"

#include <cstdio>
#include <memory>

#include <stb/stb_image.h>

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

void TGLTextureImage::TakeDecoded(unsigned char* pixels, int width, int height, const std::string& name) {
  const std::unique_ptr<stbi_uc, void (*)(void*)> owned(pixels, stbi_image_free);
  if (!owned || width <= 0 || height <= 0) throw ETexture(Format("Could not open file: %s", name.c_str()));
  FPixels.assign(owned.get(), owned.get() + static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4);
  FWidth = width;
  FHeight = height;
  FFileName = name;
  ++FRevision;
}

void TGLTextureImage::LoadFromFile(const std::string& fileName) {
  Clear();
  int width = 0, height = 0, channels = 0;
  const bool known = stbi_info(fileName.c_str(), &width, &height, &channels) != 0;
  CheckAnnouncedSize(known, width, height, fileName);
  unsigned char* const pixels = stbi_load(fileName.c_str(), &width, &height, &channels, 4);
  TakeDecoded(pixels, width, height, fileName);
}

void TGLTextureImage::LoadFromMemory(const void* data, std::size_t size, const std::string& name) {
  Clear();
  int width = 0, height = 0, channels = 0;
  unsigned char* pixels = nullptr;
  if (size <= static_cast<std::size_t>(INT32_MAX)) {
    const auto* bytes = static_cast<const stbi_uc*>(data);
    const int length = static_cast<int>(size);
    const bool known = stbi_info_from_memory(bytes, length, &width, &height, &channels) != 0;
    CheckAnnouncedSize(known, width, height, name);
    pixels = stbi_load_from_memory(bytes, length, &width, &height, &channels, 4);
  }
  TakeDecoded(pixels, width, height, name);
}

}  // namespace quillo
