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

}  // namespace quillo
