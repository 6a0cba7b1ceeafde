#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <sstream>

#include "base/exceptions.h"
#include "base/persistent_object_list.h"
#include "base/scalar_lists.h"
#include "base/vector_lists.h"

namespace quillo {
namespace {

// A persistent class with a file signature and a version 1 layout.
class TSignedRecord : public TPersistentObject {
 public:
  QUILLO_PERSISTENT_CLASS(TSignedRecord)
  std::string FileSignature() const override { return "QREC"; }
  void WriteToArchive(TArchiveWriter& writer) const override {
    writer.WriteInteger(1);
    writer.WriteString(Text);
    Points.WriteToArchive(writer);
  }
  void ReadFromArchive(TArchiveReader& reader) override {
    ReadVersion(reader, 1);
    Text = reader.ReadString();
    Points.ReadFromArchive(reader);
  }
  std::string Text;
  TAffineVectorList Points;
};
QUILLO_REGISTER_PERSISTENT_CLASS(TSignedRecord);

std::string Saved(const TPersistentObject& object) {
  std::ostringstream out(std::ios::binary);
  object.SaveToStream(out);
  return out.str();
}

void Load(TPersistentObject& object, const std::string& bytes) {
  std::istringstream in(bytes, std::ios::binary);
  object.LoadFromStream(in);
}

// Saves a list and loads it into a new list of its kind: same items, bit for bit.
template <class List>
void ExpectRoundTrip(const List& list) {
  List loaded;
  Load(loaded, Saved(list));
  ASSERT_EQ(loaded.Count(), list.Count()) << list.ClassName();
  EXPECT_EQ(std::memcmp(loaded.Storage(), list.Storage(), static_cast<std::size_t>(list.Count()) * list.ElementSize()),
            0)
      << list.ClassName();
}

TEST(Persistence, EveryListKindRoundTrips) {
  TAffineVectorList vectors;
  vectors.Add(1, -0.0f, 3);
  TVectorList fours;
  fours.Add(1, 2, 3, 4);
  TQuaternionList quats;
  quats.SetCount(2);
  quats[1] = {0, 0, 1, 0};
  TTexPointList texPoints;
  texPoints.SetCount(1);
  texPoints[0] = {0.25f, 0.75f};
  TIntegerList ints;
  ints.AddTriple(-1, 0, 1 << 30);
  TSingleList singles;
  singles.Add(2.5f);
  TByteList bytes;
  bytes.Add(255);

  ExpectRoundTrip(vectors);
  ExpectRoundTrip(fours);
  ExpectRoundTrip(quats);
  ExpectRoundTrip(texPoints);
  ExpectRoundTrip(ints);
  ExpectRoundTrip(singles);
  ExpectRoundTrip(bytes);
}

TEST(Persistence, CloneIsADeepIndependentCopy) {
  TSignedRecord record;
  record.Text = "pose";
  record.Points.Add(1, 2, 3);
  std::unique_ptr<TPersistentObject> clone = record.Clone();
  auto* copy = dynamic_cast<TSignedRecord*>(clone.get());
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->Text, "pose");
  ASSERT_EQ(copy->Points.Count(), 1);
  copy->Points[0].x = 42;
  EXPECT_EQ(record.Points[0].x, 1);
  EXPECT_NE(copy->Points.List(), record.Points.List());

  TSignedRecord target;
  target.CopyFrom(&record);
  EXPECT_EQ(target.Text, "pose");
  TAffineVectorList notARecord;
  EXPECT_THROW(target.CopyFrom(&notARecord), EConvertError);
}

TEST(Persistence, VersionsAndSignaturesAreChecked) {
  TSignedRecord record;
  std::string bytes = Saved(record);
  ASSERT_EQ(bytes.substr(0, 4), "QREC");

  std::string badSignature = bytes;
  badSignature[0] = 'X';
  try {
    Load(record, badSignature);
    FAIL() << "wrong signature accepted";
  } catch (const EFilerError& e) {
    EXPECT_STREQ(e.what(), "Invalid file signature");
  }

  std::string newer = bytes;
  newer[4] = 7;  // the version integer follows the signature
  try {
    Load(record, newer);
    FAIL() << "unknown version accepted";
  } catch (const EFilerError& e) {
    EXPECT_STREQ(e.what(), "TSignedRecord : unknown archive version 7");
  }

  TAffineVectorList list;
  std::string listBytes = Saved(list);
  listBytes[0] = 1;
  try {
    Load(list, listBytes);
    FAIL() << "unknown list version accepted";
  } catch (const EFilerError& e) {
    EXPECT_STREQ(e.what(), "TAffineVectorList : unknown archive version 1");
  }
}

TEST(Persistence, TruncatedOrOversizedArchivesFailCleanly) {
  TAffineVectorList list;
  for (int i = 0; i < 10; ++i) list.Add(float(i), 0, 0);
  const std::string bytes = Saved(list);
  TAffineVectorList target;
  EXPECT_THROW(Load(target, bytes.substr(0, bytes.size() - 5)), EReadError);

  // A count of two thousand million items in a tiny stream is refused before
  // anything is allocated for it.
  std::string huge = bytes;
  const std::int32_t count = 2000000000;
  std::memcpy(huge.data() + 4, &count, sizeof count);
  EXPECT_THROW(Load(target, huge), EReadError);

  std::string wrongSize = bytes;
  const std::int32_t size = 16;
  std::memcpy(wrongSize.data() + 8, &size, sizeof size);
  EXPECT_THROW(Load(target, wrongSize), EFilerError);
}

TEST(Persistence, ObjectListRecreatesItemsByClass) {
  TPersistentObjectList list;
  TAffineVectorList a, c;
  a.Add(1, 1, 1);
  c.Add(3, 3, 3);
  TIntegerList b;
  b.Add(2);
  list.Add(&a);
  list.Add(&b);
  list.Add(nullptr);
  list.Add(&c);
  const std::string bytes = Saved(list);
  // The second TAffineVectorList is stored by class number, not by name again.
  EXPECT_EQ(bytes.find("TAffineVectorList"), bytes.rfind("TAffineVectorList"));

  TPersistentObjectList loaded;
  Load(loaded, bytes);
  ASSERT_EQ(loaded.Count(), 4);
  auto* la = dynamic_cast<TAffineVectorList*>(loaded.Items(0));
  auto* lb = dynamic_cast<TIntegerList*>(loaded.Items(1));
  auto* lc = dynamic_cast<TAffineVectorList*>(loaded.Items(3));
  ASSERT_TRUE(la && lb && lc);
  EXPECT_EQ(loaded.Items(2), nullptr);
  EXPECT_EQ(la->Items(0).x, 1);
  EXPECT_EQ(lb->Items(0), 2);
  EXPECT_EQ(lc->Items(0).x, 3);
  loaded.FreeAndClear();
  list.Clear();
}

TEST(Persistence, BrokenObjectListArchives) {
  TPersistentObjectList list;
  TIntegerList item;
  list.Add(&item);
  const std::string bytes = Saved(list);
  list.Clear();
  const std::size_t marker = 8;  // after the version and the count

  std::string badMarker = bytes;
  badMarker[marker] = 9;
  std::string badNumber = bytes.substr(0, marker);
  badNumber += '\2';
  badNumber.append(4, '\0');  // class number 0 before any class was named
  std::string unknownClass = bytes;
  unknownClass.replace(unknownClass.find("TIntegerList"), 12, "TIntegerLisX");

  for (const std::string& broken : {badMarker, badNumber}) {
    TPersistentObjectList target;
    try {
      Load(target, broken);
      FAIL() << "broken archive accepted";
    } catch (const EFilerError& e) {
      EXPECT_STREQ(e.what(), "Broken ObjectList archive");
    }
  }
  TPersistentObjectList target;
  try {
    Load(target, unknownClass);
    FAIL() << "unknown class accepted";
  } catch (const EFilerError& e) {
    EXPECT_STREQ(e.what(), "Class TIntegerLisX not found");
  }
}

}  // namespace
}  // namespace quillo
