// libFuzzer target: arbitrary bytes through the glTF reader (text and binary
// alike), into an actor with a material library, so that pictures embedded
// in the input are decoded too. Files named beside the model are looked for
// in an empty folder of the fuzzer's own.
#include <stdlib.h>

#include <cstddef>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <string>

#include "base/memory_stream.h"
#include "model/actor.h"
#include "model/material_library.h"

namespace {

std::filesystem::path EmptyFolder() {
  std::string name = (std::filesystem::temp_directory_path() / "quillo-gltf-fuzz-XXXXXX").string();
  return mkdtemp(name.data()) != nullptr ? std::filesystem::path(name) : std::filesystem::path("/nonexistent");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const std::filesystem::path folder = EmptyFolder();
  quillo::TGLMaterialLibrary library;
  quillo::TGLActor actor;
  actor.SetMaterialLibrary(&library);
  quillo::TModelReadOptions options;
  options.Folder = folder;
  options.TolerateMissingPictures = true;
  try {
    quillo::TMemoryStream stream(data, size);  // read in place: a read past the bytes is caught
    actor.LoadModelStream(size >= 4 && data[0] == 'g' && data[1] == 'l' ? "fuzz.glb" : "fuzz.gltf", stream, options);
  } catch (const std::exception&) {
    // Every malformed input ends in an error with a message: that is fine.
  }
  actor.SetMaterialLibrary(nullptr);
  return 0;
}
