// A material library for tests: materials by exact name, in insertion order.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "model/material_library.h"

namespace quillo::testing {

class TTestLibrary : public TGLMaterialLibrary {
 public:
  TGLLibMaterial* Add(const std::string& name) {
    FMaterials.push_back(std::make_unique<TGLLibMaterial>(name));
    return FMaterials.back().get();
  }
  TGLLibMaterial* LibMaterialByName(const std::string& name) const override {
    ++Lookups;
    for (const auto& material : FMaterials)
      if (material->Name() == name) return material.get();
    return nullptr;
  }
  void ReleaseGLHandles() override { ++Releases; }

  mutable int Lookups = 0;
  int Releases = 0;

 private:
  std::vector<std::unique_ptr<TGLLibMaterial>> FMaterials;
};

}  // namespace quillo::testing
