// libFuzzer target: arbitrary bytes through the SMD reader, exact and
// compatible, loaded as a model (read in place, so that a read past the bytes
// is caught) and then added to the same actor (read from a copying stream).
#include <cstddef>
#include <cstdint>
#include <exception>
#include <sstream>
#include <string>

#include "base/memory_stream.h"
#include "model/actor.h"

namespace {

void ReadTwice(const std::uint8_t* data, std::size_t size, bool compatible) {
  quillo::TGLActor actor;  // no material library: no file is opened
  quillo::TModelReadOptions options;
  options.Compatible = compatible;
  try {
    quillo::TMemoryStream inPlace(data, size);
    actor.LoadModelStream("fuzz.smd", inPlace, options);
  } catch (const std::exception&) {
    // Every malformed input ends in an error with a message: that is fine.
  }
  try {
    std::istringstream copied(std::string(reinterpret_cast<const char*>(data), size));
    actor.AddModelStream("fuzz.smd", copied, options);
  } catch (const std::exception&) {
    // The same for an animation added to whatever the first read left.
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  ReadTwice(data, size, false);  // the exact reading
  ReadTwice(data, size, true);   // and the compatible one
  return 0;
}
