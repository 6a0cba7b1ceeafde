/*
 * Drives the reading of one document and puts the robot joints back afterwards. Parsing comes
 * first, then the rig, which settles the bone numbers and makes frame 0; meshes and animations
 * build on that rig. The joints come last and take their bone numbers from the rig and their
 * origins from frame 0.
 */
#include "formats/gltf_reader.h"

#include <algorithm>
#include <cmath>

#include "formats/gltf_animations.h"
#include "formats/gltf_document.h"
#include "formats/gltf_meshes.h"
#include "formats/gltf_rig.h"
#include "base/vector_geometry.h"
#include "model/base_mesh.h"
#include "model/skeleton.h"

namespace quillo {

namespace {

// A robot's joints, as our writer keeps them in node extras, back into the
// skeleton's joint table; the origin is the bone's place in frame 0.
void RestoreJoints(const TGltfRig& rig, TSkeleton& skeleton, TModelReadReport& report) {
  if (skeleton.FrameList.Count() == 0) return;
  const TSkeletonFrame& rest = *skeleton.FrameList.Items(0);
  std::vector<std::string> mimics;
  // In the table's order where the file says it, else in node order after those.
  std::vector<const gltf::TNode*> nodes;
  for (const gltf::TNode* node : rig.Document().Order)
    if (node->Joint) nodes.push_back(node);
  std::stable_sort(nodes.begin(), nodes.end(), [](const gltf::TNode* a, const gltf::TNode* b) {
    // A negative order counts as infinity, so orders 2, -1, 0 come out as 0, 2, -1. Two infinities
    // compare equal, and the stable sort then keeps them in node order.
    const double x = a->Joint->Order < 0 ? INFINITY : a->Joint->Order, y = b->Joint->Order < 0 ? INFINITY : b->Joint->Order;
    return x < y;
  });
  for (const gltf::TNode* node : nodes) {
    const gltf::TNodeJoint& extras = *node->Joint;
    const std::int32_t bone = rig.BoneOf(*node);
    // A node may have no bone, for instance when it lies outside the shown scene; its joint is
    // left out.
    if (bone < 0 || bone >= rest.Translations.Count() || bone >= rest.EulerAngles.Count()) continue;
    TJoint joint;
    joint.Name = extras.Name;
    joint.Kind = extras.Type == "revolute"     ? TJointKind::Revolute
                 : extras.Type == "continuous" ? TJointKind::Continuous
                 : extras.Type == "prismatic"  ? TJointKind::Prismatic
                                               : TJointKind::Fixed;
    joint.Bone = bone;
    joint.Origin = EulerLocalMatrix(rest.EulerAngles[bone], rest.Translations[bone]);
    const float length = Length3(extras.Axis);
    // Written as a negated comparison so that a NaN length also counts as zero.
    if (joint.Movable() && !(length > 1e-12f)) {
      report.WarnOnce("joint \"" + extras.Name + "\": an axis of length zero; read as fixed");
      joint.Kind = TJointKind::Fixed;
    }
    if (length > 1e-12f) joint.Axis = {extras.Axis.x / length, extras.Axis.y / length, extras.Axis.z / length};
    joint.HasLimits = extras.HasLimits;
    joint.Lower = extras.Lower;
    joint.Upper = extras.Upper;
    joint.Multiplier = extras.Multiplier;
    joint.Offset = extras.Offset;
    // This check stands before both lists grow, so mimics[j] keeps belonging to joint j of the
    // table.
    if (skeleton.Joints.Find(joint.Name) >= 0) {
      report.WarnOnce("joint \"" + extras.Name + "\" is named twice: the second passed over");
      continue;
    }
    skeleton.Joints.Add(std::move(joint));
    mimics.push_back(extras.Mimic);
  }
  // A joint may mimic one that comes later in the table, so masters are looked up only now, on a
  // copy that then refills the table.
  std::vector<TJoint> joints = skeleton.Joints.Joints();
  skeleton.Joints.Clear();
  for (std::size_t j = 0; j < joints.size(); ++j) {
    if (mimics[j].empty()) continue;
    std::int32_t master = -1;
    // If A and B mimic each other, A keeps B as its master; B's walk then goes to A and back to B,
    // so B's link is dropped with the warning below. The step count ends walks that would circle
    // without meeting joint j.
    for (std::size_t k = 0; k < joints.size(); ++k)
      if (joints[k].Name == mimics[j]) master = static_cast<std::int32_t>(k);
    // A mimic chain that comes back round is cut where it closes.
    for (std::int32_t at = master, steps = 0; at >= 0 && master >= 0; at = joints[static_cast<std::size_t>(at)].Mimic)
      if (at == static_cast<std::int32_t>(j) || ++steps > static_cast<std::int32_t>(joints.size())) master = -1;
    if (master < 0) report.WarnOnce("joint \"" + joints[j].Name + "\": it mimics \"" + mimics[j] + "\", which is not read");
    joints[j].Mimic = master;
  }
  for (TJoint& joint : joints) skeleton.Joints.Add(std::move(joint));
}

}  // namespace

void ReadGltfModel(TGLBaseMesh& owner, std::string_view bytes, const std::string& sourceName,
                   const TModelReadOptions& options, TModelReadReport& report) {
  const std::unique_ptr<const gltf::TDocument> document = gltf::TDocument::Parse(bytes, options.Folder);
  for (const std::string& warning : document->Warnings) report.WarnOnce(warning);
  // The rig keeps pointers to the document's nodes, so the document has to live until the last
  // step below.
  const TGltfRig rig(*document, owner.Skeleton, sourceName, report);
  BuildGltfMeshes(rig, owner, options, report);
  BuildGltfAnimations(rig, owner, sourceName, report);
  RestoreJoints(rig, owner.Skeleton, report);
}

}  // namespace quillo
