/*
 * Turns the face groups of a mesh object into one shared index list plus a drawing method for each
 * group, and keeps the result in the object's DrawCache. The constructor checks the indices and
 * reduces stream corners to distinct triples held in FFrom. Gather later follows those triples to
 * refill the vertex arrays from the object's current lists. PlanOf is the way in: it hands back
 * the kept plan while Fits finds the list sizes unchanged, and otherwise builds a new one.
 */
#include "platform/mesh_draw_plan.h"

#include <cstring>

#include "base/color_space.h"
#include "base/exceptions.h"
#include "base/hash_index.h"
#include "model/mesh_object.h"

namespace quillo {

namespace {

[[noreturn]] void RaiseCorner(int k) {
  throw Exception(Format("Face group corner %d is outside its mesh object's lists", k));
}

// The unsigned cast folds two tests into one: a negative index becomes huge (-1 turns into
// 4294967295) and fails the comparison just as one past the end does.
bool Within(std::int32_t index, int count) { return static_cast<unsigned>(index) < static_cast<unsigned>(count); }

}  // namespace

TMeshObjectPlan::TMeshObjectPlan(const TMeshObject& mesh)
    : FVertices(mesh.Vertices.Count()),
      FNormals(mesh.Normals.Count()),
      FTexCoords(mesh.TexCoords.Count()),
      FColors(mesh.Colors.Count()),
      FGroups(mesh.FaceGroups.Count()) {
  StreamHasTexCoords = FTexCoords > 0;
  // Distinct (vertex, normal, texture coordinate) triples, found through the one hash index.
  THashIndex<1> distinct;
  // Hashes an entry by its number, reading the triple from FFrom, so a triple must be stored there
  // before it is hashed.
  const auto hashOf = [this](std::int32_t e) {
    const std::int32_t* t = &FFrom[3 * static_cast<std::size_t>(e)];
    return MixHash(static_cast<std::uint64_t>(static_cast<std::uint32_t>(t[0])) << 32 ^
                   static_cast<std::uint64_t>(static_cast<std::uint32_t>(t[1])) << 16 ^
                   static_cast<std::uint32_t>(t[2]));
  };
  Groups.reserve(static_cast<std::size_t>(FGroups));
  for (int g = 0; g < FGroups; ++g) {
    TFaceGroup* group = mesh.FaceGroups.Items(g);
    TFaceGroupPlan plan;
    plan.Group = group;
    plan.First = static_cast<std::uint32_t>(Indices.size());
    // The first cast that matches decides, so a type deriving from another one tested here has to
    // come before it.
    if (auto* corners = dynamic_cast<TFGVertexNormalTexIndexList*>(group)) {
      const TIntegerList& vertices = corners->VertexIndices;
      const TIntegerList& normalList = corners->NormalIndices;
      const TIntegerList& texList = corners->TexCoordIndices;
      QUILLO_ASSERT(texList.Count() == 0 || texList.Count() >= vertices.Count());
      QUILLO_ASSERT(normalList.Count() == 0 || normalList.Count() >= vertices.Count());
      if (corners->Primitive == fgpQuads) QUILLO_ASSERT_FAIL();  // no index list draws them
      // An empty list means the vertex index serves for that attribute too: vertices 4, 7 without
      // a normal list take normals 4 and 7.
      const TIntegerList& normals = normalList.Count() > 0 ? normalList : vertices;
      const TIntegerList& texCoords = texList.Count() > 0 ? texList : vertices;
      plan.How = TGroupDraw::Stream;
      plan.Primitive = corners->Primitive;
      for (int k = 0; k < vertices.Count(); ++k) {
        // Without texture coordinates the third number is fixed at 0, so it neither splits corners
        // nor needs a range check.
        const std::int32_t triple[3] = {vertices[k], normals[k], StreamHasTexCoords ? texCoords[k] : 0};
        if (!Within(triple[0], FVertices) || !Within(triple[1], FNormals) ||
            (StreamHasTexCoords && !Within(triple[2], FTexCoords)))
          RaiseCorner(k);
        const auto entry = static_cast<std::int32_t>(FFrom.size() / 3);
        FFrom.insert(FFrom.end(), triple, triple + 3);
        const std::int32_t kept = distinct.Insert(entry, hashOf(entry), hashOf, [&](std::int32_t e) {
          return std::memcmp(&FFrom[3 * static_cast<std::size_t>(e)], triple, sizeof triple) == 0;
        });
        // Dropping the duplicate keeps entry numbers dense. Corners A, B, A append entries 0, 1
        // and 2; the third finds 0, FFrom shrinks back to six numbers and Indices reads 0, 1, 0.
        if (kept != entry) FFrom.resize(FFrom.size() - 3);  // an earlier one serves
        Indices.push_back(static_cast<std::uint32_t>(kept));
      }
    } else if (auto* own = dynamic_cast<TFGIndexTexCoordList*>(group)) {
      QUILLO_ASSERT(own->VertexIndices.Count() == own->TexCoords.Count());
      plan.How = TGroupDraw::OwnTexCoords;
      plan.Primitive = own->Primitive;
      for (int k = 0; k < own->VertexIndices.Count(); ++k) {
        if (!Within(own->VertexIndices[k], FVertices)) RaiseCorner(k);
        // These indices point into the object's own vertex list, not into the stream.
        Indices.push_back(static_cast<std::uint32_t>(own->VertexIndices[k]));
      }
    } else if (auto* indexed = dynamic_cast<TFGVertexIndexList*>(group)) {
      plan.How = TGroupDraw::Indexed;
      plan.Primitive = indexed->Primitive;
      for (int k = 0; k < indexed->VertexIndices.Count(); ++k) {
        if (!Within(indexed->VertexIndices[k], FVertices)) RaiseCorner(k);
        Indices.push_back(static_cast<std::uint32_t>(indexed->VertexIndices[k]));
      }
    } else {
      throw EAbstractError("Abstract Error: TFaceGroup.Draw");
    }
    plan.Count = static_cast<std::uint32_t>(Indices.size()) - plan.First;
    if (plan.Count == 0 || plan.Primitive > fgpQuads) plan.How = TGroupDraw::Nothing;
    Groups.push_back(plan);
  }
  const std::size_t stream = FFrom.size() / 3;
  // Sized once here, so Gather only overwrites elements and the array addresses stay put.
  Positions.resize(stream);
  Normals.resize(stream);
  TexCoords.resize(StreamHasTexCoords ? stream : 0);
  // Any other number of colours leaves both colour lists empty, which the drawing code reads as
  // having no vertex colours.
  if (FColors > 0 && FColors == FVertices) {
    VertexColors.reserve(static_cast<std::size_t>(FColors));
    for (int v = 0; v < FColors; ++v) VertexColors.push_back(LinearToSrgb(mesh.Colors[v]));
    StreamColors.resize(stream);
    for (std::size_t k = 0; k < stream; ++k) StreamColors[k] = VertexColors[static_cast<std::size_t>(FFrom[3 * k])];
  }
}

// Compares sizes only: a new pose changes values but not counts, so the plan survives it.
bool TMeshObjectPlan::Fits(const TMeshObject& mesh) const {
  return mesh.Vertices.Count() == FVertices && mesh.Normals.Count() == FNormals &&
         mesh.TexCoords.Count() == FTexCoords && mesh.Colors.Count() == FColors && mesh.FaceGroups.Count() == FGroups;
}

// Indexes without checks, relying on the constructor's range tests and on list sizes that still
// fit.
void TMeshObjectPlan::Gather(const TMeshObject& mesh) {
  const TAffineVector* v = mesh.Vertices.List();
  const TAffineVector* n = mesh.Normals.List();
  const TAffineVector* t = mesh.TexCoords.List();
  const std::int32_t* from = FFrom.data();
  const std::size_t stream = Positions.size();
  for (std::size_t k = 0; k < stream; ++k, from += 3) {
    Positions[k] = v[from[0]];
    Normals[k] = n[from[1]];
  }
  if (!StreamHasTexCoords) return;
  from = FFrom.data();
  for (std::size_t k = 0; k < stream; ++k, from += 3) TexCoords[k] = {t[from[2]].x, t[from[2]].y};
}

TMeshObjectPlan& PlanOf(TMeshObject& mesh) {
  auto* plan = dynamic_cast<TMeshObjectPlan*>(mesh.DrawCache.Get());
  if (plan != nullptr && plan->Fits(mesh)) return *plan;
  auto made = std::make_unique<TMeshObjectPlan>(mesh);
  plan = made.get();
  // Reached only once the constructor has succeeded, so a throwing one leaves DrawCache as it was.
  // The raw pointer is taken beforehand because made gives up ownership here.
  mesh.DrawCache.Set(std::move(made));
  return *plan;
}

}  // namespace quillo
