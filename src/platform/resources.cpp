#include "platform/resources.h"

#include <streambuf>
#include <vector>

#include "base/ascii_text.h"
#include "base/exceptions.h"

namespace quillo {

namespace {

std::vector<TResource>& Registered() {
  static std::vector<TResource> resources;
  return resources;
}

// A read-only stream buffer over bytes that stay where they are.
class TResourceStreamBuf : public std::streambuf {
 public:
  TResourceStreamBuf(const unsigned char* data, std::size_t size) {
    char* begin = const_cast<char*>(reinterpret_cast<const char*>(data));  // only ever read
    setg(begin, begin, begin + size);
  }

 protected:
  pos_type seekoff(off_type offset, std::ios::seekdir dir, std::ios::openmode which) override {
    const char* base = dir == std::ios::beg ? eback() : dir == std::ios::cur ? gptr() : egptr();
    return seekpos(pos_type(base - eback() + offset), which);
  }
  pos_type seekpos(pos_type position, std::ios::openmode) override {
    const off_type at = position;
    if (at < 0 || at > egptr() - eback()) return pos_type(off_type(-1));
    setg(eback(), eback() + at, egptr());
    return position;
  }
};

class TResourceStream : public std::istream {
 public:
  explicit TResourceStream(const TResource& resource)
      : std::istream(nullptr), FBuffer(resource.Data, resource.Size) {
    rdbuf(&FBuffer);
  }

 private:
  TResourceStreamBuf FBuffer;
};

}  // namespace

void RegisterResources(std::span<const TResource> resources) {
  Registered().insert(Registered().end(), resources.begin(), resources.end());
}

const TResource& FindResource(const std::string& name, const std::string& type) {
  for (const TResource& resource : Registered())
    if (SameTextIgnoringAsciiCase(name, resource.Name) && SameTextIgnoringAsciiCase(type, resource.Type)) return resource;
  throw Exception("Resource " + name + " not found");
}

std::unique_ptr<std::istream> OpenResource(const std::string& name, const std::string& type) {
  return std::make_unique<TResourceStream>(FindResource(name, type));
}

}  // namespace quillo
