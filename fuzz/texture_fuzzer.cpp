// libFuzzer target: arbitrary bytes through the texture decoder, as a model's
// picture file would reach it (BMP, TGA, PNG, JPEG and whatever else the
// decoder recognises), with the size limits checked first.
#include <cstddef>
#include <cstdint>

#include "model/texture_image.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  quillo::TGLTextureImage image;
  try {
    image.LoadFromMemory(data, size, "fuzz");
  } catch (const quillo::ETexture&) {
    // A picture that cannot be read, or one too large: refused with a message.
  }
  return 0;
}
