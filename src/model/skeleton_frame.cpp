#include "model/skeleton_frame.h"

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

std::span<const TMatrix> TSkeletonFrame::LocalMatrices() {
  if (FLocalMatricesValid) return FLocalMatrices;
  const int n = RotationKind == frkEulerAngles ? EulerAngles.Count() : Orientations.Count();
  if (Translations.Count() < n)
    throw Exception(
        Format("Frame \"%s\" has %d translations for %d rotations", FrameName.c_str(), Translations.Count(), n));
  FLocalMatrices.resize(static_cast<std::size_t>(n));
  const TAffineVector* translations = Translations.List();
  if (RotationKind == frkEulerAngles) {
    const TAffineVector* angles = EulerAngles.List();
    for (int b = 0; b < n; ++b)
      FLocalMatrices[static_cast<std::size_t>(b)] = EulerLocalMatrix(angles[b], translations[b]);
  } else {
    const TQuaternion* orientations = Orientations.List();
    for (int b = 0; b < n; ++b) {
      TMatrix& m = FLocalMatrices[static_cast<std::size_t>(b)];
      m = QuatToMatrix(orientations[b]);
      m.m[3][0] = translations[b].x;
      m.m[3][1] = translations[b].y;
      m.m[3][2] = translations[b].z;
      m.m[3][3] = 1.0f;
    }
  }
  FLocalMatricesValid = true;
  return FLocalMatrices;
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
  if (kind > frkQuaternions) throw EFilerError(Format("%s : unknown rotation kind %d", ClassName(), kind));
  RotationKind = static_cast<TFrameRotationKind>(kind);
  RebuildLocalMatrices();
}

}  // namespace quillo
