#include "model/texture_image.h"

#include <cstdio>
#include <memory>

#include <stb/stb_image.h>

namespace quillo {

void TGLTextureImage::Clear() {
  FPixels.clear();
  FWidth = FHeight = 0;
  FFileName.clear();
  ++FRevision;
}

void TGLTextureImage::SetPixels(int width, int height, std::vector<std::uint8_t> rgba) {
  if (width <= 0 || height <= 0 || rgba.size() != static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4)
    throw ETexture("A picture needs width * height * 4 bytes");
  FPixels = std::move(rgba);
  FWidth = width;
  FHeight = height;
  FFileName.clear();
  ++FRevision;
}

void TGLTextureImage::LoadFromFile(const std::string& fileName) {
  Clear();
  int width = 0, height = 0, channels = 0;
  std::unique_ptr<stbi_uc, void (*)(void*)> pixels(stbi_load(fileName.c_str(), &width, &height, &channels, 4),
                                                   stbi_image_free);
  if (!pixels || width <= 0 || height <= 0) throw ETexture(Format("Could not open file: %s", fileName.c_str()));
  FPixels.assign(pixels.get(), pixels.get() + static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4);
  FWidth = width;
  FHeight = height;
  FFileName = fileName;
  ++FRevision;
}

void TGLTextureImage::LoadFromMemory(const void* data, std::size_t size, const std::string& name) {
  Clear();
  int width = 0, height = 0, channels = 0;
  std::unique_ptr<stbi_uc, void (*)(void*)> pixels(
      size > static_cast<std::size_t>(INT32_MAX)
          ? nullptr
          : stbi_load_from_memory(static_cast<const stbi_uc*>(data), static_cast<int>(size), &width, &height, &channels, 4),
      stbi_image_free);
  if (!pixels || width <= 0 || height <= 0) throw ETexture(Format("Could not open file: %s", name.c_str()));
  FPixels.assign(pixels.get(), pixels.get() + static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4);
  FWidth = width;
  FHeight = height;
  FFileName = name;
  ++FRevision;
}

}  // namespace quillo
