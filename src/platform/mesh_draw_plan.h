// How a mesh object's face groups reach OpenGL, worked out once per change
// of its structure and kept in the object's DrawCache (model/draw_cache.h),
// with the state one draw of the object carries from group to group.
//
// - TFGVertexNormalTexIndexList (triangles, strips, fans): from vertex
//   arrays, one glDrawElements per group. Their corners' (vertex, normal,
//   texture coordinate) triples become one stream of distinct vertices for
//   the whole object; the stream's positions, normals and texture
//   coordinates are gathered from the object's lists at every draw, so a new
//   pose shows at the next frame and nothing a pose changes is kept.
// - Vertex colours (one per vertex, linear light) are converted to sRGB for
//   display once, when the plan is made: per vertex (VertexColors) and per
//   stream vertex (StreamColors).
// - TFGVertexIndexList: glDrawElements over the object's own arrays.
// - TFGIndexTexCoordList (a texture coordinate of its own per corner):
//   immediate mode.
//
// Every index is checked when the plan is made; drawing trusts the plan as
// long as the object's list sizes are those it was made for (PlanOf makes it
// again when they are not). Making a plan raises Exception "Face group corner
// N is outside its mesh object's lists" for an index beyond its list, and
// EAssertionFailed for quads of separate indices, which OpenGL cannot draw
// from one index list; nothing is kept then.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "base/vector_types.h"
#include "model/draw_cache.h"
#include "model/face_groups.h"

namespace quillo {

class TMeshObject;

enum class TGroupDraw : std::uint8_t {
  Stream,        // from the object's stream of distinct corners
  Indexed,       // over the object's own arrays
  OwnTexCoords,  // immediate mode
  Nothing        // no corners
};

struct TFaceGroupPlan {
  TFaceGroup* Group = nullptr;  // one of the object's, in list order
  TGroupDraw How = TGroupDraw::Nothing;
  TFaceGroupPrimitive Primitive = fgpTriangles;
  std::uint32_t First = 0, Count = 0;  // Stream: the group's corners in the plan's Indices
  std::int32_t RenderGroupId = 0;      // the mark of drawing grouped by material
};

class TMeshObjectPlan : public TDrawCache {
 public:
  // The plan of `mesh` as it is now (raises as the header comment says).
  explicit TMeshObjectPlan(const TMeshObject& mesh);

  // Whether the object's lists have the sizes the plan was made for.
  bool Fits(const TMeshObject& mesh) const;
  // The stream's positions, normals and texture coordinates from the
  // object's lists as they are now; allocates nothing after the first time.
  void Gather(const TMeshObject& mesh);

  std::vector<TFaceGroupPlan> Groups;
  std::vector<std::uint32_t> Indices;  // the Stream groups' corners, into the stream
  std::vector<TAffineVector> Positions, Normals;
  std::vector<TTexPoint> TexCoords;  // empty when the object has none
  bool StreamHasTexCoords = false;
  // The vertex colours as shown (sRGB), per object vertex and per stream
  // vertex; both empty unless the object has one colour per vertex.
  std::vector<TVector4f> VertexColors, StreamColors;

  // The state one draw of the object carries from group to group.
  bool ArraysBound = false;          // the object's own arrays are bound (BindArrays)
  bool StreamBound = false;          // the stream's arrays are bound
  bool LightmapUnitEnabled = false;  // the second texture unit is on for a lightmap
  std::int32_t LastLightmapIndex = -1;
  std::int32_t RenderGroupCounter = 1;  // the next mark of drawing grouped by material

 private:
  std::vector<std::int32_t> FFrom;  // three per stream vertex: its vertex, normal and texture coordinate
  int FVertices = 0, FNormals = 0, FTexCoords = 0, FColors = 0, FGroups = 0;
};

// The plan kept in `mesh`'s DrawCache, made (again) when there is none or it
// no longer fits.
TMeshObjectPlan& PlanOf(TMeshObject& mesh);

}  // namespace quillo
