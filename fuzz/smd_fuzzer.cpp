// libFuzzer target: arbitrary bytes through the SMD reader, loaded as a model
// and then added to the same actor.
#include <cstddef>
#include <cstdint>
#include <exception>
#include <sstream>
#include <string>

#include "model/actor.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  quillo::TGLActor actor;  // no material library: no file is opened
  for (const bool add : {false, true}) {
    std::istringstream stream(text);
    try {
      if (add)
        actor.AddModelStream("fuzz.smd", stream);
      else
        actor.LoadModelStream("fuzz.smd", stream);
    } catch (const std::exception&) {
      // Every malformed input ends in an error with a message: that is fine.
    }
  }
  return 0;
}
