#include "formats/smd_corner_reader.h"

#include <bit>
#include <cstring>
#include <span>
#include <vector>

#include "base/exceptions.h"
#include "base/hash_index.h"
#include "base/vector_geometry.h"
#include "formats/smd_line_scan.h"
#include "formats/smd_text.h"
#include "model/skinned_mesh_builder.h"
#include "model/tex_coord_index.h"

namespace quillo {

namespace {

// Vertex lines read before, by their text. A corner shared by several
// triangles is written out in full each time, and the same text names the
// same vertex and texture coordinate again: both are found as the first of
// their equals in lists that only grow, so the answer stays what it was
// while the influence table keeps its width.
class TCornerMemo {
 public:
  // The corner read from a line with this text (held by the caller for the
  // memo's life), or nullptr.
  const TSMDCorner* Find(const char* text, std::size_t length, std::uint64_t hash) const {
    const std::int32_t e = FIndex.Find(hash, [&](std::int32_t k) { return Holds(k, text, length, hash); });
    return e >= 0 ? &FEntries[static_cast<std::size_t>(e)].Corner : nullptr;
  }
  void Add(const char* text, std::size_t length, std::uint64_t hash, TSMDCorner corner) {
    const auto e = static_cast<std::int32_t>(FEntries.size());
    FEntries.push_back({hash, text, length, corner});
    FIndex.Insert(
        e, hash, [this](std::int32_t k) { return FEntries[static_cast<std::size_t>(k)].Hash; },
        [&](std::int32_t k) { return Holds(k, text, length, hash); });
  }
  void Clear() {
    FEntries.clear();
    FIndex.Clear();
  }

 private:
  struct TEntry {
    std::uint64_t Hash;
    const char* Text;
    std::size_t Length;
    TSMDCorner Corner;
  };
  bool Holds(std::int32_t e, const char* text, std::size_t length, std::uint64_t hash) const {
    const TEntry& entry = FEntries[static_cast<std::size_t>(e)];
    return entry.Hash == hash && entry.Length == length && std::memcmp(entry.Text, text, length) == 0;
  }

  std::vector<TEntry> FEntries;
  // Lines whose hashes crowd one place (a file made to collide) are not
  // remembered beyond a few probes: they are read the long way instead.
  THashIndex<1, 32, 1024> FIndex;
};

}  // namespace

struct TSMDCornerReader::TState {
  TState(TLineCursor& lines, TSkeletonMeshObject& target, TFieldCheck check)
      : Lines(lines), Target(target), Check(check), Builder(target), TexCoords(target.TexCoords) {}

  // Any line the quick path declines, through the field rule.
  TSMDCorner ReadByFields() {
    Fields.Split(Lines.Line());
    const bool linked = Fields.Count() >= 12;  // the bone links replace the parent bone
    RequireFields(Fields, 9, "vertex line", Check);
    const std::int32_t bone = linked ? 0 : StrToInt(Fields.Field(0));
    const TAffineVector position = ParseVectorFields(Fields, 1, Check);
    const TAffineVector normal = ParseVectorFields(Fields, 4, Check);
    const TAffineVector texCoord{ParseFloatField(Fields.Field(7), Check), ParseFloatField(Fields.Field(8), Check), 0};
    std::int32_t index;
    if (!linked) {
      index = Builder.AddWeightedVertex(bone, position, normal);
    } else {
      const std::int32_t count = StrToInt(Fields.Field(9));
      if (count < 0) throw Exception(Format("Invalid number of bone links: %d", count));
      if (static_cast<long long>(Fields.Count()) < 10 + 2LL * count) {
        if (Check == TFieldCheck::Checked)
          throw Exception(Format("a vertex line with %d bone links needs %lld fields, found %d", count,
                                 10 + 2LL * count, Fields.Count()));
        throw EListError::IndexOutOfBounds(Fields.Count());
      }
      Links.resize(static_cast<std::size_t>(count));
      for (std::int32_t i = 0; i < count; ++i)
        Links[static_cast<std::size_t>(i)] = {StrToInt(Fields.Field(10 + 2 * i)),
                                              ParseFloatField(Fields.Field(11 + 2 * i), Check)};
      const std::int32_t width = Target.InfluencesPerVertex();
      index = Builder.AddWeightedVertex(Links, position, normal);
      if (Target.InfluencesPerVertex() != width) Memo.Clear();  // rows compare differently now
    }
    Lines.Next();  // after the fields were read, so that an error names this line
    return {index, TexCoords.FindOrAppend(texCoord)};
  }

  TLineCursor& Lines;
  TSkeletonMeshObject& Target;
  TFieldCheck Check;
  TSkinnedMeshBuilder Builder;
  TTexCoordIndex TexCoords;
  TCornerMemo Memo;
  TFieldSplitter Fields;
  TVertexBoneWeightDynArray Links;
  TQuickVertex Quick;
};

TSMDCornerReader::TSMDCornerReader(TLineCursor& lines, TSkeletonMeshObject& target, TFieldCheck check)
    : FState(std::make_unique<TState>(lines, target, check)) {}

TSMDCornerReader::~TSMDCornerReader() = default;

TSMDCorner TSMDCornerReader::Read() {
  TState& s = *FState;
  const char* const start = s.Lines.Start();
  std::uint64_t hash = 0;
  const char* const end = LineEndAndHash(start, s.Lines.TextEnd(), hash);
  const std::size_t length = end != nullptr ? static_cast<std::size_t>(end - start) : 0;
  if (end != nullptr) {
    if (const TSMDCorner* known = s.Memo.Find(start, length, hash)) {
      s.Lines.NextAfter(end);
      return *known;
    }
  }
  TQuickVertex& q = s.Quick;
  if (const char* stop = QuickVertexLine(s.Lines.TextBegin(), start, s.Lines.TextEnd(), q)) {
    const TAffineVector position{q.Values[0], q.Values[1], q.Values[2]}, normal{q.Values[3], q.Values[4], q.Values[5]};
    std::int32_t index;
    if (q.LinkCount == 0) {
      index = s.Builder.AddWeightedVertex(q.Bone, position, normal);
    } else {
      TBoneInfluence links[kQuickLinks];
      for (std::int32_t i = 0; i < q.LinkCount; ++i) links[i] = {q.LinkBones[i], q.LinkWeights[i]};
      const std::int32_t width = s.Target.InfluencesPerVertex();
      index = s.Builder.AddWeightedVertex(std::span<const TBoneInfluence>(links, static_cast<std::size_t>(q.LinkCount)),
                                          position, normal);
      if (s.Target.InfluencesPerVertex() != width) s.Memo.Clear();  // rows compare differently now
    }
    const TSMDCorner corner{index, s.TexCoords.FindOrAppend({q.Values[6], q.Values[7], 0})};
    if (end != nullptr) s.Memo.Add(start, length, hash, corner);
    s.Lines.NextAfter(stop);
    return corner;
  }
  return s.ReadByFields();
}

}  // namespace quillo
