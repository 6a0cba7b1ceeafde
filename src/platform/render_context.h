// What every drawing call is given: the libraries to draw with, the view's
// OpenGL state cache and the pass settings.
#pragma once

#include <cstdint>

#include "base/vector_types.h"

namespace quillo {

class TGLLibMaterial;
class TGLMaterialLibrary;
struct TRenderContextInfo;

// Remembers the OpenGL state a view has set, so that redundant changes are skipped.
class TGLStateCache {
 public:
  bool IsEnabled(std::uint32_t capability) const;
  void Enable(std::uint32_t capability);
  void Disable(std::uint32_t capability);
  // Binds a texture to GL_TEXTURE_2D on a unit (0 or 1), unless it is bound there.
  void BindTexture(int unit, std::uint32_t handle);
  // Material colours back to the OpenGL defaults.
  void ResetMaterialColors();
  // Swaps the front-face winding (counter-clockwise <-> clockwise).
  void InvertFrontFace();
  // After an object with ResetStateAfterDraw: forget bindings, default colours,
  // counter-clockwise front faces.
  void ResetAfterDraw();
  // Forget everything (a new frame, or OpenGL state changed behind our back).
  void Invalidate();

 private:
  std::uint32_t FBound[2] = {0, 0};
  bool FBoundKnown[2] = {false, false};
  bool FClockwise = false;
};

// Applies library materials: begin a pass, end it (true: draw once more).
class TGLMaterialPasses {
 public:
  virtual ~TGLMaterialPasses() = default;
  virtual void BeginPass(TGLLibMaterial& material, TRenderContextInfo& rci) = 0;
  virtual bool EndPass(TGLLibMaterial& material, TRenderContextInfo& rci) = 0;
};

// A light of the scene as the view set it up: OpenGL light GL_LIGHT0 + Index
// with these colours.
struct TSceneLight {
  int Index = 0;
  TVector4f Ambient{0, 0, 0, 1}, Diffuse{1, 1, 1, 1};
};

struct TRenderContextInfo {
  TGLMaterialLibrary* ActiveMaterialLibrary = nullptr;
  TGLMaterialLibrary* ActiveLightmapLibrary = nullptr;
  TGLStateCache* StateCache = nullptr;
  TGLMaterialPasses* MaterialPasses = nullptr;  // how library materials are applied
  bool FaceCulling = true;
  bool SkipMaterials = false;
  bool ForceDirectDraw = false;
  // The scene's lights (the first LightCount), for passes that shade with
  // them and then set them back.
  TSceneLight Lights[8];
  int LightCount = 0;
};

}  // namespace quillo
