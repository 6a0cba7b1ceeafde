// The decoding of picture files for textures: BMP, TGA, PNG and JPEG only,
// with the checks that make it safe for files from strangers. The decoder
// (stb_image, from the distribution's header) is compiled here, not taken
// from the shared library, so that nothing but these four formats is reached
// and the fuzzer and sanitizers see it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace quillo {

// True when the JPEG's Huffman tables (if `bytes` is a JPEG at all) each
// hold at most 256 codes: the decoder writes past its tables otherwise.
bool JpegHuffmanTablesFit(const std::uint8_t* bytes, std::size_t size);

// The width and height the picture's header announces; false when no
// decoder knows the header (or a JPEG's tables do not fit).
bool ImageHeaderSize(const std::uint8_t* bytes, std::size_t size, int& width, int& height);

// Decodes to RGBA (rows from the top) into `rgba`; false when the bytes are
// no picture the decoder can read. Callers check the header's size first.
bool DecodeImage(const std::uint8_t* bytes, std::size_t size, int& width, int& height, std::vector<std::uint8_t>& rgba);

}  // namespace quillo
