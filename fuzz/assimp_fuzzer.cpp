// libFuzzer target: arbitrary bytes through the reader of the formats read
// through Assimp. The first byte picks the format (its extension, in the
// order of kAssimpExtensions), the rest is the file. The figure is built
// into an actor with a material library, read as fuzz_reading.h says.
// Assimp itself is Debian's build, not instrumented: what is fuzzed for
// coverage is our side (the document made of its scene, the builders);
// Assimp's faults show where they reach our memory or its allocator.
#include <cstddef>
#include <cstdint>
#include <exception>
#include <iterator>
#include <string>
#include <string_view>

#include "fuzz_reading.h"
#include "formats/assimp_reader.h"
#include "formats/assimp_vector_file.h"
#include "model/actor.h"
#include "model/material_library.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  constexpr std::size_t kFormats = std::size(quillo::kAssimpExtensions);
  const std::string name = std::string("fuzz.") + quillo::kAssimpExtensions[data[0] % kFormats][0];
  quillo::TGLMaterialLibrary library;
  quillo::TGLActor actor;
  actor.SetMaterialLibrary(&library);
  const quillo::TModelReadOptions options = quillo::fuzz::ReadOptions();
  quillo::TAssimpLimits limits;  // smaller than a reader's, so that runs stay short
  limits.MaxSeconds = 5;
  limits.MaxVertices = limits.MaxFaces = std::size_t{1} << 20;
  limits.MaxWeights = limits.MaxKeys = std::size_t{4} << 20;
  limits.MaxNodes = 65536;
  limits.MaxPictureBytes = std::size_t{16} << 20;
  quillo::TModelReadReport report;
  try {
    quillo::ReadAssimpModel(actor, std::string_view(reinterpret_cast<const char*>(data) + 1, size - 1), name, options,
                            report, limits);
  } catch (const std::exception&) {
    // Every malformed input ends in an error with a message: that is fine.
  }
  actor.SetMaterialLibrary(nullptr);
  return 0;
}
