/*
 * Gives mesh objects alternative shapes that are copied or blended into the object's own lists.
 * Targets hold complete positions, not offsets, so applying one replaces the current vertices and
 * needs no base shape.
 */
#include "model/morphable_mesh_object.h"

#include "base/exceptions.h"

namespace quillo {

QUILLO_REGISTER_PERSISTENT_CLASS(TMeshMorphTarget);
QUILLO_REGISTER_PERSISTENT_CLASS(TMeshMorphTargetList);
QUILLO_REGISTER_PERSISTENT_CLASS(TMorphableMeshObject);

TMeshMorphTarget::TMeshMorphTarget(TMeshMorphTargetList* owner) : FOwner(owner) {
  if (owner != nullptr) owner->Add(this);
}

TMeshMorphTarget::~TMeshMorphTarget() {
  if (FOwner != nullptr) FOwner->Remove(this);
}

void TMeshMorphTargetList::TranslateVertices(const TAffineVector& delta) {
  for (int i = 0; i < Count(); ++i) Items(i)->TranslateVertices(delta);
}

void TMorphableMeshObject::Clear() {
  TMeshObject::Clear();
  MorphTargets.Clear();
}

void TMorphableMeshObject::TranslateVertices(const TAffineVector& delta) {
  TMeshObject::TranslateVertices(delta);
  // Targets hold positions of their own; left behind, the next ApplyMorphTarget would undo the
  // move.
  MorphTargets.TranslateVertices(delta);
}

void TMorphableMeshObject::ApplyMorphTarget(std::int32_t i) {
  // Lets callers ask for target 0 on an object without targets.
  if (i == 0 && MorphTargets.Count() == 0) return;
  QUILLO_ASSERT(i >= 0 && i < MorphTargets.Count());
  const TMeshMorphTarget& target = *MorphTargets.Items(i);
  if (target.Vertices.Count() > 0) Vertices.CopyFrom(&target.Vertices);
  if (target.Normals.Count() > 0) Normals.CopyFrom(&target.Normals);
}

void TMorphableMeshObject::BlendMorphTargets(std::int32_t i, std::int32_t j, float f) {
  // The exact ends are plain copies and check only the index they use. Other values of f are not
  // clamped.
  if (f == 0.0f) {
    ApplyMorphTarget(i);
    return;
  }
  if (f == 1.0f) {
    ApplyMorphTarget(j);
    return;
  }
  QUILLO_ASSERT(i >= 0 && i < MorphTargets.Count() && j >= 0 && j < MorphTargets.Count());
  const TMeshMorphTarget& a = *MorphTargets.Items(i);
  const TMeshMorphTarget& b = *MorphTargets.Items(j);
  if (a.Vertices.Count() > 0) Vertices.Interpolate(a.Vertices, b.Vertices, f);
  if (a.Normals.Count() > 0) {
    Normals.Interpolate(a.Normals, b.Normals, f);
    // A mix of unit normals is shorter than 1: halfway between (1,0,0) and (0,1,0) lies
    // (0.5,0.5,0), of length about 0.71.
    Normals.NormalizeItems();
  }
}

void TMorphableMeshObject::WriteToArchive(TArchiveWriter& writer) const {
  writer.WriteInteger(0);
  TMeshObject::WriteToArchive(writer);
  MorphTargets.WriteToArchive(writer);
}

void TMorphableMeshObject::ReadFromArchive(TArchiveReader& reader) {
  ReadVersion(reader, 0);
  TMeshObject::ReadFromArchive(reader);
  MorphTargets.ReadFromArchive(reader);
}

}  // namespace quillo
