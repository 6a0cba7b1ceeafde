// "glwm": the owner's skeleton and mesh objects as a binary archive
// ("GLWM", a version, then the persistent-object archives of both).
#pragma once

#include "model/vector_file.h"

namespace quillo {

class TGLGLWMVectorFile : public TVectorFile {
 public:
  static constexpr const char* StaticClassName = "TGLGLWMVectorFile";
  using TVectorFile::TVectorFile;

  const char* ClassName() const override { return StaticClassName; }
  std::uint8_t SupportedAccess() const override { return dfaRead | dfaWrite; }
  // Replaces the owner's skeleton and mesh objects by those stored (skinned
  // ones are prepared against the stored skeleton's first frame). A foreign
  // or broken file raises EFilerError; what was read before the fault is kept.
  void ReadFromStream(std::istream& stream) override;
  void WriteToStream(std::ostream& stream) override;
};

}  // namespace quillo
