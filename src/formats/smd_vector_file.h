// The SMD text model format: bones, skeleton frames and a skinned triangle
// mesh whose triangles name texture bitmap files.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "model/vector_file.h"

namespace quillo {

class TFieldSplitter;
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
  void ReadLines(TLineCursor& lines, bool compatible);
  // Read compatibly, an animation's node list: empty when its bones have the
  // model's numbers (by name), else its bone numbers mapped to the model's
  // by name (-1 for a bone the model lacks). Raises Exception naming both
  // files and their bone counts when no name matches.
  std::vector<std::int32_t> MatchBonesByName(TLineCursor& lines, TFieldSplitter& fields);
  // The frames of an animation whose bones `remap` takes to the model's; the
  // bones it does not move keep the model's first frame.
  void ReadMappedFrames(TLineCursor& lines, TFieldSplitter& fields, const std::vector<std::int32_t>& remap);
  // Adds the material of a new face group to the owner's library, loading
  // its bitmap unless it is "null.bmp" (any case). Read compatibly, a name
  // without an image extension is a material whose picture is name.bmp, .tga,
  // .png or .jpg (the first found) or none (a plain material, noted in the
  // report's SkippedPictures). Names resolve against the options' folder.
  void EnsureTextureMaterial(const std::string& materialName, bool compatible);
};

}  // namespace quillo
