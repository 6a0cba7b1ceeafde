#include "formats/gltf_rig.h"

#include <algorithm>
#include <cmath>
#include <set>

#include "base/exceptions.h"
#include "formats/gltf_transforms.h"
#include "model/skeleton.h"

namespace quillo {

namespace {

constexpr float kScaleTolerance = 1e-3f;
constexpr float kBindTolerance = 1e-4f;

std::string SkinName(const gltf::TSkin& skin) {
  return "skin " + std::to_string(skin.Index) + (skin.Name.empty() ? "" : " (" + skin.Name + ")");
}

// "node N", with the node's own name where it has one.
std::string NodeLabel(const gltf::TNode& node) {
  const std::string plain = "node " + std::to_string(node.Index);
  return node.Name == plain ? plain : plain + " (" + node.Name + ")";
}

// The inverse of a node's own scale, so that the bone keeps only the rest.
TMatrix Unscale(const gltf::TNode& node) {
  TAffineVector scale = node.Scale;
  if (node.HasMatrix) {
    const TMatrix& m = node.Matrix;
    // With row vectors, the length of each row is the scale along that axis.
    for (int r = 0; r < 3; ++r)
      scale[r] = std::sqrt(m.m[r][0] * m.m[r][0] + m.m[r][1] * m.m[r][1] + m.m[r][2] * m.m[r][2]);
    // Row lengths cannot show a mirroring, only the determinant can. Giving the sign to one axis
    // is enough to leave a proper rotation once the scale is divided out.
    if (Determinant3(m) < 0) scale.x = -scale.x;
  }
  TMatrix unscale = IdentityMatrix;
  for (int r = 0; r < 3; ++r) {
    // A scale of zero, NaN or infinity has no usable inverse. Nothing is then taken out, and
    // SplitBone judges the matrix as it stands.
    if (!(std::fabs(scale[r]) > 1e-20f) || !std::isfinite(scale[r])) return IdentityMatrix;
    unscale.m[r][r] = 1 / scale[r];
  }
  return unscale;
}

// The tolerance grows with the entries: if the largest is 500, a difference of 0.05 still agrees,
// while for entries up to 1 the limit stays at 0.0001.
bool BindMatricesAgree(const TMatrix& a, const TMatrix& b) {
  float largest = 0, difference = 0;
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) {
      largest = std::max({largest, std::fabs(a.m[r][c]), std::fabs(b.m[r][c])});
      difference = std::max(difference, std::fabs(a.m[r][c] - b.m[r][c]));
    }
  return difference <= kBindTolerance * std::max(1.0f, largest);
}

// The root our writer adds to turn +Z up into glTF's +Y up ("Z_UP", -90
// degrees about x, no mesh, no joint, not animated): a transform, not a part.
bool IsWrittenAxisNode(const gltf::TNode& node, const gltf::TDocument& document) {
  // A turn of -90 degrees about x is the quaternion (-sin 45°, 0, 0, cos 45°), and both values
  // have the size of sqrt(0.5).
  const float half = std::sqrt(0.5f);
  const TQuaternion& r = node.Rotation;
  const auto near = [](const TAffineVector& v, float at) {
    return std::fabs(v.x - at) <= 1e-6f && std::fabs(v.y - at) <= 1e-6f && std::fabs(v.z - at) <= 1e-6f;
  };
  if (node.Parent != nullptr || node.Name != "Z_UP" || node.Mesh != nullptr || node.Joint || node.HasMatrix ||
      !near(node.Translation, 0) || !near(node.Scale, 1) ||
      std::fabs(r.x + half) > 1e-6f || std::fabs(r.y) > 1e-6f || std::fabs(r.z) > 1e-6f || std::fabs(r.w - half) > 1e-6f)
    return false;
  for (const gltf::TAnimation& animation : document.Animations)
    for (const gltf::TChannel& channel : animation.Channels)
      if (channel.Node == &node) return false;
  return true;
}

}  // namespace

TGltfRig::TGltfRig(const gltf::TDocument& document, TSkeleton& skeleton, const std::string& sourceName,
                   TModelReadReport& report)
    : FDoc(document), FSkeleton(skeleton) {
  const std::size_t n = FDoc.Nodes.size();
  Worlds([](const gltf::TNode& node) { return node.Local(); }, FRestWorld);
  FUnscale.resize(n);
  for (const gltf::TNode& node : FDoc.Nodes) FUnscale[node.Index] = Unscale(node);

  // The nodes shown: the scene's roots and everything below them.
  InScene.assign(n, false);
  for (const gltf::TNode* root : FDoc.SceneRoots) InScene[root->Index] = true;
  // One pass is enough because Order lists a parent before its children; the bone loop below and
  // FindBones rely on the same order.
  for (const gltf::TNode* node : FDoc.Order)
    if (node->Parent != nullptr && InScene[node->Parent->Index]) InScene[node->Index] = true;
  for (const gltf::TNode* node : FDoc.Order)
    if (node->Mesh != nullptr && InScene[node->Index]) FDrawn.push_back(node);

  FBoneOfNode.assign(n, -1);
  MergeSkins();
  FindBones(report);

  // The bones in the skeleton, parents first.
  std::vector<TSkeletonBone*> bones(FBoneNode.size(), nullptr);
  std::set<std::string> names;
  // Joint names are reserved first, so joints keep theirs and rigid parts give way: a rigid node 7
  // called "Arm" beside a joint "Arm" becomes "Arm (node 7)".
  for (std::size_t b = 0; b < FJointBones; ++b) names.insert(FBoneNode[b]->Name);
  for (const gltf::TNode* node : FDoc.Order) {
    const std::int32_t b = FBoneOfNode[node->Index];
    if (b < 0) continue;
    std::string name = node->Name;
    if (static_cast<std::size_t>(b) >= FJointBones) {
      if (names.count(name) != 0) name += " (node " + std::to_string(node->Index) + ")";
      names.insert(name);
    }
    const std::int32_t parent = FBoneParent[static_cast<std::size_t>(b)];
    TSkeletonBoneList* list = &skeleton.RootBoneList;
    if (parent >= 0) list = bones[static_cast<std::size_t>(parent)];
    bones[static_cast<std::size_t>(b)] = &list->AddBone(b, name);
  }
  if (!FBoneNode.empty() && FBoneNode.back() == nullptr)
    skeleton.RootBoneList.AddBone(static_cast<std::int32_t>(FBoneNode.size() - 1), "static");
  TSkeletonFrame& frame = skeleton.FrameList.Make();
  frame.FrameName = sourceName + " time 0";
  FillFrame(frame, FRestWorld);

  // Skinning at rest: a vertex of joint j goes through inverse bind_j *
  // world_j * C (glTF's C * world_j * inverse bind_j). The figure is shown in
  // its rest pose. A skin bound in that pose takes every joint's rest matrix
  // times its inverse bind matrix to one common placement of the mesh; where
  // the joints disagree, that is said once.
  FSkinning.resize(FJointBones);
  std::size_t differing = 0, firstDiffering = 0;
  for (std::size_t j = 0; j < FJointBones; ++j) {
    FSkinning[j] = MatrixProduct(MatrixProduct(FInverseBind[j], FRestWorld[FBoneNode[j]->Index]), gltf::kYUpToZUp);
    const float* a = &FSkinning[j].m[0][0];
    const float* first = &FSkinning[0].m[0][0];
    // Each joint is compared with joint 0. Entries 12 to 14 are the translation and are measured
    // relative to its size: against 99, an error of 0.05 counts as 0.0005 and passes, while in the
    // rotation part 0.05 is reported.
    float deviation = 0;
    for (std::size_t k = 0; k < 15; ++k)
      deviation = std::max(deviation, std::fabs(a[k] - first[k]) / (k >= 12 ? 1 + std::fabs(first[k]) : 1));
    if (deviation > 1e-3f && differing++ == 0) firstDiffering = j;
  }
  if (differing > 0)
    report.WarnOnce("joint " + std::to_string(firstDiffering) + " (" + FBoneNode[firstDiffering]->Name + ")" +
                    (differing > 1 ? " and " + std::to_string(differing - 1) + " more" : "") +
                    ": the nodes' rest pose differs from the pose the skin was bound in; the figure is shown in its "
                    "rest pose");
}

// Gives each distinct joint node one bone, numbered by its place in FBoneNode; FInverseBind and
// firstSkin grow in step with it. If skin 0 has joints A, B and skin 1 has B, C, the bones are A
// 0, B 1, C 2, and skin 1 maps its joints to 1 and 2.
void TGltfRig::MergeSkins() {
  FSkinBones.resize(FDoc.Skins.size());
  std::vector<std::size_t> firstSkin;  // joint bone -> the skin that brought it
  for (const gltf::TSkin& skin : FDoc.Skins) {
    std::vector<float> inverse;
    if (skin.InverseBindMatrices != nullptr) inverse = gltf::ReadFloats(*skin.InverseBindMatrices);
    std::vector<std::int32_t>& bonesOfJoints = FSkinBones[skin.Index];
    for (std::size_t j = 0; j < skin.Joints.size(); ++j) {
      const gltf::TNode& node = *skin.Joints[j];
      // A skin without inverse bind matrices uses identity, as glTF defines. The 16 floats are
      // copied unchanged because glTF's column-major order for column vectors is the same layout
      // as rows for row vectors.
      TMatrix bind = IdentityMatrix;
      if (!inverse.empty()) std::copy_n(&inverse[16 * j], 16, &bind.m[0][0]);
      std::int32_t b = FBoneOfNode[node.Index];
      if (b < 0) {
        b = static_cast<std::int32_t>(FBoneNode.size());
        FBoneNode.push_back(&node);
        FBoneOfNode[node.Index] = b;
        FInverseBind.push_back(bind);
        firstSkin.push_back(skin.Index);
      } else if (!BindMatricesAgree(FInverseBind[static_cast<std::size_t>(b)], bind)) {
        throw Exception(SkinName(FDoc.Skins[firstSkin[static_cast<std::size_t>(b)]]) + " and " + SkinName(skin) +
                        " disagree on joint " + NodeLabel(node) + ": their inverse bind matrices differ; skins are read as one skeleton only where they agree");
      }
      bonesOfJoints.push_back(b);
    }
  }
  // Taken before FindBones appends the rigid parts: from here on, a bone number below FJointBones
  // means a skin joint.
  FJointBones = FBoneNode.size();
}

// Takes out the node's own scale first, then turns the world matrix to +Z up. A uniform scale left
// over from ancestors is split off and dropped; an uneven or mirroring one makes this return
// false.
bool TGltfRig::SplitBone(const gltf::TNode& node, const TMatrix& world, TMatrix& rigid) const {
  float scale;
  return SplitUniformScale(MatrixProduct(MatrixProduct(FUnscale[node.Index], world), gltf::kYUpToZUp),
                           kScaleTolerance, rigid, scale);
}

void TGltfRig::FindBones(TModelReadReport& report) {
  const std::size_t n = FDoc.Nodes.size();
  // The rigid parts' nodes and their ancestors.
  std::vector<bool> wanted(n, false);
  const auto want = [&wanted](const gltf::TNode* node) {
    // The climb stops at a node already marked, since its ancestors were marked with it.
    for (const gltf::TNode* up = node; up != nullptr && !wanted[up->Index]; up = up->Parent) wanted[up->Index] = true;
  };
  for (const gltf::TNode* node : FDrawn)
    if (node->Skin == nullptr) want(node);
  for (const gltf::TNode* node : FDoc.Order)
    if (node->Joint && InScene[node->Index]) want(node);
  std::vector<std::int32_t> nearest(n, -1);  // node -> the bone at or above it
  TMatrix rigid;
  for (const gltf::TNode* node : FDoc.Order) {
    // Skin joints already have their number. The axis node is left out because it would otherwise
    // become an extra root bone.
    if (wanted[node->Index] && FBoneOfNode[node->Index] < 0 && !IsWrittenAxisNode(*node, FDoc)) {
      if (SplitBone(*node, FRestWorld[node->Index], rigid)) {
        FBoneOfNode[node->Index] = static_cast<std::int32_t>(FBoneNode.size());
        FBoneNode.push_back(node);
      } else if (node->Mesh != nullptr) {
        report.WarnOnce(NodeLabel(*node) + ": its transform scales unevenly or mirrors, so it cannot be a bone; its meshes are fixed to "
                        "the part above it");
      }
    }
    const std::int32_t own = FBoneOfNode[node->Index];
    // A node that is no bone passes on its parent's answer. With A as bone 4, B below it without a
    // bone and C below B, C finds 4 through B.
    nearest[node->Index] = own >= 0 ? own : node->Parent != nullptr ? nearest[node->Parent->Index] : -1;
  }
  FBoneParent.assign(FBoneNode.size(), -1);
  // The search starts at the parent node, since nearest of the bone's own node is the bone itself.
  for (std::size_t b = 0; b < FBoneNode.size(); ++b)
    if (FBoneNode[b]->Parent != nullptr) FBoneParent[b] = nearest[FBoneNode[b]->Parent->Index];
  // Rigid meshes hang on the bone at or above their node; with none, on one
  // more bone that stays put.
  FRigidBone.assign(n, -1);
  for (const gltf::TNode* node : FDrawn) {
    if (node->Skin != nullptr) continue;
    if (nearest[node->Index] < 0) {
      if (FBoneNode.empty() || FBoneNode.back() != nullptr) {
        FBoneNode.push_back(nullptr);
        FBoneParent.push_back(-1);
      }
      FRigidBone[node->Index] = static_cast<std::int32_t>(FBoneNode.size() - 1);
    } else {
      FRigidBone[node->Index] = nearest[node->Index];
    }
  }
}

// Translates a joint index local to the skin into a bone number; -1 means the index lies beyond
// the skin's joints.
std::int32_t TGltfRig::JointBone(const gltf::TSkin& skin, std::size_t joint) const {
  const std::vector<std::int32_t>& bones = FSkinBones[skin.Index];
  return joint < bones.size() ? bones[joint] : -1;
}

// Expects one world matrix per node, indexed as the nodes are. The work buffer belongs to the rig
// and is reused, so two calls on one rig must not overlap.
void TGltfRig::FillFrame(TSkeletonFrame& frame, const std::vector<TMatrix>& world) const {
  std::vector<TMatrix>& bone = FBoneWork;
  bone.resize(FBoneNode.size());
  // All bones are split before any is made relative, because skins list joints in any order and a
  // child may have a lower number than its parent.
  for (std::size_t b = 0; b < FBoneNode.size(); ++b) {
    const gltf::TNode* node = FBoneNode[b];
    if (node == nullptr) continue;
    if (!SplitBone(*node, world[node->Index], bone[b]))
      throw Exception((b < FJointBones ? "joint " + std::to_string(b) + " (" + node->Name + ")" : NodeLabel(*node)) +
                      ": its transform scales unevenly or mirrors; bones are rigid");
  }
  for (std::size_t b = 0; b < FBoneNode.size(); ++b) {
    TAffineVector translation = NullVector, angles = NullVector;
    if (FBoneNode[b] != nullptr) {
      const std::int32_t parent = FBoneParent[b];
      // A bone's matrix is its local one times its parent's, so the parent's inverse goes on the
      // right. Without rotation, a bone at height 7 under a parent at 5 gets a translation of 2.
      gltf::ToFrameEntry(
          parent < 0 ? bone[b] : MatrixProduct(bone[b], RigidInverse(bone[static_cast<std::size_t>(parent)])),
          translation, angles);
    }
    frame.Translations.Add(translation);
    frame.EulerAngles.Add(angles);
  }
}

}  // namespace quillo
