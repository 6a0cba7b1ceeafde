#include "offscreen.h"

#include <GL/osmesa.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include <stb/stb_image_write.h>

#include "base/ascii_text.h"
#include "base/exceptions.h"

namespace quillo {

TOffscreenContext::TOffscreenContext(int width, int height)
    : FContext(OSMesaCreateContextExt(OSMESA_RGBA, 24, 0, 0, nullptr)),
      FWidth(width),
      FHeight(height),
      FBuffer(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4) {
  if (FContext == nullptr) throw Exception("Could not create an OSMesa context");
  if (!OSMesaMakeCurrent(static_cast<OSMesaContext>(FContext), FBuffer.data(), GL_UNSIGNED_BYTE, width, height)) {
    OSMesaDestroyContext(static_cast<OSMesaContext>(FContext));
    throw Exception("Could not make the OSMesa context current");
  }
  OSMesaPixelStore(OSMESA_Y_UP, 0);  // rows from the top
}

TOffscreenContext::~TOffscreenContext() { OSMesaDestroyContext(static_cast<OSMesaContext>(FContext)); }

const std::vector<std::uint8_t>& TOffscreenContext::Pixels() {
  glFinish();
  return FBuffer;
}

namespace {

enum class TImageKind { None, Png, Jpeg, Bmp, Tga };

TImageKind KindOf(const std::string& fileName) {
  const std::string extension = AsciiLower(std::filesystem::path(fileName).extension().string());
  if (extension == ".png") return TImageKind::Png;
  if (extension == ".jpg" || extension == ".jpeg") return TImageKind::Jpeg;
  if (extension == ".bmp") return TImageKind::Bmp;
  if (extension == ".tga") return TImageKind::Tga;
  return TImageKind::None;
}

// The encoder's output, into a file whose first error is kept.
struct TImageFile {
  std::FILE* File;
  int Error = 0;
  static void Write(void* context, void* data, int size) {
    auto* self = static_cast<TImageFile*>(context);
    if (self->Error == 0 &&
        std::fwrite(data, 1, static_cast<std::size_t>(size), self->File) != static_cast<std::size_t>(size))
      self->Error = errno != 0 ? errno : EIO;
  }
};

}  // namespace

bool IsImageFileName(const std::string& fileName) { return KindOf(fileName) != TImageKind::None; }

void WriteImage(const std::string& fileName, const std::vector<std::uint8_t>& rgba, int width, int height) {
  const TImageKind kind = KindOf(fileName);
  if (kind == TImageKind::None) throw Exception(fileName + ": not a .png, .jpg, .bmp or .tga file name");
  TImageFile out{std::fopen(fileName.c_str(), "wb")};
  if (out.File == nullptr) throw Exception(fileName + ": " + std::strerror(errno));
  int encoded = 0;
  switch (kind) {
    case TImageKind::Png:
      encoded = stbi_write_png_to_func(TImageFile::Write, &out, width, height, 4, rgba.data(), width * 4);
      break;
    case TImageKind::Jpeg:
      encoded = stbi_write_jpg_to_func(TImageFile::Write, &out, width, height, 4, rgba.data(), 90);
      break;
    case TImageKind::Bmp:
      encoded = stbi_write_bmp_to_func(TImageFile::Write, &out, width, height, 4, rgba.data());
      break;
    case TImageKind::Tga:
      encoded = stbi_write_tga_to_func(TImageFile::Write, &out, width, height, 4, rgba.data());
      break;
    case TImageKind::None: break;
  }
  if (std::fclose(out.File) != 0 && out.Error == 0) out.Error = errno;
  if (out.Error != 0) throw Exception(fileName + ": " + std::strerror(out.Error));
  if (encoded == 0) throw Exception(fileName + ": the image could not be encoded");
}

}  // namespace quillo
