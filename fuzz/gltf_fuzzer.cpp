// libFuzzer target: arbitrary bytes through the glTF reader (text and binary
// alike), into an actor with a material library, so that pictures embedded
// in the input are decoded too (up to 256 x 256 pixels: a real figure's
// 2048 x 2048 picture and its levels would take most of a run; larger ones
// are refused by their header, which is what is fuzzed of them). Files named
// beside the model are looked for in an empty folder of the fuzzer's own.
#include <cstddef>
#include <cstdint>
#include <exception>

#include "base/memory_stream.h"
#include "empty_folder.h"
#include "model/actor.h"
#include "model/material_library.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  quillo::TGLMaterialLibrary library;
  quillo::TGLActor actor;
  actor.SetMaterialLibrary(&library);
  quillo::TModelReadOptions options;
  options.Folder = quillo::fuzz::EmptyFolder();
  options.TolerateMissingPictures = true;
  options.Pictures.MaxSide = 256;
  options.Pictures.MaxPixels = 256 * 256;
  try {
    quillo::TMemoryStream stream(data, size);  // read in place: a read past the bytes is caught
    actor.LoadModelStream(size >= 4 && data[0] == 'g' && data[1] == 'l' ? "fuzz.glb" : "fuzz.gltf", stream, options);
  } catch (const std::exception&) {
    // Every malformed input ends in an error with a message: that is fine.
  }
  actor.SetMaterialLibrary(nullptr);
  return 0;
}
