#include "platform/gl_support.h"

#define GL_GLEXT_PROTOTYPES
#include <GL/gl.h>
#include <GL/glext.h>

#include <algorithm>
#include <cstring>
#include <string_view>

#include "model/material_library.h"

namespace quillo {

namespace {
TGLExtensions gExtensions;

bool HasExtension(std::string_view all, std::string_view name) {
  for (std::size_t at = all.find(name); at != std::string_view::npos; at = all.find(name, at + 1)) {
    const bool starts = at == 0 || all[at - 1] == ' ';
    const bool ends = at + name.size() == all.size() || all[at + name.size()] == ' ';
    if (starts && ends) return true;
  }
  return false;
}
}  // namespace

void DetectExtensions() {
  const auto* text = reinterpret_cast<const char*>(glGetString(GL_EXTENSIONS));
  const std::string_view all = text != nullptr ? text : "";
  gExtensions.ARB_multitexture = HasExtension(all, "GL_ARB_multitexture");
  gExtensions.EXT_compiled_vertex_array = HasExtension(all, "GL_EXT_compiled_vertex_array");
}

const TGLExtensions& Extensions() { return gExtensions; }

// ---- TGLStateCache

bool TGLStateCache::IsEnabled(std::uint32_t capability) const { return glIsEnabled(capability) == GL_TRUE; }
void TGLStateCache::Enable(std::uint32_t capability) { glEnable(capability); }
void TGLStateCache::Disable(std::uint32_t capability) { glDisable(capability); }

void TGLStateCache::BindTexture(int unit, std::uint32_t handle) {
  if (FBoundKnown[unit] && FBound[unit] == handle) return;
  if (gExtensions.ARB_multitexture && unit != 0) glActiveTextureARB(GL_TEXTURE1_ARB);
  glBindTexture(GL_TEXTURE_2D, handle);
  if (gExtensions.ARB_multitexture && unit != 0) glActiveTextureARB(GL_TEXTURE0_ARB);
  FBound[unit] = handle;
  FBoundKnown[unit] = true;
}

void TGLStateCache::ResetMaterialColors() {
  const GLfloat ambient[4] = {0.2f, 0.2f, 0.2f, 1}, diffuse[4] = {0.8f, 0.8f, 0.8f, 1}, black[4] = {0, 0, 0, 1};
  glMaterialfv(GL_FRONT_AND_BACK, GL_AMBIENT, ambient);
  glMaterialfv(GL_FRONT_AND_BACK, GL_DIFFUSE, diffuse);
  glMaterialfv(GL_FRONT_AND_BACK, GL_SPECULAR, black);
  glMaterialfv(GL_FRONT_AND_BACK, GL_EMISSION, black);
  glMaterialf(GL_FRONT_AND_BACK, GL_SHININESS, 0);
}

void TGLStateCache::InvertFrontFace() {
  FClockwise = !FClockwise;
  glFrontFace(FClockwise ? GL_CW : GL_CCW);
}

void TGLStateCache::ResetAfterDraw() {
  ResetMaterialColors();
  FBoundKnown[0] = FBoundKnown[1] = false;
  glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
  FClockwise = false;
  glFrontFace(GL_CCW);
}

void TGLStateCache::Invalidate() {
  FBoundKnown[0] = FBoundKnown[1] = false;
  FClockwise = false;
}

// ---- The texture-coordinate mapping

namespace XOpenGL {
void TexCoord2fv(const float* st) { glTexCoord2fv(st); }
void EnableTexCoordArray() { glEnableClientState(GL_TEXTURE_COORD_ARRAY); }
void DisableTexCoordArray() { glDisableClientState(GL_TEXTURE_COORD_ARRAY); }
void TexCoordPointer(int size, int stride, const void* data) { glTexCoordPointer(size, GL_FLOAT, stride, data); }
}  // namespace XOpenGL

// ---- Textures

void UploadTextureLevels(const std::vector<TTextureLevel>& levels) {
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  for (std::size_t n = 0; n < levels.size(); ++n)
    glTexImage2D(GL_TEXTURE_2D, static_cast<GLint>(n), GL_RGBA, levels[n].Width, levels[n].Height, 0, GL_RGBA,
                 GL_UNSIGNED_BYTE, levels[n].Rgba.data());
}

void ReleaseTexture(TGLLibMaterial& material) {
  if (material.Texture.Handle != 0) {
    const GLuint handle = material.Texture.Handle;
    glDeleteTextures(1, &handle);
    material.Texture.Handle = 0;
  }
}

void TGLTextureMaterialPasses::BeginPass(TGLLibMaterial& material, TRenderContextInfo& rci) {
  TGLTexture& texture = material.Texture;
  if (!texture.Enabled || texture.Image.Empty()) {
    glDisable(GL_TEXTURE_2D);
    return;
  }
  if (texture.Handle == 0 || texture.HandleRevision != texture.Image.Revision()) {
    GLuint handle = texture.Handle;
    if (handle == 0) glGenTextures(1, &handle);
    glBindTexture(GL_TEXTURE_2D, handle);
    const bool mipmaps = texture.MinFilter >= miNearestMipmapNearest;
    UploadTextureLevels(texture.Image.Pyramid(mipmaps));
    static const GLint minFilters[] = {GL_NEAREST,
                                       GL_LINEAR,
                                       GL_NEAREST_MIPMAP_NEAREST,
                                       GL_LINEAR_MIPMAP_NEAREST,
                                       GL_NEAREST_MIPMAP_LINEAR,
                                       GL_LINEAR_MIPMAP_LINEAR};
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, minFilters[texture.MinFilter]);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, texture.MagFilter == maNearest ? GL_NEAREST : GL_LINEAR);
    texture.Handle = handle;
    texture.HandleRevision = texture.Image.Revision();
    if (rci.StateCache != nullptr) rci.StateCache->Invalidate();
  }
  if (rci.StateCache != nullptr)
    rci.StateCache->BindTexture(0, texture.Handle);
  else
    glBindTexture(GL_TEXTURE_2D, texture.Handle);
  static const GLint modes[] = {GL_DECAL, GL_MODULATE, GL_BLEND, GL_REPLACE};
  glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, modes[texture.TextureMode]);
  glEnable(GL_TEXTURE_2D);
}

bool TGLTextureMaterialPasses::EndPass(TGLLibMaterial& material, TRenderContextInfo&) {
  if (material.Texture.Enabled) glDisable(GL_TEXTURE_2D);
  return false;
}

}  // namespace quillo
