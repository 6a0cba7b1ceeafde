// The program's own resources: data built into the executable, opened by
// name and type as read-only streams.
#pragma once

#include <istream>
#include <memory>
#include <span>
#include <string>

namespace quillo {

struct TResource {
  const char* Name;  // compared without regard to ASCII case
  const char* Type;
  const unsigned char* Data;
  std::size_t Size;
};

// Makes resources known to OpenResource (the program registers its own at start).
void RegisterResources(std::span<const TResource> resources);

// A read-only stream over the resource's bytes (nothing is copied). Raises
// Exception "Resource <name> not found" when there is none of that name and type.
std::unique_ptr<std::istream> OpenResource(const std::string& name, const std::string& type);
const TResource& FindResource(const std::string& name, const std::string& type);

}  // namespace quillo
