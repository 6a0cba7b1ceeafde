#include "formats/gltf_rig.h"

#include <algorithm>
#include <cmath>

#include "base/exceptions.h"
#include "formats/gltf_transforms.h"
#include "model/skeleton.h"

namespace quillo {

namespace {

constexpr float kScaleTolerance = 1e-3f;

}  // namespace

TGltfRig::TGltfRig(const gltf::TDocument& document, TSkeleton& skeleton, const std::string& sourceName,
                   TModelReadReport& report)
    : FDoc(document), FSkeleton(skeleton) {
  if (FDoc.Skins.size() > 1)
    throw Exception(std::to_string(FDoc.Skins.size()) + " skins: a figure with one skin is read");
  const std::size_t n = FDoc.Nodes.size();
  Worlds([](const gltf::TNode& node) { return node.Local(); }, FRestWorld);

  // The nodes shown: the scene's roots and everything below them.
  std::vector<bool> inScene(n, false);
  for (const gltf::TNode* root : FDoc.SceneRoots) inScene[root->Index] = true;
  for (const gltf::TNode* node : FDoc.Order)
    if (node->Parent != nullptr && inScene[node->Parent->Index]) inScene[node->Index] = true;
  for (const gltf::TNode* node : FDoc.Order)
    if (node->Mesh != nullptr && inScene[node->Index]) FDrawn.push_back(node);

  // Joints and the joint at or above every node.
  FJointOfNode.assign(n, -1);
  if (!FDoc.Skins.empty()) FJoints = FDoc.Skins[0].Joints;
  for (std::size_t j = 0; j < FJoints.size(); ++j) FJointOfNode[FJoints[j]->Index] = static_cast<std::int32_t>(j);
  FNearestJoint.assign(n, -1);
  for (const gltf::TNode* node : FDoc.Order)
    FNearestJoint[node->Index] = FJointOfNode[node->Index] >= 0 ? FJointOfNode[node->Index]
                                 : node->Parent != nullptr      ? FNearestJoint[node->Parent->Index]
                                                                : -1;

  // The bones, parents first.
  FBoneParent.assign(FJoints.size(), -1);
  std::vector<TSkeletonBone*> bones(FJoints.size(), nullptr);
  for (const gltf::TNode* node : FDoc.Order) {
    const std::int32_t j = FJointOfNode[node->Index];
    if (j < 0) continue;
    const std::int32_t parent = node->Parent != nullptr ? FNearestJoint[node->Parent->Index] : -1;
    FBoneParent[static_cast<std::size_t>(j)] = parent;
    TSkeletonBoneList* list = &skeleton.RootBoneList;
    if (parent >= 0) list = bones[static_cast<std::size_t>(parent)];
    bones[static_cast<std::size_t>(j)] = &list->AddBone(j, node->Name);
  }
  // Meshes that no joint moves hang on one more bone that stays put.
  for (const gltf::TNode* node : FDrawn)
    if (node->Skin == nullptr && FNearestJoint[node->Index] < 0)
      FStaticBone = static_cast<std::int32_t>(FJoints.size());
  if (FStaticBone >= 0) skeleton.RootBoneList.AddBone(FStaticBone, "static");
  TSkeletonFrame& frame = skeleton.FrameList.Make();
  frame.FrameName = sourceName + " time 0";
  FillFrame(frame, FRestWorld);

  // Skinning at rest: a vertex of joint j goes through inverse bind_j *
  // world_j * C (glTF's C * world_j * inverse bind_j). The figure is shown in
  // its rest pose. A skin bound in that pose takes every joint's rest matrix
  // times its inverse bind matrix to one common placement of the mesh; where
  // the joints disagree, that is said once.
  std::vector<float> inverse;
  if (!FDoc.Skins.empty() && FDoc.Skins[0].InverseBindMatrices != nullptr)
    inverse = gltf::ReadFloats(*FDoc.Skins[0].InverseBindMatrices);
  FSkinning.resize(FJoints.size());
  for (std::size_t j = 0; j < FJoints.size(); ++j) {
    TMatrix bind = IdentityMatrix;
    if (!inverse.empty()) std::copy_n(&inverse[16 * j], 16, &bind.m[0][0]);
    FSkinning[j] = MatrixProduct(MatrixProduct(bind, FRestWorld[FJoints[j]->Index]), gltf::kYUpToZUp);
    const float* a = &FSkinning[j].m[0][0];
    const float* first = &FSkinning[0].m[0][0];
    float deviation = 0;
    for (std::size_t k = 0; k < 15; ++k)
      deviation = std::max(deviation, std::fabs(a[k] - first[k]) / (k >= 12 ? 1 + std::fabs(first[k]) : 1));
    if (deviation > 1e-3f)
      report.WarnOnce("joint " + std::to_string(j) + " (" + FJoints[j]->Name +
                      "): the nodes' rest pose differs from the pose the skin was bound in; the figure is shown in its "
                      "rest pose");
  }
}

std::int32_t TGltfRig::RigidBone(const gltf::TNode& node) const {
  const std::int32_t joint = FNearestJoint[node.Index];
  return joint >= 0 ? joint : FStaticBone;
}

TMatrix TGltfRig::BoneMatrix(std::size_t joint, const TMatrix& world) const {
  TMatrix rigid;
  float scale;
  if (!SplitUniformScale(MatrixProduct(world, gltf::kYUpToZUp), kScaleTolerance, rigid, scale))
    throw Exception("joint " + std::to_string(joint) + " (" + FJoints[joint]->Name +
                    "): its transform scales unevenly or mirrors; bones are rigid");
  return rigid;
}

void TGltfRig::FillFrame(TSkeletonFrame& frame, const std::vector<TMatrix>& world) const {
  const std::int32_t entries = FSkeleton.RootBoneList.CountTreeNodes();
  std::vector<TMatrix>& bone = FBoneWork;
  bone.resize(FJoints.size());
  for (std::size_t j = 0; j < FJoints.size(); ++j) bone[j] = BoneMatrix(j, world[FJoints[j]->Index]);
  for (std::int32_t b = 0; b < entries; ++b) {
    TAffineVector translation = NullVector, angles = NullVector;
    if (static_cast<std::size_t>(b) < FJoints.size()) {
      const std::int32_t parent = FBoneParent[static_cast<std::size_t>(b)];
      const TMatrix& own = bone[static_cast<std::size_t>(b)];
      gltf::ToFrameEntry(parent < 0 ? own : MatrixProduct(own, RigidInverse(bone[static_cast<std::size_t>(parent)])),
                         translation, angles);
    }
    frame.Translations.Add(translation);
    frame.EulerAngles.Add(angles);
  }
}

}  // namespace quillo
