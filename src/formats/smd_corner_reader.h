// Reading the corner lines of an SMD file's triangles: each line names a
// vertex (position, normal, and its bone or bone links) and a texture
// coordinate, found among those read before or added.
#pragma once

#include <cstdint>
#include <memory>

namespace quillo {

class TLineCursor;
class TSkeletonMeshObject;
enum class TFieldCheck;

// One corner as the face groups index it.
struct TSMDCorner {
  std::int32_t Vertex, TexCoord;
};

class TSMDCornerReader {
 public:
  // Reads into `target` (its vertices, normals, influence table and texture
  // coordinates, which may already hold entries: equal ones are found among
  // them) from the lines of `lines`. Both must outlive the reader, and nothing
  // else may change the target's lists while it reads. `check` says how the
  // fields of lines off the quick path are taken (smd_text.h).
  TSMDCornerReader(TLineCursor& lines, TSkeletonMeshObject& target, TFieldCheck check);
  ~TSMDCornerReader();

  // The corner on the cursor's line; the cursor moves past it. A line of the
  // usual form (nine plain fields) is read in one pass, a line read before is
  // not read again, any other goes through the field rule. Raises what the
  // field rule raises (a field missing: EListError, or when checked an
  // Exception that counts them; a bad bone number, or when checked a bad
  // real: EConvertError; a negative link count: Exception).
  TSMDCorner Read();

 private:
  struct TState;
  std::unique_ptr<TState> FState;
};

}  // namespace quillo
