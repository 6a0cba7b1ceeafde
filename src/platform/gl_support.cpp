/*
 * Drives fixed-function OpenGL for textured and shaded materials. DetectExtensions records what
 * the driver offers, and the state cache reads that record when it switches texture units. A
 * material pass runs from BeginPass, which sets up lighting and uploads the texture if its picture
 * changed, to EndPass, which undoes that setup from the same material and context. The cache is
 * right only while bindings go through it, so code that binds directly has to invalidate it. The
 * calls need a current OpenGL context.
 */
#include "platform/gl_support.h"

#define GL_GLEXT_PROTOTYPES
#include <GL/gl.h>
#include <GL/glext.h>

#include <algorithm>
#include <cstring>
#include <string_view>

#include "base/color_space.h"
#include "model/material_library.h"

namespace quillo {

namespace {
// Written only by DetectExtensions, which therefore has to run before BindTexture relies on the
// multitexture flag.
TGLExtensions gExtensions;

// Finds `name` as a whole word of a space-separated list. A plain search is not enough, as one
// name may begin another: "GL_EXT_texture" is also found inside "GL_EXT_texture3D", where the next
// character is not a space, and the search goes on from there.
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
  // glGetString returns null on an error, and a string_view must not be built from a null pointer.
  const std::string_view all = text != nullptr ? text : "";
  gExtensions.ARB_multitexture = HasExtension(all, "GL_ARB_multitexture");
  gExtensions.EXT_compiled_vertex_array = HasExtension(all, "GL_EXT_compiled_vertex_array");
}

const TGLExtensions& Extensions() { return gExtensions; }

// ---- TGLStateCache

bool TGLStateCache::IsEnabled(std::uint32_t capability) const { return glIsEnabled(capability) == GL_TRUE; }
void TGLStateCache::Enable(std::uint32_t capability) { glEnable(capability); }
void TGLStateCache::Disable(std::uint32_t capability) { glDisable(capability); }

// Skips the OpenGL call when the unit is known to hold the handle already. Any unit other than 0
// selects the second texture unit, so `unit` is 0 or 1. Unit 0 is made active again afterwards,
// because the other texture calls here act on whichever unit is active.
void TGLStateCache::BindTexture(int unit, std::uint32_t handle) {
  if (FBoundKnown[unit] && FBound[unit] == handle) return;
  if (gExtensions.ARB_multitexture && unit != 0) glActiveTextureARB(GL_TEXTURE1_ARB);
  glBindTexture(GL_TEXTURE_2D, handle);
  if (gExtensions.ARB_multitexture && unit != 0) glActiveTextureARB(GL_TEXTURE0_ARB);
  FBound[unit] = handle;
  FBoundKnown[unit] = true;
}

// These are OpenGL's own initial material values.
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

// Puts OpenGL and the cache's record back together: the winding is set in both, while the texture
// bindings are merely forgotten, so the next BindTexture on either unit reaches OpenGL.
void TGLStateCache::ResetAfterDraw() {
  ResetMaterialColors();
  FBoundKnown[0] = FBoundKnown[1] = false;
  glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
  FClockwise = false;
  glFrontFace(GL_CCW);
}

// Makes no OpenGL call; it only drops what the cache believes, unlike ResetAfterDraw.
void TGLStateCache::Invalidate() {
  FBoundKnown[0] = FBoundKnown[1] = false;
  FClockwise = false;
}

// ---- The texture-coordinate mapping

namespace XOpenGL {
void TexCoord2fv(const float* st) { glTexCoord2fv(st); }
void EnableTexCoordArray() { glEnableClientState(GL_TEXTURE_COORD_ARRAY); }
void DisableTexCoordArray() { glDisableClientState(GL_TEXTURE_COORD_ARRAY); }
// With no buffer object bound, OpenGL keeps the pointer and not the data, so the array must live
// until the draw calls that use it are done.
void TexCoordPointer(int size, int stride, const void* data) { glTexCoordPointer(size, GL_FLOAT, stride, data); }
}  // namespace XOpenGL

// ---- Textures

void UploadTextureLevels(const std::vector<TTextureLevel>& levels) {
  // Rows are packed without padding. The levels go to the texture bound at the time, with the
  // position in the list as the mipmap level; OpenGL copies the pixels, so the list need not
  // outlive the call.
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  for (std::size_t n = 0; n < levels.size(); ++n)
    glTexImage2D(GL_TEXTURE_2D, static_cast<GLint>(n), GL_RGBA, levels[n].Width, levels[n].Height, 0, GL_RGBA,
                 GL_UNSIGNED_BYTE, levels[n].Rgba.data());
}

void ReleaseTexture(TGLLibMaterial& material) {
  if (material.Texture.Handle != 0) {
    const GLuint handle = material.Texture.Handle;
    glDeleteTextures(1, &handle);
    // Zero makes a second release do nothing and makes the next BeginPass create and upload the
    // texture afresh.
    material.Texture.Handle = 0;
  }
}

namespace {

const GLfloat kDefaultAmbient[4] = {0.2f, 0.2f, 0.2f, 1};  // OpenGL's light model ambient

// Face culling on or off, through the state cache when the pass has one.
void SetFaceCulling(TRenderContextInfo& rci, bool on) {
  if (rci.StateCache != nullptr)
    on ? rci.StateCache->Enable(GL_CULL_FACE) : rci.StateCache->Disable(GL_CULL_FACE);
  else
    on ? glEnable(GL_CULL_FACE) : glDisable(GL_CULL_FACE);
}

// A shaded surface: the scene's lights carry the base colour (so that vertex
// colours, where colour material tracks them, are multiplied by it too), the
// material itself is white unless colour material gives it vertex colours.
void BeginSurface(const TGLSurface& surface, TRenderContextInfo& rci) {
  const TVector4f c = surface.LinearColor ? LinearToSrgb(surface.BaseColor) : surface.BaseColor;
  // Ambient light comes from the light model alone; the lights' own ambient is set to black below,
  // or the base colour would be added again for each light.
  const GLfloat ambient[4] = {kShadedAmbient * c.x, kShadedAmbient * c.y, kShadedAmbient * c.z, 1};
  glLightModelfv(GL_LIGHT_MODEL_AMBIENT, ambient);
  const GLfloat none[4] = {0, 0, 0, 1};
  for (int i = 0; i < rci.LightCount; ++i) {
    const TSceneLight& light = rci.Lights[i];
    const GLfloat diffuse[4] = {kShadedDiffuse * c.x * light.Diffuse.x, kShadedDiffuse * c.y * light.Diffuse.y,
                                kShadedDiffuse * c.z * light.Diffuse.z, 1};
    // The OpenGL light number is the light's own Index, which need not equal its place in the
    // list.
    glLightfv(GL_LIGHT0 + static_cast<GLenum>(light.Index), GL_AMBIENT, none);
    glLightfv(GL_LIGHT0 + static_cast<GLenum>(light.Index), GL_DIFFUSE, diffuse);
  }
  if (glIsEnabled(GL_COLOR_MATERIAL) == GL_FALSE) {
    // The material's diffuse alpha becomes the alpha of the lit vertex, so c.w is what the alpha
    // test and blending below work with.
    const GLfloat white[4] = {1, 1, 1, c.w};
    glMaterialfv(GL_FRONT_AND_BACK, GL_AMBIENT, white);
    glMaterialfv(GL_FRONT_AND_BACK, GL_DIFFUSE, white);
  }
  switch (surface.AlphaMode) {
    case amOpaque: break;
    case amMask:
      glEnable(GL_ALPHA_TEST);
      // A fragment whose alpha equals the cutoff is kept: at 0.5, alpha 0.5 is drawn and 0.49 is
      // not.
      glAlphaFunc(GL_GEQUAL, surface.AlphaCutoff);
      break;
    case amBlend:
      glEnable(GL_BLEND);
      glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
      // A blended surface is still tested against the depth buffer but does not write to it, so it
      // cannot hide what is drawn behind it later.
      glDepthMask(GL_FALSE);
      break;
  }
  if (surface.DoubleSided) {
    SetFaceCulling(rci, false);
    // With two-sided lighting OpenGL lights back faces with the reversed normal, so the inside is
    // not shaded as if seen from outside.
    glLightModeli(GL_LIGHT_MODEL_TWO_SIDE, GL_TRUE);
  }
}

// The scene's lights and OpenGL's defaults back.
void EndSurface(const TGLSurface& surface, TRenderContextInfo& rci) {
  // What to undo is worked out from `surface`, `rci` and the colour material switch, so these must
  // be as they were in BeginSurface.
  glLightModelfv(GL_LIGHT_MODEL_AMBIENT, kDefaultAmbient);
  for (int i = 0; i < rci.LightCount; ++i) {
    const TSceneLight& light = rci.Lights[i];
    glLightfv(GL_LIGHT0 + static_cast<GLenum>(light.Index), GL_AMBIENT, &light.Ambient.x);
    glLightfv(GL_LIGHT0 + static_cast<GLenum>(light.Index), GL_DIFFUSE, &light.Diffuse.x);
  }
  if (glIsEnabled(GL_COLOR_MATERIAL) == GL_FALSE) {
    const GLfloat ambient[4] = {0.2f, 0.2f, 0.2f, 1}, diffuse[4] = {0.8f, 0.8f, 0.8f, 1};
    glMaterialfv(GL_FRONT_AND_BACK, GL_AMBIENT, ambient);
    glMaterialfv(GL_FRONT_AND_BACK, GL_DIFFUSE, diffuse);
  }
  if (surface.AlphaMode == amMask) glDisable(GL_ALPHA_TEST);
  if (surface.AlphaMode == amBlend) {
    glDisable(GL_BLEND);
    glDepthMask(GL_TRUE);
  }
  if (surface.DoubleSided) {
    // Culling comes back only if the context asks for it; otherwise it was not on for this pass to
    // restore.
    if (rci.FaceCulling) SetFaceCulling(rci, true);
    glLightModeli(GL_LIGHT_MODEL_TWO_SIDE, GL_FALSE);
  }
}

}  // namespace

void TGLTextureMaterialPasses::BeginPass(TGLLibMaterial& material, TRenderContextInfo& rci) {
  if (material.Surface.Shaded) BeginSurface(material.Surface, rci);
  TGLTexture& texture = material.Texture;
  // Tested after the surface setup, so a material without a picture is still shaded. Texturing is
  // switched off explicitly, as an earlier draw may have left it on.
  if (!texture.Enabled || texture.Image.Empty()) {
    glDisable(GL_TEXTURE_2D);
    return;
  }
  // A changed picture is uploaded again into the same handle; a new handle is made only when there
  // is none.
  if (texture.Handle == 0 || texture.HandleRevision != texture.Image.Revision()) {
    GLuint handle = texture.Handle;
    if (handle == 0) glGenTextures(1, &handle);
    glBindTexture(GL_TEXTURE_2D, handle);
    // Relies on the order of the filter values: those from miNearestMipmapNearest on need the
    // whole chain, without which OpenGL treats the texture as incomplete. The table below is
    // indexed by the same values and must keep their order.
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
    // The direct bind above went past the cache, which could otherwise skip the next bind on the
    // strength of an outdated handle.
    if (rci.StateCache != nullptr) rci.StateCache->Invalidate();
  }
  if (rci.StateCache != nullptr)
    rci.StateCache->BindTexture(0, texture.Handle);
  else
    glBindTexture(GL_TEXTURE_2D, texture.Handle);
  static const GLint modes[] = {GL_DECAL, GL_MODULATE, GL_BLEND, GL_REPLACE};
  // TextureMode is the index into `modes`, so the table must follow the order of that enumeration.
  glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, modes[texture.TextureMode]);
  glEnable(GL_TEXTURE_2D);
}

bool TGLTextureMaterialPasses::EndPass(TGLLibMaterial& material, TRenderContextInfo& rci) {
  // Only texturing is switched off; the texture stays bound, so the cache's record holds and the
  // next pass with the same handle saves the bind.
  if (material.Texture.Enabled) glDisable(GL_TEXTURE_2D);
  if (material.Surface.Shaded) EndSurface(material.Surface, rci);
  return false;
}

}  // namespace quillo
