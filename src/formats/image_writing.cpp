/*
 * Encodes RGBA pixels into a picture file, with the format chosen by the file name's extension
 * alone. WriteImage hands stb the output stream and WriteBytes as callback, so the encoded bytes
 * go to the stream of a TWholeFile. Commit is called last, once the encoder has reported success.
 */
#include "formats/image_writing.h"

#include <filesystem>
#include <ostream>

#include <stb/stb_image_write.h>

#include "base/ascii_text.h"
#include "base/exceptions.h"
#include "base/whole_file.h"

namespace quillo {

namespace {

enum class TImageKind { None, Png, Jpeg, Bmp, Tga };

// Only the last extension counts, in any case: "a.PNG" gives Png, while "a.png.txt" gives None.
TImageKind KindOf(const std::string& fileName) {
  const std::string extension = AsciiLower(std::filesystem::path(fileName).extension().string());
  if (extension == ".png") return TImageKind::Png;
  if (extension == ".jpg" || extension == ".jpeg") return TImageKind::Jpeg;
  if (extension == ".bmp") return TImageKind::Bmp;
  if (extension == ".tga") return TImageKind::Tga;
  return TImageKind::None;
}

// The encoder's output, into the stream.
void WriteBytes(void* stream, void* data, int size) {
  static_cast<std::ostream*>(stream)->write(static_cast<const char*>(data), size);
}

}  // namespace

bool IsImageFileName(const std::string& fileName) { return KindOf(fileName) != TImageKind::None; }

void WriteImage(const std::string& fileName, const std::vector<std::uint8_t>& rgba, int width, int height) {
  const TImageKind kind = KindOf(fileName);
  // Refused before the TWholeFile exists, so a wrong name touches no file.
  if (kind == TImageKind::None) throw Exception(fileName + ": not a .png, .jpg, .bmp or .tga file name");
  TWholeFile out(fileName);
  int encoded = 0;
  switch (kind) {
    case TImageKind::Png:
      // The last argument is the distance between rows in bytes: 4 per pixel, with no padding.
      encoded = stbi_write_png_to_func(WriteBytes, &out.Stream(), width, height, 4, rgba.data(), width * 4);
      break;
    case TImageKind::Jpeg:
      encoded = stbi_write_jpg_to_func(WriteBytes, &out.Stream(), width, height, 4, rgba.data(), 90);
      break;
    case TImageKind::Bmp:
      encoded = stbi_write_bmp_to_func(WriteBytes, &out.Stream(), width, height, 4, rgba.data());
      break;
    case TImageKind::Tga:
      encoded = stbi_write_tga_to_func(WriteBytes, &out.Stream(), width, height, 4, rgba.data());
      break;
    case TImageKind::None: break;
  }
  // The stb writers return 0 on failure; throwing here skips Commit.
  if (encoded == 0) throw Exception(fileName + ": the image could not be encoded");
  out.Commit();
}

}  // namespace quillo
