// The glTF 2.0 model format: .gltf (JSON with embedded or external buffers)
// and .glb (binary). Reading builds a skinned figure (gltf_reader.h); writing
// saves bones, skin, mesh, materials with embedded pictures and animations.
#pragma once

#include <cstdint>

#include "model/vector_file.h"

namespace quillo {

class TGLGLTFVectorFile : public TVectorFile {
 public:
  static constexpr const char* StaticClassName = "TGLGLTFVectorFile";
  using TVectorFile::TVectorFile;

  const char* ClassName() const override { return StaticClassName; }
  std::uint8_t SupportedAccess() const override { return dfaRead | dfaWrite; }

  // Reads a figure into an empty owner (either form, whatever the extension).
  // Raises Exception naming what is wrong; a model already loaded is not
  // added to ("a glTF file is read as a whole model").
  void ReadFromStream(std::istream& stream) override;
  // Writes the owner as .gltf text with its buffer embedded.
  void WriteToStream(std::ostream& stream) override;

 protected:
  virtual bool Binary() const { return false; }
};

// The same, written as .glb.
class TGLGLBVectorFile : public TGLGLTFVectorFile {
 public:
  static constexpr const char* StaticClassName = "TGLGLBVectorFile";
  using TGLGLTFVectorFile::TGLGLTFVectorFile;
  const char* ClassName() const override { return StaticClassName; }

 protected:
  bool Binary() const override { return true; }
};

}  // namespace quillo
