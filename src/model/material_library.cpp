/*
 * Keeps materials in the order they were added and finds them by a linear search on their names.
 * It also keeps a list of users, not owned, to tell when the library goes.
 */
#include "model/material_library.h"

#include <algorithm>

namespace quillo {

TGLMaterialLibrary::~TGLMaterialLibrary() {
  const std::vector<TGLMaterialLibraryUser*> users = FUsers;  // users unsubscribe while told
  // The materials still exist during these calls, as members are destroyed after this body.
  for (TGLMaterialLibraryUser* user : users) user->LibraryDestroyed(*this);
}

TGLLibMaterial* TGLMaterialLibrary::LibMaterialByName(const std::string& name) const {
  for (const auto& material : FMaterials)
    if (material->Name() == name) return material.get();
  return nullptr;
}

// Names are not checked for duplicates; a lookup finds the earlier one.
TGLLibMaterial& TGLMaterialLibrary::AddMaterial(const std::string& name) {
  FMaterials.push_back(std::make_unique<TGLLibMaterial>(this, name));
  return *FMaterials.back();
}

TGLLibMaterial& TGLMaterialLibrary::AddTextureMaterial(const std::string& name, const std::string& imageFileName) {
  TGLLibMaterial& material = AddMaterial(name);
  material.Texture.Enabled = true;
  material.Texture.MinFilter = miLinearMipmapLinear;
  material.Texture.MagFilter = maLinear;
  material.Texture.TextureMode = tmModulate;
  if (!imageFileName.empty()) material.Texture.Image.LoadFromFile(imageFileName);
  return material;
}

// Users are not told, so material pointers they cached must be dropped.
void TGLMaterialLibrary::Clear() { FMaterials.clear(); }

void TGLMaterialLibrary::Subscribe(TGLMaterialLibraryUser* user) {
  // A user subscribed twice is told once.
  if (std::find(FUsers.begin(), FUsers.end(), user) == FUsers.end()) FUsers.push_back(user);
}

void TGLMaterialLibrary::Unsubscribe(TGLMaterialLibraryUser* user) { std::erase(FUsers, user); }

}  // namespace quillo
