// libFuzzer target: arbitrary text through the URDF reader, into an actor
// with a material library. The mesh files it may name are the small ones of
// fuzz/urdf_meshes (STL text and binary, OBJ, DAE), found as a package
// ("package://meshes/...") or below the description's folder; missing ones
// are tolerated, as the viewer does.
#include <cstddef>
#include <cstdint>
#include <exception>

#include "base/memory_stream.h"
#include "model/actor.h"
#include "model/material_library.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  quillo::TGLMaterialLibrary library;
  quillo::TGLActor actor;
  actor.SetMaterialLibrary(&library);
  quillo::TModelReadOptions options;
  options.Folder = QUILLO_FUZZ_DIR "/urdf_meshes";
  options.PackagePaths = {QUILLO_FUZZ_DIR};
  options.TolerateMissingPictures = true;
  try {
    quillo::TMemoryStream stream(data, size);
    actor.LoadModelStream("fuzz.urdf", stream, options);
  } catch (const std::exception&) {
    // Every malformed input ends in an error with a message: that is fine.
  }
  actor.SetMaterialLibrary(nullptr);
  return 0;
}
