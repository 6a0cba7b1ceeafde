// A mesh file a robot description names (STL binary or ASCII, COLLADA .dae,
// Wavefront .obj), read through Assimp into triangles: internal to the
// formats layer.
//
// The file's coordinates are kept as written (a COLLADA file's up axis is
// not applied, as robot tools read their meshes; its unit is), every node's
// transform applied. One part per material: its triangles, normals (made
// smooth where the file has none), texture coordinates where it has them,
// its diffuse colour and its diffuse picture's file. A picture is looked for
// only beside the mesh file (a relative name without "..", a scheme or a
// backslash); any other is named in Unread.
//
// Hostile input: the file is read fenced in (assimp_import.h: other files
// only beside it, Assimp's log kept, a watchdog, limits on the scene) and
// Assimp checks its own structures (ValidateDataStructure); a file of more
// than kMaxTriangles triangles in all is refused. Raises
// Exception "mesh format '.x' is not read: STL, DAE or OBJ" for other
// extensions and "FILE: Assimp's reason" for a file Assimp cannot read.
// Reads only `file` (and, for OBJ, the material library beside it).
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "base/vector_types.h"

namespace quillo {

inline constexpr std::size_t kMaxTriangles = 16u << 20;

struct TImportedPart {
  std::vector<TAffineVector> Positions, Normals;  // one each per vertex
  std::vector<TTexPoint> TexCoords;               // one per vertex, or empty; t up from the picture's bottom
  std::vector<std::uint32_t> Indices;             // three per triangle
  std::string MaterialName;                       // as the file names it (may be empty)
  TVector4f Colour{1, 1, 1, 1};                   // diffuse, when HasColour
  bool HasColour = false;
  std::filesystem::path Picture;  // the diffuse picture beside the file, or empty
};

struct TImportedMesh {
  std::vector<TImportedPart> Parts;
  std::vector<std::string> Unread;  // pictures not beside the file, embedded ones
};

// Whether `file`'s extension is one ImportMesh reads (case-insensitive).
bool IsImportedMeshFile(const std::filesystem::path& file);
// Reads `file` (see the header comment).
TImportedMesh ImportMesh(const std::filesystem::path& file);

}  // namespace quillo
