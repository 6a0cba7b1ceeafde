// TSkeleton's frame interpolation and blending.
#include <memory>

#include "base/exceptions.h"
#include "model/skeleton.h"

namespace quillo {

// The result refers to the frame held by the list, not to a copy.
const TSkeletonFrame& TSkeleton::StoredFrame(std::int32_t index) const {
  if (index < 0 || index >= FrameList.Count()) throw EListError::IndexOutOfBounds(index);
  return *FrameList.Items(index);
}

// Compares each kind of list between the two frames, not one kind with another, so a frame may
// leave the rotation list it does not use empty.
void TSkeleton::CheckSameEntries(const TSkeletonFrame& a, const TSkeletonFrame& b, std::int32_t first,
                                 std::int32_t second) const {
  if (a.Translations.Count() != b.Translations.Count() || a.EulerAngles.Count() != b.EulerAngles.Count() ||
      a.Orientations.Count() != b.Orientations.Count())
    throw Exception(Format("Frames %d and %d hold different numbers of bone entries (%d and %d)", first, second,
                           a.Translations.Count(), b.Translations.Count()));
}

void TSkeleton::InterpolateFrames(std::int32_t first, std::int32_t second, float fraction) {
  const TSkeletonFrame& a = StoredFrame(first);
  const TSkeletonFrame& b = StoredFrame(second);
  CheckSameEntries(a, b, first, second);
  // Built aside and moved into FActiveFrame at the end, so an exception on the way leaves the
  // former active frame in place.
  auto frame = std::make_unique<TSkeletonFrame>();
  frame->RotationKind = a.RotationKind;
  frame->Translations.Interpolate(a.Translations, b.Translations, fraction);
  if (a.RotationKind == frkEulerAngles)
    frame->EulerAngles.InterpolateAngles(a.EulerAngles, b.EulerAngles, fraction);
  else
    frame->Orientations.Interpolate(a.Orientations, b.Orientations, fraction);
  FActiveFrame = std::move(frame);
}

// Entries 0 to last, inclusive, are used: last = 2 blends three. Entry 0 lays the base and the
// later entries are added on top, translations first and then rotations of one kind.
void TSkeleton::BlendFrames(std::span<const TFrameBlendEntry> entries, std::int32_t last) {
  QUILLO_ASSERT(last >= 0);
  if (static_cast<std::size_t>(last) >= entries.size())
    throw Exception(Format("Blend entry %d asked of %d", last, static_cast<int>(entries.size())));
  // Each pair is checked before anything is built. Entries with Extra lists must name valid frames
  // too, although those frames may then go unread.
  for (std::int32_t i = 0; i <= last; ++i) {
    const TFrameBlendEntry& e = entries[static_cast<std::size_t>(i)];
    CheckSameEntries(StoredFrame(e.FirstFrame), StoredFrame(e.SecondFrame), e.FirstFrame, e.SecondFrame);
  }
  const TFrameBlendEntry& e0 = entries[0];
  if (last == 0) {
    InterpolateFrames(e0.FirstFrame, e0.SecondFrame, e0.Fraction);
    return;
  }
  const TSkeletonFrame& a0 = StoredFrame(e0.FirstFrame);
  const TSkeletonFrame& b0 = StoredFrame(e0.SecondFrame);
  auto frame = std::make_unique<TSkeletonFrame>();
  // Entry 0's first frame sets the rotation kind for the whole blend; later entries contribute
  // from their lists of that kind.
  frame->RotationKind = a0.RotationKind;

  frame->Translations.Interpolate(a0.Translations, b0.Translations, e0.Fraction);
  // Scaled before the other entries are added, so the weight touches entry 0 alone: x = 4 at
  // weight 0.5 becomes 2, and a later entry's 1 makes it 3.
  if (e0.Weight != 1.0f) frame->Translations.ScaleItems(e0.Weight);
  TAffineVectorList vectors;  // one entry's interpolation at a time
  for (std::int32_t i = 1; i <= last; ++i) {
    const TFrameBlendEntry& e = entries[static_cast<std::size_t>(i)];
    // An Extra list replaces the entry's interpolated translations only; the rotations below make
    // the same choice separately.
    if (e.ExtraTranslations != nullptr) {
      frame->Translations.AddItems(*e.ExtraTranslations);
    } else {
      vectors.Interpolate(StoredFrame(e.FirstFrame).Translations, StoredFrame(e.SecondFrame).Translations, e.Fraction);
      frame->Translations.AddItems(vectors);
    }
  }

  if (a0.RotationKind == frkEulerAngles) {
    frame->EulerAngles.InterpolateAngles(a0.EulerAngles, b0.EulerAngles, e0.Fraction);
    for (std::int32_t i = 1; i <= last; ++i) {
      const TFrameBlendEntry& e = entries[static_cast<std::size_t>(i)];
      if (e.ExtraEulerAngles != nullptr) {
        frame->EulerAngles.AddScaledAngles(*e.ExtraEulerAngles, 1.0f);
      } else {
        // The translations are already summed, so their scratch list can be reused for angles.
        vectors.InterpolateAngles(StoredFrame(e.FirstFrame).EulerAngles, StoredFrame(e.SecondFrame).EulerAngles,
                                  e.Fraction);
        frame->EulerAngles.AddScaledAngles(vectors, 1.0f);
      }
    }
  } else if (a0.RotationKind == frkQuaternions) {
    frame->Orientations.Interpolate(a0.Orientations, b0.Orientations, e0.Fraction);
    TQuaternionList quaternions;
    for (std::int32_t i = 1; i <= last; ++i) {
      const TFrameBlendEntry& e = entries[static_cast<std::size_t>(i)];
      if (e.ExtraOrientations != nullptr) {
        frame->Orientations.AddScaledItems(*e.ExtraOrientations, 1.0f);
      } else {
        quaternions.Interpolate(StoredFrame(e.FirstFrame).Orientations, StoredFrame(e.SecondFrame).Orientations,
                                e.Fraction);
        frame->Orientations.AddScaledItems(quaternions, 1.0f);
      }
    }
  }
  FActiveFrame = std::move(frame);
}

}  // namespace quillo
