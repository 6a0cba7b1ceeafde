/*
 * Keeps one process-wide list of resource descriptors, which RegisterResources extends and
 * FindResource searches in order; OpenResource goes through that search to get the bytes for its
 * stream.
 */
#include "platform/resources.h"

#include <vector>

#include "base/ascii_text.h"
#include "base/exceptions.h"
#include "base/memory_stream.h"

namespace quillo {

namespace {

// Built on the first call, so registration works even from another file's static initializer.
std::vector<TResource>& Registered() {
  static std::vector<TResource> resources;
  return resources;
}

}  // namespace

void RegisterResources(std::span<const TResource> resources) {
  Registered().insert(Registered().end(), resources.begin(), resources.end());
}

// The first match registered wins. The reference points into the list, so use it before the next
// RegisterResources, which may move the elements.
const TResource& FindResource(const std::string& name, const std::string& type) {
  for (const TResource& resource : Registered())
    if (SameTextIgnoringAsciiCase(name, resource.Name) && SameTextIgnoringAsciiCase(type, resource.Type))
      return resource;
  throw Exception("Resource " + name + " not found");
}

std::unique_ptr<std::istream> OpenResource(const std::string& name, const std::string& type) {
  const TResource& resource = FindResource(name, type);
  return std::make_unique<TMemoryStream>(resource.Data, resource.Size);
}

}  // namespace quillo
