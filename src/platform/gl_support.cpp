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

namespace {

int PowerOfTwoAtLeast(int n) {
  int p = 1;
  while (p < n && p < 4096) p *= 2;
  return p;
}

// Resamples to the given size (nearest), flipping rows so that the bottom row comes first.
std::vector<std::uint8_t> Resample(const std::vector<std::uint8_t>& rgba, int width, int height, int w, int h) {
  std::vector<std::uint8_t> out(static_cast<std::size_t>(w) * static_cast<std::size_t>(h) * 4);
  for (int y = 0; y < h; ++y) {
    const int sy = height - 1 - static_cast<int>(static_cast<long long>(y) * height / h);
    for (int x = 0; x < w; ++x) {
      const int sx = static_cast<int>(static_cast<long long>(x) * width / w);
      std::memcpy(&out[(static_cast<std::size_t>(y) * w + x) * 4],
                  &rgba[(static_cast<std::size_t>(sy) * width + sx) * 4], 4);
    }
  }
  return out;
}

}  // namespace

void UploadTextureImage(const std::vector<std::uint8_t>& rgba, int width, int height, bool mipmaps) {
  int w = PowerOfTwoAtLeast(width), h = PowerOfTwoAtLeast(height);
  std::vector<std::uint8_t> level = Resample(rgba, width, height, w, h);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  for (int n = 0;; ++n) {
    glTexImage2D(GL_TEXTURE_2D, n, GL_RGBA, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, level.data());
    if (!mipmaps || (w == 1 && h == 1)) break;
    // The next level: each texel the mean of up to four below it.
    const int nw = std::max(1, w / 2), nh = std::max(1, h / 2);
    std::vector<std::uint8_t> next(static_cast<std::size_t>(nw) * nh * 4);
    for (int y = 0; y < nh; ++y)
      for (int x = 0; x < nw; ++x)
        for (int c = 0; c < 4; ++c) {
          int sum = 0, count = 0;
          for (int dy = 0; dy < 2; ++dy)
            for (int dx = 0; dx < 2; ++dx) {
              const int sx = std::min(w - 1, 2 * x + dx), sy = std::min(h - 1, 2 * y + dy);
              sum += level[(static_cast<std::size_t>(sy) * w + sx) * 4 + c];
              ++count;
            }
          next[(static_cast<std::size_t>(y) * nw + x) * 4 + c] = static_cast<std::uint8_t>((sum + count / 2) / count);
        }
    level.swap(next);
    w = nw;
    h = nh;
  }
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
    UploadTextureImage(texture.Image.Pixels(), texture.Image.Width(), texture.Image.Height(), mipmaps);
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
