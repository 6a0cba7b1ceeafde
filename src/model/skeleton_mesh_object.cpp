/*
 * Binds vertices to bones through a row-major table of weighted influences and computes the posed
 * mesh from it. PrepareBoneSpaceMeshes makes one copy of the mesh per slot, each vertex moved by
 * the inverse of its bone's matrix; PoseMesh takes these copies through the palette's matrices and
 * blends them by weight into Vertices and Normals. Preparing has to come before posing, and again
 * after the vertex count or the table's width changes. Reshape alone changes the table's
 * dimensions, and edits to the table drop the cached list of bones in use.
 */
#include "model/skeleton_mesh_object.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <unordered_map>

#include "base/exceptions.h"
#include "base/vector_geometry.h"
#include "model/base_mesh.h"
#include "model/mesh_object_list.h"
#include "model/skeleton.h"

namespace quillo {

QUILLO_REGISTER_PERSISTENT_CLASS(TSkeletonMeshObject);

namespace {

// Single-precision transforms of the posing loop.
inline TAffineVector TransformAsPoint(const TAffineVector& p, const TMatrix& a) {
  // Row vector times matrix, with the translation in row 3; the fourth column is not used and
  // there is no division by w.
  return {p.x * a.m[0][0] + p.y * a.m[1][0] + p.z * a.m[2][0] + a.m[3][0],
          p.x * a.m[0][1] + p.y * a.m[1][1] + p.z * a.m[2][1] + a.m[3][1],
          p.x * a.m[0][2] + p.y * a.m[1][2] + p.z * a.m[2][2] + a.m[3][2]};
}

inline TAffineVector TransformAsDirection(const TAffineVector& n, const TMatrix& a) {
  // Row 3 is left out, so a bone's translation does not affect normals.
  return {n.x * a.m[0][0] + n.y * a.m[1][0] + n.z * a.m[2][0], n.x * a.m[0][1] + n.y * a.m[1][1] + n.z * a.m[2][1],
          n.x * a.m[0][2] + n.y * a.m[1][2] + n.z * a.m[2][2]};
}

// Zero gives NaNs.
inline TAffineVector Normalized(const TAffineVector& n) {
  const float inverse = 1.0f / std::sqrt(n.x * n.x + n.y * n.y + n.z * n.z);
  return {n.x * inverse, n.y * inverse, n.z * inverse};
}

// Posing of a one-slot table: every vertex (and normal) by its bone's matrix.
// The bone numbers were checked against the palette.
template <bool WithNormals, bool Normalize>
void PoseOneBone(const TBonePalette& palette, const TBoneInfluence* table, const TAffineVector* sourceVertices,
                 const TAffineVector* sourceNormals, TAffineVector* vertices, TAffineVector* normals,
                 std::int32_t count) {
  for (std::int32_t i = 0; i < count; ++i) {
    const TMatrix& a = palette[table[i].BoneNumber];
    // The weight is not read: a row of {5, 0.25} still moves its vertex fully with bone 5.
    vertices[i] = TransformAsPoint(sourceVertices[i], a);
    if constexpr (WithNormals) {
      const TAffineVector n = TransformAsDirection(sourceNormals[i], a);
      normals[i] = Normalize ? Normalized(n) : n;
    }
  }
}

[[noreturn]] void RaiseMissingBone(std::int32_t bone, std::int32_t vertex) {
  throw Exception(Format("Bone %d, named by the influences of vertex %d, is not in the skeleton", bone, vertex));
}

}  // namespace

TSkeletonMeshObject::~TSkeletonMeshObject() = default;

TSkeleton& TSkeletonMeshObject::OwnerSkeleton() const {
  TGLBaseMesh* mesh = Owner() != nullptr ? Owner()->Owner() : nullptr;
  if (mesh == nullptr) throw Exception("The skinned mesh object belongs to no mesh with a skeleton");
  return mesh->Skeleton;
}

// ---- The influence table

void TSkeletonMeshObject::Reshape(std::int32_t rows, std::int32_t width) {
  QUILLO_ASSERT(rows >= 0 && width >= 0);
  // Appended rows keep the vertex index; any other change makes it rebuild.
  FBonesInUseRows = -1;
  // The product is taken in 64 bits. A table without cells releases its storage but remembers both
  // dimensions: 10 rows set at width 0 become 10 zero rows of 2 slots once the width is set to 2.
  if (static_cast<long long>(rows) * width == 0) {
    std::vector<TBoneInfluence>().swap(FTable);
    FAllocatedRows = 0;
    FRowCount = rows;
    FWidth = width;
    return;
  }
  const auto cell = [](std::int32_t row, std::int32_t w, std::int32_t slot) {
    return static_cast<std::size_t>(row) * static_cast<std::size_t>(w) + static_cast<std::size_t>(slot);
  };
  if (width != FWidth || FTable.empty()) {
    // A new layout: copy what both shapes hold; everything else is zero.
    const std::int32_t allocated = std::max(rows, FAllocatedRows);
    // The width is the row stride, so a new width moves the cells: row 2, slot 1 is at index 5
    // with two slots per row and at index 7 with three. Hence the copy into a second table, row by
    // row.
    std::vector<TBoneInfluence> table(cell(allocated, width, 0), TBoneInfluence{0, 0.0f});
    const std::int32_t keepRows = std::min(rows, FRowCount);
    const std::int32_t keepWidth = std::min(width, FWidth);
    if (!FTable.empty())
      for (std::int32_t i = 0; i < keepRows; ++i)
        std::memcpy(&table[cell(i, width, 0)], &FTable[cell(i, FWidth, 0)],
                    static_cast<std::size_t>(keepWidth) * sizeof(TBoneInfluence));
    FTable.swap(table);
    FAllocatedRows = allocated;
  } else if (rows > FAllocatedRows) {
    // Rows are appended one at a time while reading: grow geometrically.
    const std::int32_t allocated = static_cast<std::int32_t>(
        std::min<long long>(std::max<long long>({rows, 2LL * FAllocatedRows, 16LL}), INT32_MAX));
    // Row 17 over 16 allocated gives max(17, 32, 16) = 32 rows. The 64-bit arithmetic and the cap
    // keep the doubling within the range of int32.
    FTable.resize(cell(allocated, width, 0), TBoneInfluence{0, 0.0f});
    FAllocatedRows = allocated;
  } else if (rows < FRowCount) {
    // Rows given up are zero when they come back.
    std::fill(FTable.begin() + static_cast<std::ptrdiff_t>(cell(rows, width, 0)),
              FTable.begin() + static_cast<std::ptrdiff_t>(cell(FRowCount, width, 0)), TBoneInfluence{0, 0.0f});
  }
  // Growing within the allocated rows takes none of the branches above: rows past FRowCount are
  // kept zero, so they only have to be counted in.
  FRowCount = rows;
  FWidth = width;
}

void TSkeletonMeshObject::SetInfluenceRowCount(std::int32_t rows) {
  if (rows != FRowCount) Reshape(rows, FWidth);
}

void TSkeletonMeshObject::SetInfluencesPerVertex(std::int32_t width) {
  if (width != FWidth) Reshape(FRowCount, width);
}

void TSkeletonMeshObject::SetInfluence(std::int32_t row, std::int32_t slot, const TBoneInfluence& influence) {
  FTable[static_cast<std::size_t>(row) * static_cast<std::size_t>(FWidth) + static_cast<std::size_t>(slot)] = influence;
  // The new influence may name another bone, so PoseMesh must collect the bones in use again.
  FBonesInUseRows = -1;
}

void TSkeletonMeshObject::AppendInfluence(std::int32_t boneNumber, float weight) {
  if (FWidth < 1) SetInfluencesPerVertex(1);
  const std::int32_t row = FRowCount;
  SetInfluenceRowCount(row + 1);
  // Writing to the table directly is enough here, since the reshape for the added row has already
  // reset FBonesInUseRows. The row's other slots are zero.
  FTable[static_cast<std::size_t>(row) * static_cast<std::size_t>(FWidth)] = {boneNumber, weight};
}

void TSkeletonMeshObject::AppendInfluences(std::span<const TBoneInfluence> influences) {
  const auto m = static_cast<std::int32_t>(influences.size());
  if (m > FWidth) SetInfluencesPerVertex(m);
  const std::int32_t row = FRowCount;
  SetInfluenceRowCount(row + 1);
  // An empty list still adds a row of zeros; without the test, a table of zero width would be
  // indexed although it has no cells.
  if (m > 0)
    std::memcpy(&FTable[static_cast<std::size_t>(row) * static_cast<std::size_t>(FWidth)], influences.data(),
                influences.size() * sizeof(TBoneInfluence));
}

// ---- Bone-space copies and posing

void TSkeletonMeshObject::PrepareBoneSpaceMeshes() {
  // Takes Vertices and Normals as they are now. PoseMesh overwrites both, so call this while they
  // hold the pose that the bones' AbsoluteMatrix describes.
  FBoneSpaceMeshes.clear();
  // Leaves no copies, so a later PoseMesh raises as if the mesh had never been prepared.
  if (FWidth == 0) return;
  const std::int32_t count = Vertices.Count();
  if (FRowCount < count)
    throw Exception(Format("The skinned mesh has %d influence rows for %d vertices", FRowCount, count));
  TSkeleton& skeleton = OwnerSkeleton();
  struct TInverses {
    TMatrix Point, Direction;
  };
  std::unordered_map<std::int32_t, TInverses> inverses;  // by bone number: every bone is inverted once
  FBoneSpaceMeshes.reserve(static_cast<std::size_t>(FWidth));
  for (std::int32_t k = 0; k < FWidth; ++k) {
    // One copy per slot, because the same vertex can follow a different bone in each slot and so
    // has different bone-space coordinates there.
    auto copy = std::make_unique<TBaseMeshObject>();
    copy->SetVertices(Vertices);
    copy->SetNormals(Normals);
    for (std::int32_t i = 0; i < count; ++i) {
      const TBoneInfluence& influence = Influence(i, k);
      auto found = inverses.find(influence.BoneNumber);
      if (found == inverses.end()) {
        const TSkeletonBone* bone = skeleton.RootBoneList.SearchBoneByNumber(influence.BoneNumber);
        TInverses inverse{IdentityMatrix, IdentityMatrix};
        if (bone != nullptr) {
          inverse.Point = bone->AbsoluteMatrix;
          inverse.Direction = bone->AbsoluteMatrix;
          // With the translation cleared before inverting, normals are taken back by the inverse
          // of the upper 3x3 part alone.
          inverse.Direction.m[3][0] = inverse.Direction.m[3][1] = inverse.Direction.m[3][2] = 0;
          inverse.Direction.m[3][3] = 1;
          Inverse4(inverse.Point);
          Inverse4(inverse.Direction);
        } else if (influence.Weight != 0.0f) {
          RaiseMissingBone(influence.BoneNumber, i);
        } else {
          // Nothing is stored for this bone number, so a later influence that names it with a
          // weight still reaches the raise above.
          continue;  // an unused slot: its copy keeps the model-space values
        }
        found = inverses.emplace(influence.BoneNumber, inverse).first;
      }
      const TVector4f p = TransformVector4(MakePoint(Vertices[i]), found->second.Point);
      copy->Vertices[i] = {p.x, p.y, p.z};
      // Fewer normals than vertices are let through here; PoseMesh accepts either none or one per
      // vertex.
      if (i < Normals.Count()) {
        const TVector4f n = TransformVector4(MakeVector(Normals[i], 0), found->second.Direction);
        copy->Normals[i] = {n.x, n.y, n.z};
      }
    }
    // Stored only when complete. If a slot raises, fewer than FWidth copies remain, and PoseMesh
    // refuses such a set.
    FBoneSpaceMeshes.push_back(std::move(copy));
  }
}

void TSkeletonMeshObject::CheckBonesInUse(const TBonePalette& palette, std::int32_t rows) {
  // Posing reads every slot of a one-slot table, and the slots with a weight of a wider one.
  const auto inUse = [this](const TBoneInfluence& influence) { return FWidth == 1 || influence.Weight != 0.0f; };
  // The list depends on the table and the row count but not on the palette, so successive poses
  // reuse it and test each distinct bone once.
  if (FBonesInUseRows != rows) {
    FBonesInUse.clear();
    for (std::int32_t i = 0; i < rows; ++i)
      for (std::int32_t k = 0; k < FWidth; ++k)
        if (inUse(InfluenceRow(i)[k])) FBonesInUse.push_back(InfluenceRow(i)[k].BoneNumber);
    // Sorting brings equal numbers together, as std::unique removes only adjacent ones: 3, 1, 3
    // becomes 1, 3.
    std::sort(FBonesInUse.begin(), FBonesInUse.end());
    FBonesInUse.erase(std::unique(FBonesInUse.begin(), FBonesInUse.end()), FBonesInUse.end());
    FBonesInUseRows = rows;
  }
  for (const std::int32_t bone : FBonesInUse) {
    if (palette.Has(bone)) continue;
    // Name the first vertex, in the order posing visits them.
    for (std::int32_t i = 0; i < rows; ++i)
      for (std::int32_t k = 0; k < FWidth; ++k)
        if (inUse(InfluenceRow(i)[k]) && !palette.Has(InfluenceRow(i)[k].BoneNumber))
          RaiseMissingBone(InfluenceRow(i)[k].BoneNumber, i);
  }
}

void TSkeletonMeshObject::PoseMesh(const TBonePalette& palette, bool normalize) {
  if (FBoneSpaceMeshes.empty()) throw EListError::IndexOutOfBounds(0);
  const TBaseMeshObject& c0 = *FBoneSpaceMeshes.front();
  const std::int32_t count = c0.Vertices.Count();
  const bool withNormals = c0.Normals.Count() > 0;
  // The loops below run on raw pointers up to count, so every array must have that length. The
  // comparison with FWidth catches a table widened after preparing, whose new slots have no copy.
  if (Vertices.Count() != count || FRowCount < count || (withNormals && c0.Normals.Count() != count) ||
      Normals.Count() != c0.Normals.Count() || BoneSpaceMeshCount() != FWidth)
    throw Exception(
        Format("The skinned mesh has %d vertices but was prepared for %d; prepare it again", Vertices.Count(), count));
  // Comes before the first write, so a missing bone leaves the mesh as it was.
  CheckBonesInUse(palette, count);
  TAffineVector* vertices = Vertices.List();
  TAffineVector* normals = Normals.List();
  if (FWidth == 1) {
    // The common case, one bone per vertex: the loop is chosen once for the
    // whole mesh and runs without tests.
    const TAffineVector* sourceVertices = c0.Vertices.List();
    const TAffineVector* sourceNormals = c0.Normals.List();
    const TBoneInfluence* table = FTable.data();
    if (!withNormals)
      PoseOneBone<false, false>(palette, table, sourceVertices, sourceNormals, vertices, normals, count);
    else if (normalize)
      PoseOneBone<true, true>(palette, table, sourceVertices, sourceNormals, vertices, normals, count);
    else
      PoseOneBone<true, false>(palette, table, sourceVertices, sourceNormals, vertices, normals, count);
    return;
  }
  // Sums the weighted positions without dividing by the total weight: x values 4 and 8 with
  // weights 0.75 and 0.25 give 3 + 2 = 5. Weights that do not add up to 1 scale the result.
  for (std::int32_t i = 0; i < count; ++i) {
    TAffineVector v{0, 0, 0}, n{0, 0, 0};
    const TBoneInfluence* row = InfluenceRow(i);
    for (std::int32_t k = 0; k < FWidth; ++k) {
      const float w = row[k].Weight;
      // More than a shortcut: CheckBonesInUse ignores slots without a weight, so their bone may be
      // absent from the palette.
      if (w == 0.0f) continue;
      const TMatrix& a = palette[row[k].BoneNumber];
      const TBaseMeshObject& copy = *FBoneSpaceMeshes[static_cast<std::size_t>(k)];
      const TAffineVector p = TransformAsPoint(copy.Vertices[i], a);
      v = {v.x + w * p.x, v.y + w * p.y, v.z + w * p.z};
      if (withNormals) {
        const TAffineVector d = TransformAsDirection(copy.Normals[i], a);
        n = {n.x + w * d.x, n.y + w * d.y, n.z + w * d.z};
      }
    }
    // A vertex with no weight in any slot ends up at the origin.
    vertices[i] = v;
    if (withNormals) normals[i] = normalize ? Normalized(n) : n;
  }
}

// ---- Life cycle and persistence

void TSkeletonMeshObject::Clear() {
  TMorphableMeshObject::Clear();
  Reshape(0, 0);
  FBoneSpaceMeshes.clear();
}

void TSkeletonMeshObject::WriteToArchive(TArchiveWriter& writer) const {
  writer.WriteInteger(0);
  TMorphableMeshObject::WriteToArchive(writer);
  writer.WriteInteger(FRowCount);
  writer.WriteInteger(FWidth);
  // Writes the rows in use without the spare allocated ones. The bone-space copies are not stored.
  writer.WriteRaw(FTable.data(),
                  static_cast<std::size_t>(FRowCount) * static_cast<std::size_t>(FWidth) * sizeof(TBoneInfluence));
}

void TSkeletonMeshObject::ReadFromArchive(TArchiveReader& reader) {
  ReadVersion(reader, 0);
  TMorphableMeshObject::ReadFromArchive(reader);
  const std::int32_t rows = reader.ReadInteger();
  const std::int32_t width = reader.ReadInteger();
  if (rows < 0 || width < 0) throw EFilerError(Format("%s : broken influence table", ClassName()));
  const std::size_t bytes = static_cast<std::size_t>(rows) * static_cast<std::size_t>(width) * sizeof(TBoneInfluence);
  reader.RequireAvailable(bytes);
  // Emptying the table first keeps old influences out and makes the next call allocate exactly the
  // rows read, laid out as they were written.
  Reshape(0, 0);
  Reshape(rows, width);
  reader.ReadRaw(FTable.data(), bytes);
  // The copies belong to the previous vertices; PrepareBoneSpaceMeshes has to run before the next
  // pose.
  FBoneSpaceMeshes.clear();
}

}  // namespace quillo
