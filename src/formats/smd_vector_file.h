// The SMD text model format: bones, skeleton frames and a skinned triangle
// mesh whose triangles name texture bitmap files.
#pragma once

#include "model/vector_file.h"

namespace quillo {

class TLineCursor;
class TSkeletonMeshObject;

class TGLSMDVectorFile : public TVectorFile {
 public:
  static constexpr const char* StaticClassName = "TGLSMDVectorFile";
  using TVectorFile::TVectorFile;

  const char* ClassName() const override { return StaticClassName; }
  std::uint8_t SupportedAccess() const override { return dfaRead | dfaWrite; }

  // Reads a model file (with a "triangles" line: bones, frames, one skinned
  // mesh object, its texture materials and, for an actor, an animation) or an
  // animation file (frames and an animation added to a model read before).
  // Every failure raises; what was built before it stays in the owner. An
  // Exception notes the line it stopped on (TextLine).
  void ReadFromStream(std::istream& stream) override;
  // Writes bones, frames and the skinned mesh objects as SMD text (CR LF).
  void WriteToStream(std::ostream& stream) override;

 private:
  // The format's algorithm over the lines of the text.
  void ReadLines(TLineCursor& lines);
  // Adds the material of a new face group to the owner's library, loading
  // its bitmap unless it is "null.bmp" (any case).
  void EnsureTextureMaterial(const std::string& materialName);
};

}  // namespace quillo
