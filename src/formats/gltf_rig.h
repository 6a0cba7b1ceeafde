// The skeleton of a glTF figure (internal to the formats layer): which nodes
// become bones, their reference pose (frame 0), and where each mesh is placed
// at rest. The mesh and animation builders stand on it.
//
// Bones, numbered in this order:
// - the joints of the skins: skin 0's in joint order, then those of later
//   skins that earlier ones lack. Skins share a joint only where their
//   inverse bind matrices for it agree (to 1e-4 of the matrix's largest
//   number); otherwise the file is refused naming both skins and the joint.
// - the rigid parts: every node of the scene that carries a mesh without a
//   skin or a robot's joint (gltf_document.h TNodeJoint), with its
//   ancestors, parents first; a mesh hangs on its own node's
//   bone with weight 1. Such a bone is named after its node, with " (node N)"
//   added where another bone has that name already.
// - "static", only for rigid meshes none of whose nodes can be a bone (below).
// Bones are parented by the node tree (a bone's parent is the nearest
// ancestor that is a bone). Our model space is glTF's world turned +Y up to
// +Z up; the transforms of nodes that are no bones are applied to the model.
//
// Bones are rigid: a bone's matrix is its node's world matrix without the
// node's own scale (which stays in the vertices it carries) and without a
// uniform scale from above. A rigid part's node whose world, so reduced,
// still scales unevenly or mirrors is no bone: its meshes hang on the nearest
// ancestor that is one (said once). A joint that does so is refused.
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
  // document outlives the rig. Raises Exception as the header comment says.
  TGltfRig(const gltf::TDocument& document, TSkeleton& skeleton, const std::string& sourceName,
           TModelReadReport& report);

  const gltf::TDocument& Document() const { return FDoc; }
  // The nodes of the scene shown that carry a mesh, parents first.
  const std::vector<const gltf::TNode*>& DrawnNodes() const { return FDrawn; }
  // How many bones there are (the static bone included).
  std::size_t BoneCount() const { return FBoneNode.size(); }
  // The bone of joint `joint` of `skin`; -1 when the skin has no such joint.
  std::int32_t JointBone(const gltf::TSkin& skin, std::size_t joint) const;
  // The bone of `node`, or -1 when it is none.
  std::int32_t BoneOf(const gltf::TNode& node) const { return FBoneOfNode[node.Index]; }
  // The bone a mesh without a skin on `node` hangs on.
  std::int32_t RigidBone(const gltf::TNode& node) const { return FRigidBone[node.Index]; }
  // A vertex bound to joint bone `bone` at rest: its position times this (our space).
  const TMatrix& Skinning(std::int32_t bone) const { return FSkinning[static_cast<std::size_t>(bone)]; }
  // Every node's world matrix at rest (glTF's world, our row convention).
  const std::vector<TMatrix>& RestWorld() const { return FRestWorld; }

  // Every node's world matrix from local ones: `local(node)` for each node,
  // parents first, into `world` (indexed by node; resized).
  template <class Local>
  void Worlds(const Local& local, std::vector<TMatrix>& world) const;
  // Appends one entry per bone to `frame` (translation, Euler angles) for the
  // nodes' world matrices `world`. Raises Exception naming the bone when one
  // no longer splits into a rotation and a uniform scale.
  void FillFrame(TSkeletonFrame& frame, const std::vector<TMatrix>& world) const;

 private:
  void FindBones(TModelReadReport& report);
  void MergeSkins();
  bool SplitBone(const gltf::TNode& node, const TMatrix& world, TMatrix& rigid) const;

  const gltf::TDocument& FDoc;
  TSkeleton& FSkeleton;
  std::vector<const gltf::TNode*> FDrawn;
  std::vector<bool> InScene;  // node -> below one of the scene's roots
  std::vector<const gltf::TNode*> FBoneNode;           // bone -> node; none for the static bone
  std::vector<std::int32_t> FBoneParent;               // bone -> parent bone, or -1
  std::vector<std::int32_t> FBoneOfNode;               // node -> bone, or -1
  std::vector<std::int32_t> FRigidBone;                // node -> the bone its rigid meshes hang on
  std::vector<std::vector<std::int32_t>> FSkinBones;   // skin -> joint -> bone
  std::vector<TMatrix> FInverseBind;                   // joint bone -> its inverse bind matrix
  std::vector<TMatrix> FUnscale;                       // node -> the inverse of its own scale
  std::vector<TMatrix> FRestWorld, FSkinning;
  std::size_t FJointBones = 0;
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
