// The materials face groups find by name. The OpenGL scene layer supplies the
// real library (texture materials); the model only looks materials up.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace quillo {

// A named material of a library. The scene layer derives what drawing needs.
class TGLLibMaterial {
 public:
  explicit TGLLibMaterial(std::string name) : FName(std::move(name)) {}
  TGLLibMaterial(const TGLLibMaterial&) = delete;
  TGLLibMaterial& operator=(const TGLLibMaterial&) = delete;
  virtual ~TGLLibMaterial() = default;

  const std::string& Name() const { return FName; }

 private:
  std::string FName;
};

class TGLMaterialLibrary;

// Something that keeps a reference to a library and must forget it when the
// library is destroyed.
class TGLMaterialLibraryUser {
 public:
  virtual ~TGLMaterialLibraryUser() = default;
  virtual void LibraryDestroyed(TGLMaterialLibrary& library) = 0;
};

// A library of materials. Owns its materials; references handed out stay
// valid until the material is removed or the library is destroyed. Users
// that subscribed are told when the library is destroyed.
class TGLMaterialLibrary {
 public:
  TGLMaterialLibrary() = default;
  TGLMaterialLibrary(const TGLMaterialLibrary&) = delete;
  TGLMaterialLibrary& operator=(const TGLMaterialLibrary&) = delete;
  virtual ~TGLMaterialLibrary();

  // The first material whose name equals `name` exactly (case-sensitive), or none.
  virtual TGLLibMaterial* LibMaterialByName(const std::string& name) const = 0;
  // Frees the OpenGL objects of every material (nothing without OpenGL).
  virtual void ReleaseGLHandles() {}

  void Subscribe(TGLMaterialLibraryUser* user);
  void Unsubscribe(TGLMaterialLibraryUser* user);

 private:
  std::vector<TGLMaterialLibraryUser*> FUsers;
};

}  // namespace quillo
