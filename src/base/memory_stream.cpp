/*
 * Makes a fixed range of bytes seekable and readable as a stream buffer. The get area spans the
 * whole range from construction on, and relative seeks are turned into absolute ones for seekpos.
 */
#include "base/memory_stream.h"

namespace quillo {

TMemoryStreamBuf::TMemoryStreamBuf(const void* data, std::size_t size) {
  char* begin = const_cast<char*>(static_cast<const char*>(data));  // only ever read
  setg(begin, begin, begin + size);
}

TMemoryStreamBuf::pos_type TMemoryStreamBuf::seekoff(off_type offset, std::ios::seekdir dir, std::ios::openmode which) {
  const char* base = dir == std::ios::beg ? eback() : dir == std::ios::cur ? gptr() : egptr();
  return seekpos(pos_type(base - eback() + offset), which);
}

TMemoryStreamBuf::pos_type TMemoryStreamBuf::seekpos(pos_type position, std::ios::openmode) {
  const off_type at = position;
  // The end itself is a valid position; a refused seek leaves the read position unchanged.
  if (at < 0 || at > egptr() - eback()) return pos_type(off_type(-1));
  setg(eback(), eback() + at, egptr());
  return position;
}

}  // namespace quillo
