// The URDF robot description format (.urdf), read only: a robot of rigid
// links moved by joints (urdf_reader.h).
#pragma once

#include <cstdint>

#include "model/vector_file.h"

namespace quillo {

class TGLURDFVectorFile : public TVectorFile {
 public:
  static constexpr const char* StaticClassName = "TGLURDFVectorFile";
  using TVectorFile::TVectorFile;

  const char* ClassName() const override { return StaticClassName; }
  std::uint8_t SupportedAccess() const override { return dfaRead; }

  // Reads a robot into an empty owner. Raises Exception naming what is
  // wrong; a model already loaded is not added to.
  void ReadFromStream(std::istream& stream) override;
};

}  // namespace quillo
