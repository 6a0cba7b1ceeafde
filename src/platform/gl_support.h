// OpenGL helpers: extensions of the current context, texture upload with
// mipmaps, the texture-coordinate mapping and the default material passes.
#pragma once

#include <cstdint>
#include <vector>

#include "model/texture_pyramid.h"
#include "platform/render_context.h"

namespace quillo {

// Extensions of the current OpenGL context, detected once per context.
struct TGLExtensions {
  bool ARB_multitexture = false;
  bool EXT_compiled_vertex_array = false;
};
// Detects the extensions of the current context (call once it is current).
void DetectExtensions();
const TGLExtensions& Extensions();

// The texture-coordinate mapping: coordinates go to texture unit 0.
namespace XOpenGL {
void TexCoord2fv(const float* st);
void EnableTexCoordArray();
void DisableTexCoordArray();
void TexCoordPointer(int size, int stride, const void* data);
}  // namespace XOpenGL

// Uploads the levels of a picture (model/texture_pyramid.h) to the bound
// GL_TEXTURE_2D.
void UploadTextureLevels(const std::vector<TTextureLevel>& levels);

// Texture materials as OpenGL state: the texture is uploaded the first time a
// material is applied (and again when its picture changed).
class TGLTextureMaterialPasses : public TGLMaterialPasses {
 public:
  void BeginPass(TGLLibMaterial& material, TRenderContextInfo& rci) override;
  bool EndPass(TGLLibMaterial& material, TRenderContextInfo& rci) override;
};

// Frees the OpenGL texture of a material, if it has one.
void ReleaseTexture(TGLLibMaterial& material);

}  // namespace quillo
