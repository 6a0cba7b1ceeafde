// "glwm": the owner's mesh objects as a binary archive.
#pragma once

#include "model/vector_file.h"

namespace quillo {

class TGLGLWMVectorFile : public TVectorFile {
 public:
  static constexpr const char* StaticClassName = "TGLGLWMVectorFile";
  using TVectorFile::TVectorFile;

  const char* ClassName() const override { return StaticClassName; }
  std::uint8_t SupportedAccess() const override { return dfaRead | dfaWrite; }
  // Replaces the owner's mesh objects by those stored (skinned ones are
  // prepared against the owner's skeleton). A foreign or broken file raises
  // EFilerError; the mesh objects read before the fault are kept.
  void ReadFromStream(std::istream& stream) override;
  void WriteToStream(std::ostream& stream) override;
};

}  // namespace quillo
