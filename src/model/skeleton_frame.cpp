/*
 * Keeps one local matrix per rotation entry of a pose and brings it up to date on demand. Both
 * accessors go through PrepareLocal, which remakes the whole cache after it was dropped or when
 * the rotation kind or entry count changed; otherwise MakeLocal compares an entry with the values
 * stored beside its matrix and remakes it on a difference. Edits to the public lists therefore
 * need no notification.
 */
#include "model/skeleton_frame.h"

#include <cstring>

#include "base/exceptions.h"
#include "base/vector_geometry.h"

namespace quillo {

QUILLO_REGISTER_PERSISTENT_CLASS(TSkeletonFrame);
QUILLO_REGISTER_PERSISTENT_CLASS(TSkeletonFrameList);

TSkeletonFrame::TSkeletonFrame(TSkeletonFrameList* owner) : FOwner(owner) {
  if (owner != nullptr) owner->Add(this);
}

TSkeletonFrame::~TSkeletonFrame() {
  if (FOwner != nullptr) FOwner->Remove(this);
}

bool TSkeletonFrame::PrepareLocal() {
  const int n = EntryCount();
  // Surplus translations are ignored, but a shortage must stop here, because MakeLocal reads both
  // lists at the same index.
  if (Translations.Count() < n)
    throw Exception(
        Format("Frame \"%s\" has %d translations for %d rotations", FrameName.c_str(), Translations.Count(), n));
  const auto count = static_cast<std::size_t>(n);
  // False means the cache has the right shape, not that its entries are current; the callers still
  // compare them.
  if (FLocalMatricesValid && FLocalKind == RotationKind && FLocalMatrices.size() == count) return false;
  FLocalMatrices.resize(count);
  FLocalSources.resize(count);
  for (std::size_t b = 0; b < count; ++b) MakeLocal(b, true);
  FLocalKind = RotationKind;
  FLocalMatricesValid = true;
  return true;
}

void TSkeletonFrame::MakeLocal(std::size_t b, bool always) {
  const TAffineVector& translation = Translations.List()[b];
  TLocalSource source{translation, {}};
  const bool euler = RotationKind == frkEulerAngles;
  if (euler) {
    const TAffineVector& angles = EulerAngles.List()[b];
    source.Rotation = {angles.x, angles.y, angles.z, 0};
  } else {
    source.Rotation = Orientations.List()[b];
  }
  // A comparison of bits: going from 0.0 to -0.0 remakes the matrix, while an unchanged NaN does
  // not.
  if (!always && std::memcmp(&FLocalSources[b], &source, sizeof source) == 0) return;
  FLocalSources[b] = source;
  TMatrix& m = FLocalMatrices[b];
  if (euler) {
    m = EulerLocalMatrix(EulerAngles.List()[b], translation);
  } else {
    m = QuatToMatrix(source.Rotation);
    // Points are row vectors, so the translation goes in row 3.
    m.m[3][0] = translation.x;
    m.m[3][1] = translation.y;
    m.m[3][2] = translation.z;
    m.m[3][3] = 1.0f;
  }
}

std::span<const TMatrix> TSkeletonFrame::LocalMatrices() {
  if (!PrepareLocal())
    for (std::size_t b = 0; b < FLocalMatrices.size(); ++b) MakeLocal(b, false);
  return FLocalMatrices;
}

const TMatrix* TSkeletonFrame::LocalMatrix(int bone) {
  if (!PrepareLocal() && bone >= 0 && static_cast<std::size_t>(bone) < FLocalMatrices.size())
    MakeLocal(static_cast<std::size_t>(bone), false);
  // Tested after PrepareLocal, which may have resized the cache.
  return bone >= 0 && static_cast<std::size_t>(bone) < FLocalMatrices.size() ? &FLocalMatrices[static_cast<std::size_t>(bone)]
                                                                             : nullptr;
}

void TSkeletonFrame::Assign(const TSkeletonFrame& source) {
  if (&source == this) return;
  FrameName = source.FrameName;
  Translations.CopyFrom(&source.Translations);
  EulerAngles.CopyFrom(&source.EulerAngles);
  Orientations.CopyFrom(&source.Orientations);
  RotationKind = source.RotationKind;
  RebuildLocalMatrices();
}

void TSkeletonFrame::WriteToArchive(TArchiveWriter& writer) const {
  writer.WriteInteger(0);
  writer.WriteString(FrameName);
  Translations.WriteToArchive(writer);
  EulerAngles.WriteToArchive(writer);
  Orientations.WriteToArchive(writer);
  writer.WriteByte(RotationKind);
}

void TSkeletonFrame::ReadFromArchive(TArchiveReader& reader) {
  ReadVersion(reader, 0);
  FrameName = reader.ReadString();
  Translations.ReadFromArchive(reader);
  EulerAngles.ReadFromArchive(reader);
  Orientations.ReadFromArchive(reader);
  const std::uint8_t kind = reader.ReadByte();
  // Checked before the cast: a 2 would otherwise become a kind that EntryCount treats as
  // quaternions.
  if (kind > frkQuaternions) throw EFilerError(Format("%s : unknown rotation kind %d", ClassName(), kind));
  RotationKind = static_cast<TFrameRotationKind>(kind);
  RebuildLocalMatrices();
}

}  // namespace quillo
