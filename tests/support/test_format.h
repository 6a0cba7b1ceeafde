// A tiny model format for tests, registered under "qtf" (and "qtf_ro", which
// cannot write). Each line is one command:
//   frame <x>       appends a one-entry skeleton frame translated by x
//   bone <n>        appends a root bone numbered n
//   mesh <x> <y> <z> appends a mesh object holding that one vertex
//   fail            raises Exception("qtf failure") after what came before
// An actor owner gets one aarSkeleton animation over the frames the file added,
// named after SourceName up to its first full stop. Writing lists the frames.
#pragma once

#include <sstream>
#include <string>

#include "base/exceptions.h"
#include "model/actor.h"
#include "model/vector_file.h"
#include "scene/world.h"

namespace quillo::testing {

class TTestVectorFile : public TVectorFile {
 public:
  static constexpr const char* StaticClassName = "TTestVectorFile";
  using TVectorFile::TVectorFile;
  const char* ClassName() const override { return StaticClassName; }
  std::uint8_t SupportedAccess() const override { return dfaRead | dfaWrite; }

  static inline int ReadCount = 0;
  static inline int ScenePendingDuringRead = -1;  // the scene's update count seen by the last read

  void ReadFromStream(std::istream& stream) override {
    ++ReadCount;
    TGLBaseMesh& mesh = OwnerMesh();
    ScenePendingDuringRead = mesh.Scene() != nullptr ? mesh.Scene()->UpdateCount() : -1;
    const int firstFrame = mesh.Skeleton.FrameList.Count();
    std::string command;
    while (stream >> command) {
      if (command == "frame") {
        float x;
        stream >> x;
        auto* frame = new TSkeletonFrame(&mesh.Skeleton.FrameList);
        frame->FrameName = SourceName;
        frame->Translations.Add(x, 0, 0);
        frame->EulerAngles.Add(0, 0, 0);
      } else if (command == "bone") {
        int number;
        stream >> number;
        (new TSkeletonBone(&mesh.Skeleton.RootBoneList))->BoneNumber = number;
      } else if (command == "mesh") {
        TAffineVector v;
        stream >> v.x >> v.y >> v.z;
        (new TMeshObject(&mesh.MeshObjects))->Vertices.Add(v);
      } else if (command == "fail") {
        throw Exception("qtf failure");
      }
    }
    if (auto* actor = dynamic_cast<TGLActor*>(&mesh)) {
      TActorAnimation& animation = actor->Animations.Add();
      animation.Name = SourceName.substr(0, SourceName.find('.'));
      animation.SetReference(aarSkeleton);
      animation.SetStartFrame(firstFrame);
      animation.SetEndFrame(mesh.Skeleton.FrameList.Count() - 1);
    }
  }

  void WriteToStream(std::ostream& stream) override {
    const TSkeletonFrameList& frames = OwnerMesh().Skeleton.FrameList;
    for (int i = 0; i < frames.Count(); ++i) stream << "frame " << frames.Items(i)->Translations[0].x << "\n";
  }
};

class TReadOnlyTestVectorFile : public TTestVectorFile {
 public:
  static constexpr const char* StaticClassName = "TReadOnlyTestVectorFile";
  using TTestVectorFile::TTestVectorFile;
  const char* ClassName() const override { return StaticClassName; }
  std::uint8_t SupportedAccess() const override { return dfaRead; }
  void WriteToStream(std::ostream& stream) override { TDataFile::WriteToStream(stream); }
};

inline void RegisterTestFormats() {
  static const bool once = [] {
    RegisterMeshFormat<TTestVectorFile>("qtf", "Test format");
    RegisterMeshFormat<TReadOnlyTestVectorFile>("QTF_RO", "Read-only test format");
    return true;
  }();
  (void)once;
}

}  // namespace quillo::testing
