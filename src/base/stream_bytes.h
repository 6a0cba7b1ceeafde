// The whole of a stream from its current position, held once: bytes already
// in memory (a memory stream) are read where they are, anything else is read
// in large blocks (its size asked first where the stream can tell it). The
// stream is left at its end. A memory stream's bytes must outlive this.
#pragma once

#include <cstddef>
#include <istream>
#include <memory>
#include <string_view>

namespace quillo {

class TStreamBytes {
 public:
  explicit TStreamBytes(std::istream& stream);

  std::string_view Bytes() const { return {FBytes, FSize}; }

 private:
  std::unique_ptr<char[]> FOwned;  // the bytes when they had to be copied, not zero-filled first
  const char* FBytes = nullptr;    // FOwned, or a memory stream's bytes read in place
  std::size_t FSize = 0;
};

}  // namespace quillo
