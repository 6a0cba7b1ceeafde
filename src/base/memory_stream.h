// A read-only input stream over bytes that stay where they are (the
// program's built-in resources, text already in memory). Nothing is copied
// to make it, and readers that know it can read the bytes in place.
#pragma once

#include <cstddef>
#include <istream>
#include <streambuf>
#include <string_view>

namespace quillo {

class TMemoryStreamBuf : public std::streambuf {
 public:
  // The bytes must outlive the buffer; they are never written.
  TMemoryStreamBuf(const void* data, std::size_t size);

  // The bytes from the read position to the end.
  std::string_view Remaining() const { return {gptr(), static_cast<std::size_t>(egptr() - gptr())}; }
  // Moves the read position to the end (the caller has read the rest in place).
  void ConsumeAll() { setg(eback(), egptr(), egptr()); }

 protected:
  pos_type seekoff(off_type offset, std::ios::seekdir dir, std::ios::openmode which) override;
  pos_type seekpos(pos_type position, std::ios::openmode which) override;
};

class TMemoryStream : public std::istream {
 public:
  TMemoryStream(const void* data, std::size_t size) : std::istream(nullptr), FBuffer(data, size) { rdbuf(&FBuffer); }
  explicit TMemoryStream(std::string_view text) : TMemoryStream(text.data(), text.size()) {}

 private:
  TMemoryStreamBuf FBuffer;
};

}  // namespace quillo
