// Building glTF text in tests: bytes as data: URIs.
#pragma once

#include <cstddef>
#include <string>

namespace quillo::testing {

// `size` bytes as a data: URI of type application/octet-stream.
inline std::string DataUri(const void* data, std::size_t size) {
  static const char kBase64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  const auto* bytes = static_cast<const unsigned char*>(data);
  std::string encoded = "data:application/octet-stream;base64,";
  for (std::size_t i = 0; i < size; i += 3) {
    const unsigned v = bytes[i] << 16 | (i + 1 < size ? bytes[i + 1] << 8 : 0) | (i + 2 < size ? bytes[i + 2] : 0);
    encoded += kBase64[v >> 18 & 63];
    encoded += kBase64[v >> 12 & 63];
    encoded += i + 1 < size ? kBase64[v >> 6 & 63] : '=';
    encoded += i + 2 < size ? kBase64[v & 63] : '=';
  }
  return encoded;
}

}  // namespace quillo::testing
