// libFuzzer target: arbitrary bytes through the glTF reader (text and binary
// alike), into an actor with a material library, so that pictures embedded
// in the input are decoded too, as fuzz_reading.h says.
#include <cstddef>
#include <cstdint>
#include <exception>

#include "base/memory_stream.h"
#include "fuzz_reading.h"
#include "model/actor.h"
#include "model/material_library.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  quillo::TGLMaterialLibrary library;
  quillo::TGLActor actor;
  actor.SetMaterialLibrary(&library);
  const quillo::TModelReadOptions options = quillo::fuzz::ReadOptions();
  try {
    quillo::TMemoryStream stream(data, size);  // read in place: a read past the bytes is caught
    actor.LoadModelStream(size >= 4 && data[0] == 'g' && data[1] == 'l' ? "fuzz.glb" : "fuzz.gltf", stream, options);
  } catch (const std::exception&) {
    // Every malformed input ends in an error with a message: that is fine.
  }
  actor.SetMaterialLibrary(nullptr);
  return 0;
}
