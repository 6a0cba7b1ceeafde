#include "base/stream_bytes.h"

#include <algorithm>
#include <cstring>

#include "base/memory_stream.h"

namespace quillo {

TStreamBytes::TStreamBytes(std::istream& stream) {
  std::streambuf* buffer = stream.rdbuf();
  if (auto* memory = dynamic_cast<TMemoryStreamBuf*>(buffer)) {
    // Bytes already in memory are read where they are: nothing is copied or touched twice.
    const std::string_view bytes = memory->Remaining();
    FBytes = bytes.data();
    FSize = bytes.size();
    memory->ConsumeAll();
  } else if (buffer != nullptr) {
    // Read in large blocks straight into place; the size, when the stream
    // can tell it, saves the regrowing.
    const std::streamoff here = buffer->pubseekoff(0, std::ios::cur, std::ios::in);
    std::streamoff end = -1;
    if (here >= 0) {
      end = buffer->pubseekoff(0, std::ios::end, std::ios::in);
      buffer->pubseekpos(here, std::ios::in);
    }
    std::size_t capacity = end > here ? static_cast<std::size_t>(end - here) + 1 : 65536;
    FOwned.reset(new char[capacity]);
    for (;;) {
      const std::streamsize got = buffer->sgetn(FOwned.get() + FSize, static_cast<std::streamsize>(capacity - FSize));
      FSize += static_cast<std::size_t>(std::max<std::streamsize>(got, 0));
      if (FSize < capacity) break;
      std::unique_ptr<char[]> larger(new char[2 * capacity]);
      std::memcpy(larger.get(), FOwned.get(), FSize);
      FOwned = std::move(larger);
      capacity *= 2;
    }
    FBytes = FOwned.get();
  }
  stream.setstate(std::ios::eofbit);
}

}  // namespace quillo
