// Pictures written as files: PNG, JPEG, BMP or TGA by the file name's
// extension, each written whole (base/whole_file.h): a failure leaves the
// file that was there.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace quillo {

// Whether WriteImage writes a file of this name: its extension (any case) is
// .png, .jpg, .jpeg, .bmp or .tga.
bool IsImageFileName(const std::string& fileName);
// Writes RGBA pixels (rows from the top) in the format the file name's
// extension names (JPEG at quality 90 and without alpha). Raises Exception
// "FILE: reason" with the system's reason when the file cannot be made or
// written (the old file kept), and for a name IsImageFileName refuses.
void WriteImage(const std::string& fileName, const std::vector<std::uint8_t>& rgba, int width, int height);

}  // namespace quillo
