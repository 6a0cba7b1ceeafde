// The skeleton of a glTF figure (internal to the formats layer): which nodes
// become bones, their reference pose (frame 0), and where the skin places
// the mesh at rest. The mesh and animation builders stand on it.
//
// Bones: one per joint of the skin, numbered in joint order, named after the
// joint nodes, parented by the node tree; one bone more, "static", for the
// meshes that no joint moves. Our model space is glTF's world turned +Y up to
// +Z up; the transforms of nodes outside the skin are applied to the model.
// Raised (Exception naming the part): more than one skin, a joint whose rest
// transform scales unevenly or mirrors. Said once in the report: a skin
// bound in another pose than the rest pose.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/vector_geometry.h"
#include "formats/gltf_document.h"
#include "model/model_reading.h"

namespace quillo {

class TSkeleton;
class TSkeletonFrame;

class TGltfRig {
 public:
  // Builds the bones and frame 0 into `skeleton` (which holds none). The
  // document outlives the rig.
  TGltfRig(const gltf::TDocument& document, TSkeleton& skeleton, const std::string& sourceName,
           TModelReadReport& report);

  const gltf::TDocument& Document() const { return FDoc; }
  // The nodes of the scene shown that carry a mesh, parents first.
  const std::vector<const gltf::TNode*>& DrawnNodes() const { return FDrawn; }
  // The joints of the skin (joint number -> node); empty without a skin.
  const std::vector<const gltf::TNode*>& Joints() const { return FJoints; }
  // The bone a mesh without a skin hangs on: the joint at or above its node,
  // else the static bone.
  std::int32_t RigidBone(const gltf::TNode& node) const;
  // A vertex of joint j at rest: its position times this (our space).
  const TMatrix& Skinning(std::size_t joint) const { return FSkinning[joint]; }
  // Every node's world matrix at rest (glTF's world, our row convention).
  const std::vector<TMatrix>& RestWorld() const { return FRestWorld; }

  // Every node's world matrix from local ones: `local(node)` for each node,
  // parents first, into `world` (indexed by node; resized).
  template <class Local>
  void Worlds(const Local& local, std::vector<TMatrix>& world) const;
  // Appends one entry per bone to `frame` (translation, Euler angles) for the
  // nodes' world matrices `world`.
  void FillFrame(TSkeletonFrame& frame, const std::vector<TMatrix>& world) const;

 private:
  TMatrix BoneMatrix(std::size_t joint, const TMatrix& world) const;

  const gltf::TDocument& FDoc;
  TSkeleton& FSkeleton;
  std::vector<const gltf::TNode*> FDrawn;
  std::vector<const gltf::TNode*> FJoints;  // joint -> node
  std::vector<std::int32_t> FJointOfNode;   // node -> joint, or -1
  std::vector<std::int32_t> FNearestJoint;  // node -> the joint at or above it, or -1
  std::vector<std::int32_t> FBoneParent;    // joint -> parent joint, or -1
  std::vector<TMatrix> FRestWorld, FSkinning;
  std::int32_t FStaticBone = -1;
  mutable std::vector<TMatrix> FBoneWork;  // FillFrame's room, kept between frames
};

template <class Local>
void TGltfRig::Worlds(const Local& local, std::vector<TMatrix>& world) const {
  world.resize(FDoc.Nodes.size());
  for (const gltf::TNode* node : FDoc.Order)
    world[node->Index] =
        node->Parent == nullptr ? local(*node) : MatrixProduct(local(*node), world[node->Parent->Index]);
}

}  // namespace quillo
