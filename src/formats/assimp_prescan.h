// What a file says of itself, checked before Assimp reads it (internal to the
// formats layer). Assimp's readers trust the counts a header states (they
// allocate for them before reading a single item) and follow nesting by
// recursion, so a small hostile file can ask for tens of gigabytes or run
// the stack out. Each check here reads the bytes once, allocates nothing
// per item, and refuses with the count and what the file could hold:
//
// - PLY: each element's stated count against the bytes after the header
//   (ASCII: at least two bytes a property; binary: the properties' sizes, a
//   list at least its count);
// - BVH: the stated frames against the numbers the motion part can hold (at
//   least two bytes a channel a frame), and the joints' nesting (braces);
// - DirectX .x (text): the counts of meshes, normals, texture coordinates,
//   vertex colours, faces and face corners, material lists, skin weights and
//   animation keys against the bytes that follow, and the nesting of braces;
// - COLLADA (.dae): the nesting of XML elements;
// - 3D Studio: the keys each keyframer track states against its length;
// - STL (binary): the stated triangles against the file's size; and the
//   other traps known in Assimp's readers: an OBJ with a NUL byte or with
//   faces naming a vertex, texture coordinate or normal the file lacks, a PLY
//   header without end_header, a zipped COLLADA whose entries do not unpack
//   as its directory says.
//
// Nesting deeper than `maxDepth` levels (a COLLADA file: that many plus the
// 64 levels its document itself may take) is refused.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace quillo {

struct TAssimpPrescan {
  // The bytes to hand to Assimp: the file's, or fewer where padding after a
  // binary STL's last triangle is cut off (Assimp takes a binary STL only at
  // its exact size).
  std::string_view Bytes;
  // What was changed, to be said once.
  std::vector<std::string> Notes;
};

// `extension`: lower case, without its dot. Raises Exception naming the
// format, what was stated and what the file can hold.
TAssimpPrescan PrescanForAssimp(std::string_view extension, std::string_view bytes, std::uint64_t maxFileBytes,
                                std::size_t maxDepth);

// 4000000000 as "4,000,000,000".
std::string GroupedCount(std::uint64_t n);

}  // namespace quillo
