// One read of a file through Assimp, fenced in: what the robot's mesh reader
// and the figure reader share (internal to the formats layer).
//
// Assimp runs on files from anywhere, and its readers trust what they read,
// so everything around it is ours:
// - the file's bytes are handed over from memory, under the file's own name
//   (its extension tells Assimp the format); any other file it asks for
//   (an OBJ's material library) is opened only beside the file:
//   a relative name without "..", a scheme, a backslash or a NUL, below
//   `folder`, of at most Limits.MaxFileBytes; any other name does not exist
//   for Assimp;
// - what Assimp logs (warnings and errors) is kept in Messages(), never
//   printed: messages that differ only in their numbers once, with how many
//   more there were; a read that fails raises Exception with Assimp's own
//   reason, and up to five of its messages on the way;
// - a watchdog stops the read at Limits.MaxSeconds (Assimp asks whether to go
//   on as it reads; a reader that does not ask is not stopped), and inputs
//   on which one of Assimp's readers is known not to come back, to read
//   beyond its arrays, to allocate for counts the file cannot hold or to
//   recurse past the stack are refused before it sees them
//   (assimp_prescan.h); a binary STL's padding is cut off;
// - Assimp reads on a thread with a large stack (base/large_stack.h), so
//   that nesting the checks before it did not bound (FBX, binary DirectX)
//   reaches the node depth limit below instead of overflowing the stack;
// - the scene is read without post-processing first, and its faces checked
//   (corners, indices within their mesh's vertices) before Assimp's
//   post-processing, which trusts them, runs; an animation whose keys run
//   past its stated duration has it stretched to its last key (Notes());
// - before anything is built from the scene, its counts are checked against
//   Limits (vertices, faces, bones and their weights, nodes and their depth,
//   animation keys, embedded pictures): a scene beyond one is refused naming
//   it.
// Thread-safe: reads on different threads keep their messages apart.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

struct aiScene;
namespace Assimp {
class Importer;
}

namespace quillo {

struct TAssimpLimits {
  std::uint64_t MaxFileBytes = std::uint64_t{1} << 30;  // the file, and each file it names
  double MaxSeconds = 30;                               // the watchdog
  std::size_t MaxVertices = std::size_t{16} << 20;      // in all meshes together
  std::size_t MaxFaces = std::size_t{16} << 20;
  std::size_t MaxWeights = std::size_t{64} << 20;       // bone weights in all meshes
  std::size_t MaxBones = 65536;                         // in all meshes together
  std::size_t MaxNodes = std::size_t{1} << 20;
  std::size_t MaxDepth = 1000;                          // nodes below the root
  std::size_t MaxKeys = std::size_t{64} << 20;          // animation keys in all channels
  std::size_t MaxPictureBytes = std::size_t{256} << 20;  // embedded pictures together
};

// What a read asks of Assimp.
struct TAssimpRequest {
  unsigned Steps = 0;  // post-processing (aiPostProcessSteps bits)
  // COLLADA's up axis turned to +Y up (as figures are shown), or the
  // coordinates kept as written (as robot tools read their meshes).
  bool ColladaUpAxis = true;
  TAssimpLimits Limits;
  // Steps left out when every mesh of the scene read has its normals and
  // neither texture coordinates nor colours (as STL meshes): a reader that
  // shares vertices of equal position and normal itself asks so of Assimp's
  // JoinIdenticalVertices, whose table of every vertex, with room for eight
  // texture coordinate and colour sets, is most of a large mesh's memory.
  unsigned StepsNotNeededWithNormals = 0;
};

class TAssimpScene {
 public:
  // Reads `bytes` as the file `name` (its extension tells Assimp the format)
  // as `request` says; files it names are opened below `folder` (empty: the
  // current directory). Raises Exception "Assimp's reason" when the file
  // cannot be read, the watchdog stops it or a limit is passed.
  TAssimpScene(std::string_view bytes, const std::string& name, const std::filesystem::path& folder,
               const TAssimpRequest& request);
  ~TAssimpScene();
  TAssimpScene(const TAssimpScene&) = delete;
  TAssimpScene& operator=(const TAssimpScene&) = delete;

  // The scene, as long as this object lives; it has a root node.
  const aiScene& Scene() const { return *FScene; }
  // Assimp's warnings and errors during the read, in order, each once.
  const std::vector<std::string>& Messages() const { return FMessages; }
  // What was mended on the way in (padding cut off, an animation's length
  // stretched to its last key), each once.
  const std::vector<std::string>& Notes() const { return FNotes; }

 private:
  std::unique_ptr<Assimp::Importer> FImporter;
  const aiScene* FScene = nullptr;
  std::vector<std::string> FMessages, FNotes;
};

}  // namespace quillo
