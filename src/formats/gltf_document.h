// A glTF 2.0 document (.gltf text or .glb binary), parsed once and checked in
// one pass: what the glTF reader's builders stand on (internal to the formats
// layer).
//
// Parse() reads the JSON once, then validates and resolves the document as a
// whole: every index becomes a checked reference (a pointer into the
// document), every accessor a use names is checked against its buffer view
// (type, component type, normalisation, range) for that use, index lists
// against their vertex counts, the node graph for cycles and second parents.
// After it the builders read without checking again; only numbers that are
// not finite are found while reading (ReadFloats).
//
// Hostile input: nothing is read before it is checked; counts are bounded
// (an accessor without a buffer view at 16 M elements, a file or buffer at
// 2 GiB); every failure raises Exception naming the part ("accessor 3
// (POSITION of mesh 0 primitive 1): ...", "node 4: ..."). Files named by URI
// are read only from the options' folder: a relative path without "..", a
// scheme, a backslash or a NUL (IsSafeRelativeUri); data: URIs are decoded.
// Pictures are not decoded here: images keep their bytes or their file name
// for the picture loader. Extensions the file requires that this reader does
// not support are all named before any other check.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/vector_types.h"

namespace quillo::gltf {

// Component types, as glTF numbers them.
enum TComponentType : int {
  ctByte = 5120,
  ctUnsignedByte = 5121,
  ctShort = 5122,
  ctUnsignedShort = 5123,
  ctUnsignedInt = 5125,
  ctFloat = 5126
};

struct TBufferView;

struct TAccessor {
  std::size_t Index = 0;
  int ComponentType = ctFloat;
  int Components = 1;  // SCALAR 1, VEC2 2, VEC3 3, VEC4 4, MAT2 4, MAT3 9, MAT4 16
  std::size_t Count = 0;
  bool Normalized = false;
  bool Sparse = false;
  const TBufferView* View = nullptr;  // none: every element is zero
  std::size_t ByteOffset = 0;
  // Set when a use checked the layout: the elements lie `Stride` bytes apart
  // in Bytes, each Components numbers of ComponentSize bytes.
  bool Checked = false;
  std::string Use;  // "accessor N (what the first use was)", for messages
  std::span<const std::uint8_t> Bytes;
  std::size_t Stride = 0, ComponentSize = 0;
};

struct TBufferView {
  std::size_t Index = 0;
  std::span<const std::uint8_t> Bytes;
  std::size_t ByteStride = 0;  // 0: elements packed
};

struct TImage {
  std::size_t Index = 0;
  std::string Name;                     // for messages: the URI, or "picture N"
  std::span<const std::uint8_t> Bytes;  // embedded (data: URI or buffer view), or
  std::optional<std::string> File;      // a file beside the model (URI decoded)
};

// KHR_texture_transform of a texture reference.
struct TTextureTransform {
  float Offset[2] = {0, 0};
  float Rotation = 0;  // radians
  float Scale[2] = {1, 1};
  bool Present = false;
};

struct TTextureRef {
  const TImage* Image = nullptr;  // none: a texture without a picture this reader can read
  std::size_t Texture = 0;
  int TexCoord = 0;
  TTextureTransform Transform;
};

enum class TAlphaMode : std::uint8_t { Opaque, Mask, Blend };

struct TMaterial {
  std::size_t Index = 0;
  std::string Name;
  TVector4f BaseColorFactor{1, 1, 1, 1};
  std::optional<TTextureRef> BaseColorTexture;
  TAlphaMode AlphaMode = TAlphaMode::Opaque;
  float AlphaCutoff = 0.5f;
  bool DoubleSided = false;
  // Properties this reader passes over (normal, occlusion, emissive,
  // metallic-roughness pictures, material extensions), named for a warning.
  std::vector<std::string> PassedOver;
};

struct TAttribute {
  std::string Name;  // POSITION, NORMAL, TEXCOORD_0, ...
  const TAccessor* Accessor = nullptr;
};

struct TPrimitive {
  std::vector<TAttribute> Attributes;  // checked for the uses this reader makes
  const TAccessor* Indices = nullptr;  // none: the vertices in order
  const TMaterial* Material = nullptr;
  int Mode = 4;  // TRIANGLES
  std::size_t Targets = 0;
  // The attribute's accessor, or none.
  const TAccessor* Find(std::string_view name) const;
};

struct TMesh {
  std::size_t Index = 0;
  std::vector<TPrimitive> Primitives;
};

struct TSkin;

// A robot's joint as our writer keeps it in the extras of its child's node
// ("extras": {"joint": {"name", "index", "type", "axis", "lower", "upper",
// "mimic", "multiplier", "offset"}}).
struct TNodeJoint {
  std::string Name, Type, Mimic;  // type: revolute, continuous, prismatic or fixed
  TAffineVector Axis{1, 0, 0};
  bool HasLimits = false;
  float Lower = 0, Upper = 0, Multiplier = 1, Offset = 0;
  double Order = -1;  // "index": its place in the robot's joint table, or -1
};

struct TNode {
  std::size_t Index = 0;
  std::string Name;  // "node N" when the file gives none
  const TNode* Parent = nullptr;
  std::vector<const TNode*> Children;
  const TMesh* Mesh = nullptr;
  const TSkin* Skin = nullptr;
  // The rest transform: a matrix (ours: row vectors, +Y up as glTF has it),
  // or translation, rotation (x, y, z, w) and scale.
  bool HasMatrix = false;
  TMatrix Matrix = IdentityMatrix;
  TAffineVector Translation{0, 0, 0};
  TQuaternion Rotation{0, 0, 0, 1};
  TAffineVector Scale{1, 1, 1};
  int Depth = 0;  // 0 for a root
  // The joint in its extras; a malformed one is passed over with a warning.
  std::optional<TNodeJoint> Joint;
  // The local matrix of the rest transform.
  TMatrix Local() const;
};

struct TSkin {
  std::size_t Index = 0;
  std::string Name;
  std::vector<const TNode*> Joints;                // distinct
  const TAccessor* InverseBindMatrices = nullptr;  // none: identities; else checked MAT4 floats, one per joint
};

enum class TPath : std::uint8_t { Translation, Rotation, Scale, Weights };
enum class TInterpolation : std::uint8_t { Linear, Step, CubicSpline };

struct TAnimationSampler {
  const TAccessor* Input = nullptr;   // checked: float scalars, at least one
  const TAccessor* Output = nullptr;  // checked for the path of the channel that uses it
  TInterpolation Interpolation = TInterpolation::Linear;
};

struct TChannel {
  std::size_t Index = 0;
  const TNode* Node = nullptr;  // none: a channel without a target node
  TPath Path = TPath::Translation;
  const TAnimationSampler* Sampler = nullptr;
};

struct TAnimation {
  std::size_t Index = 0;
  std::string Name;  // "animation N" when the file gives none
  std::vector<TAnimationSampler> Samplers;
  std::vector<TChannel> Channels;
};

class TDocument {
 public:
  // Parses and checks `bytes` (a .glb when they start with "glTF", else .gltf
  // text); buffers named by URI are read from `folder` (empty: the current
  // directory). Raises Exception for anything the header comment lists.
  static std::unique_ptr<const TDocument> Parse(std::string_view bytes, const std::filesystem::path& folder);

  // A document made in memory instead of parsed: another format's scene in
  // glTF's terms, for the same builders. The maker fills the public lists as
  // Parse() would leave them (every reference resolved, indices within their
  // vertex counts, key times increasing, Order parents first), sizing each
  // list before it takes pointers into it, and makes its accessors here.
  static std::unique_ptr<TDocument> Make();
  // A checked accessor over `count` elements of `components` numbers of
  // `componentType` (float or unsigned int), `stride` bytes apart from the
  // start of `bytes`, read in place: the maker keeps `bytes` alive and
  // unchanged as long as the document. `use` names it in messages. Raises
  // Exception when the elements do not fit in `bytes`.
  const TAccessor& AddAccessor(std::span<const std::uint8_t> bytes, int componentType, int components,
                               std::size_t count, std::size_t stride, std::string use);
  // The same over numbers the document keeps (tightly packed).
  const TAccessor& AddFloats(std::vector<float> values, int components, std::string use);
  const TAccessor& AddUnsigned(std::vector<std::uint32_t> values, int components, std::string use);
  // Keeps `bytes` (a picture made for an image, say) as long as the document.
  std::span<const std::uint8_t> Keep(std::vector<std::uint8_t> bytes);

  TDocument(const TDocument&) = delete;
  TDocument& operator=(const TDocument&) = delete;

  std::vector<TNode> Nodes;
  std::vector<const TNode*> Order;  // every node, parents before children
  std::vector<TMesh> Meshes;
  std::vector<TSkin> Skins;
  std::vector<TMaterial> Materials;
  std::vector<TImage> Images;
  std::vector<TAnimation> Animations;
  // The scene shown: the default one, else the first; its root nodes. Without
  // scenes every root node of the graph.
  std::vector<const TNode*> SceneRoots;
  std::vector<std::string> ExtensionsUsed;
  // Everything passed over while checking (a morph target's accessors that
  // are not read, a used extension that is not read), for the report.
  std::vector<std::string> Warnings;

 private:
  TDocument() = default;
  class TParser;
  std::vector<std::vector<std::uint8_t>> FData;  // buffers and data: URIs decoded
  std::vector<TAccessor> FAccessors;
  std::vector<TBufferView> FViews;
  // What Make()'s documents hold: accessors and numbers that never move.
  std::deque<TAccessor> FMadeAccessors;
  std::deque<std::vector<float>> FMadeFloats;
  std::deque<std::vector<std::uint32_t>> FMadeUnsigned;
};

// Reads a checked accessor as floats, `Components` per element: floats as
// they are, normalised integers mapped to [0, 1] or [-1, 1], other integers
// as their values. Raises Exception "accessor N (what): element I holds a
// number that is not finite" (what as the checking use named it).
std::vector<float> ReadFloats(const TAccessor& accessor);
// Reads a checked accessor of unsigned integers.
std::vector<std::uint32_t> ReadUnsigned(const TAccessor& accessor);

// Whether `uri` may be opened as a file beside the model: relative, without
// "..", a scheme, a backslash or a NUL.
bool IsSafeRelativeUri(std::string_view uri);
// The file a URI names (its %XX escapes decoded), when it may be opened
// beside the model; nothing for a data: URI or any other.
std::optional<std::string> FileOfUri(std::string_view uri);

}  // namespace quillo::gltf
