// The library of materials that face groups find by name, with texture
// materials whose pictures are decoded from image files. Nothing here calls
// OpenGL: the drawing layer applies materials and uploads their pictures.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "base/vector_types.h"
#include "model/texture_image.h"

namespace quillo {

class TGLMaterialLibrary;

enum TGLMinFilter : std::uint8_t {
  miNearest,
  miLinear,
  miNearestMipmapNearest,
  miLinearMipmapNearest,
  miNearestMipmapLinear,
  miLinearMipmapLinear
};
enum TGLMagFilter : std::uint8_t { maNearest, maLinear };
enum TGLTextureMode : std::uint8_t { tmDecal, tmModulate, tmBlend, tmReplace };

// A material's texture settings and picture.
struct TGLTexture {
  bool Enabled = false;
  TGLMinFilter MinFilter = miLinearMipmapLinear;
  TGLMagFilter MagFilter = maLinear;
  TGLTextureMode TextureMode = tmDecal;
  TGLTextureImage Image;
  // The drawing layer's OpenGL texture for Image (0: none yet) and the picture
  // revision it holds.
  std::uint32_t Handle = 0;
  std::uint32_t HandleRevision = 0;
};

enum TGLAlphaMode : std::uint8_t {
  amOpaque,  // alpha ignored
  amMask,    // a fragment whose alpha is below the cut-off is not drawn
  amBlend    // blended over what is behind (such groups come after the opaque ones)
};

// How a material's surface takes the light.
struct TGLSurface {
  // False: as the drawing's colour and the scene's lights make it (the
  // doll's textures, unchanged). True: the base colour (times the picture
  // and the vertex colours) lit by the scene's lights, ambient kShadedAmbient
  // and diffuse kShadedDiffuse of it, so that the shape reads.
  bool Shaded = false;
  TVector4f BaseColor{1, 1, 1, 1};  // RGBA, 0..1, in the space LinearColor says
  // How BaseColor is kept: false, as it is shown (the doll's materials, a
  // robot's colours: drawn as they are); true, linear light, as glTF keeps
  // its colours: drawn converted to sRGB, as other viewers show them.
  bool LinearColor = false;
  TGLAlphaMode AlphaMode = amOpaque;
  float AlphaCutoff = 0.5f;  // amMask only
  bool DoubleSided = false;  // drawn and lit from both sides
};
inline constexpr float kShadedAmbient = 0.35f;
inline constexpr float kShadedDiffuse = 0.5f;
// The base colour of a material without a picture where the file gives none.
inline constexpr TVector4f kNeutralGrey{0.8f, 0.8f, 0.8f, 1};

// A named material of a library.
class TGLLibMaterial {
 public:
  TGLLibMaterial(TGLMaterialLibrary* library, std::string name) : FLibrary(library), FName(std::move(name)) {}
  TGLLibMaterial(const TGLLibMaterial&) = delete;
  TGLLibMaterial& operator=(const TGLLibMaterial&) = delete;
  virtual ~TGLLibMaterial() = default;

  TGLMaterialLibrary* Library() const { return FLibrary; }
  const std::string& Name() const { return FName; }
  TGLTexture Texture;
  TGLSurface Surface;

 private:
  TGLMaterialLibrary* FLibrary;
  std::string FName;
};

// Something that keeps a reference to a library and must forget it when the
// library is destroyed.
class TGLMaterialLibraryUser {
 public:
  virtual ~TGLMaterialLibraryUser() = default;
  virtual void LibraryDestroyed(TGLMaterialLibrary& library) = 0;
};

// Owns its materials; references handed out stay valid until the library is
// cleared or destroyed. Subscribed users are told when it is destroyed.
class TGLMaterialLibrary {
 public:
  TGLMaterialLibrary() = default;
  TGLMaterialLibrary(const TGLMaterialLibrary&) = delete;
  TGLMaterialLibrary& operator=(const TGLMaterialLibrary&) = delete;
  virtual ~TGLMaterialLibrary();

  int Count() const { return static_cast<int>(FMaterials.size()); }
  TGLLibMaterial& Materials(int i) const { return *FMaterials[static_cast<std::size_t>(i)]; }
  // The first material whose name equals `name` exactly (case-sensitive), or none.
  virtual TGLLibMaterial* LibMaterialByName(const std::string& name) const;
  // Appends a material with no texture.
  TGLLibMaterial& AddMaterial(const std::string& name);
  // Appends a textured material (trilinear filtering, modulated). With a file
  // name its picture is loaded from that file; when that fails the material
  // stays with an empty picture and ETexture is raised.
  TGLLibMaterial& AddTextureMaterial(const std::string& name, const std::string& imageFileName);
  void Clear();

  // Frees the OpenGL objects of every material (the drawing layer's part).
  virtual void ReleaseGLHandles() {}

  void Subscribe(TGLMaterialLibraryUser* user);
  void Unsubscribe(TGLMaterialLibraryUser* user);

 private:
  std::vector<std::unique_ptr<TGLLibMaterial>> FMaterials;
  std::vector<TGLMaterialLibraryUser*> FUsers;
};

}  // namespace quillo
