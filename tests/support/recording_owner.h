// A skeleton owner for tests: one mesh object that records how often and how
// it was posed, and a position the motor link can set.
#pragma once

#include "doll/motor_link.h"
#include "model/mesh_object_list.h"
#include "model/skeleton.h"

namespace quillo::testing {

class TRecordingMeshObject : public TBaseMeshObject {
 public:
  int PoseCount = 0;
  bool LastNormalize = false;
  void ApplySkeletonPose(bool normalize) override {
    ++PoseCount;
    LastNormalize = normalize;
  }
};

class TRecordingOwner : public TSkeletonOwner, public TMotorTarget {
 public:
  explicit TRecordingOwner(bool withMesh = true) {
    if (withMesh) {
      Mesh = new TRecordingMeshObject;  // owned by the list
      FMeshObjects.Add(Mesh);
    }
  }

  TMeshObjectList& MeshObjects() override { return FMeshObjects; }
  TMatrix AbsoluteMatrix() const override { return Placement; }
  TSkeleton& Skeleton() override { return Bones; }
  void SetCoordinate(int axis, float value) override { Position[axis] = value; }

  TMatrix Placement = IdentityMatrix;
  TAffineVector Position{0, 0, 0};
  TRecordingMeshObject* Mesh = nullptr;

 private:
  TMeshObjectList FMeshObjects;

 public:
  TSkeleton Bones{this};  // declared last: freed before the mesh objects
};

}  // namespace quillo::testing
