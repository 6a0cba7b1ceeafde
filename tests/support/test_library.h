// A material library for tests that counts its lookups and releases.
#pragma once

#include <string>

#include "model/material_library.h"

namespace quillo::testing {

class TTestLibrary : public TGLMaterialLibrary {
 public:
  TGLLibMaterial* Add(const std::string& name) { return &AddMaterial(name); }
  TGLLibMaterial* LibMaterialByName(const std::string& name) const override {
    ++Lookups;
    return TGLMaterialLibrary::LibMaterialByName(name);
  }
  void ReleaseGLHandles() override { ++Releases; }

  mutable int Lookups = 0;
  int Releases = 0;
};

}  // namespace quillo::testing
