// A base mesh for tests whose one mesh object records how often and how it
// was posed.
#pragma once

#include "model/base_mesh.h"

namespace quillo::testing {

class TRecordingMeshObject : public TMeshObject {
 public:
  using TMeshObject::TMeshObject;
  int PoseCount = 0;
  bool LastNormalize = false;
  void ApplySkeletonPose(const TBonePalette&, bool normalize) override {
    ++PoseCount;
    LastNormalize = normalize;
  }
};

class TRecordingOwner : public TGLBaseMesh {
 public:
  explicit TRecordingOwner(bool withMesh = true) {
    if (withMesh) Mesh = new TRecordingMeshObject(&MeshObjects);  // owned by the list
  }
  TRecordingMeshObject* Mesh = nullptr;
};

}  // namespace quillo::testing
