/*
 * Reads a URDF robot description into a mesh owner: a bone per link, a joint record per joint, one
 * rest frame, and a skinned mesh built from the visuals. ReadUrdfModel first scans the text for an
 * outline of links and joints and checks that they form one tree, so that refusals can name a
 * line; then urdfdom parses the same text. TRobotBuilder joins the two: the outline gives order
 * and lines, urdfdom gives poses, limits and shapes. A link's position in the outline is its bone
 * number, and a joint's position is its index in the skeleton's joint list. Joints, bones and
 * visuals are built in that order, since each step uses the one before.
 */
#include "formats/urdf_reader.h"

#include <console_bridge/console.h>
#include <tinyxml.h>
#include <urdf_parser/urdf_parser.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>

#include "base/exceptions.h"
#include "base/vector_geometry.h"
#include "formats/mesh_import.h"
#include "formats/urdf_shapes.h"
#include "model/base_mesh.h"
#include "model/face_groups.h"
#include "model/material_library.h"
#include "model/picture_loading.h"
#include "model/skeleton.h"
#include "model/skeleton_mesh_object.h"
#include "model/tex_coord_index.h"

namespace quillo {

namespace {

// urdfdom says why it refuses a file through console_bridge: its messages
// are collected for the thread that reads (the handler is installed once,
// the first time a URDF is read, and prints nothing).
class TParserMessages : public console_bridge::OutputHandler {
 public:
  // Messages below warning level are dropped; the others wait in the calling thread's list until
  // ReadUrdfModel quotes the last one.
  void log(const std::string& text, console_bridge::LogLevel level, const char*, int) override {
    if (level >= console_bridge::CONSOLE_BRIDGE_LOG_WARN) Collected().push_back(text);
  }
  static std::vector<std::string>& Collected() {
    // One list per thread keeps the reasons of two files read at the same time apart.
    thread_local std::vector<std::string> messages;
    return messages;
  }
  static void Install() {
    // console_bridge keeps the pointer it is given, so the handler is static and lives on after
    // this call. It is set for the whole process, not for one read.
    static TParserMessages handler;
    static std::once_flag once;
    std::call_once(once, [] { console_bridge::useOutputHandler(&handler); });
  }
};

// Throws an Exception that carries the line. Row 0 means that no line is known; AddVisuals relies
// on this to tell errors that still need a link's name and line from those that have them.
[[noreturn]] void Refuse(const std::string& message, int row = 0) {
  Exception error(message);
  error.SetTextLine(row);
  throw error;
}

std::string Quoted(const std::string& name) { return "\"" + name + "\""; }

// The file's links and joints in order, with their lines and the links each
// joint names, found by one pass over the text that reads tags only (urdfdom
// reads the rest): what urdfdom would refuse without saying where is found
// here. The pass also refuses text that nests deeper than a robot
// description ever does, before TinyXML, which reads nested elements by
// recursion, sees it.
constexpr int kMaxDepth = 200;

// A link or joint as the scan saw it. Names are stored decoded, so that they equal the names
// urdfdom gives for lookups.
struct TElement {
  std::string Name;
  // The line where the opening tag begins, counted from 1.
  int Row = 0;
  std::string Parent, Child;  // joints: the links they name
};

// What the scan found, in file order. The positions in Links and Joints serve later as bone and
// joint numbers, so neither list may be reordered.
struct TOutline {
  std::string Root;  // the outermost element's name
  int RootRow = 1;
  std::vector<TElement> Links, Joints;
  // Name to position in the lists above. CheckOutline fills both maps while it looks for
  // duplicates; after the scan alone they are empty.
  std::map<std::string, std::size_t> LinkIndex, JointIndex;
  std::vector<std::pair<std::string, int>> Unnamed;  // "link" or "joint" without a name, and its line
};

// `text` with the five XML entities and numeric references below 128 decoded.
std::string Decoded(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '&') {
      out += text[i];
      continue;
    }
    const std::size_t end = text.find(';', i);
    // An "&" with no ";" after it begins no entity, so the rest is copied as it stands.
    if (end == std::string_view::npos) {
      out += text.substr(i);
      break;
    }
    const std::string_view name = text.substr(i + 1, end - i - 1);
    if (name == "lt") out += '<';
    else if (name == "gt") out += '>';
    else if (name == "amp") out += '&';
    else if (name == "quot") out += '"';
    else if (name == "apos") out += '\'';
    else if (name.size() > 1 && name[0] == '#') {
      // "&#x41;" arrives here as "#x41" and is read in base 16 from "41", "&#65;" as "#65" in base
      // 10 from "65"; both give 65, the letter A.
      const long code = name[1] == 'x' ? std::strtol(std::string(name.substr(2)).c_str(), nullptr, 16)
                                       : std::strtol(std::string(name.substr(1)).c_str(), nullptr, 10);
      if (code > 0 && code < 128) out += static_cast<char>(code);
    } else {
      // An unknown entity is kept as written, with its "&" and ";".
      out += text.substr(i, end - i + 1);
    }
    // The loop's own step then moves past the ";".
    i = end;
  }
  return out;
}

// Walks the text once, with `depth` as the number of elements open at the current place and `row`
// as the current line. Each step that moves ahead has to count the line breaks it passes, or later
// refusals would name the wrong line. It judges neither names nor structure except for the nesting
// depth.
TOutline ScanOutline(std::string_view text) {
  TOutline outline;
  int depth = 0, row = 1;
  // True while the scan is inside the joint last added to the list, so that parent and child tags
  // go to that joint.
  bool inJoint = false;
  const auto skipTo = [&](std::size_t& i, std::string_view end) {
    // Without the end mark the rest of the text is skipped, which ends the scan.
    const std::size_t found = text.find(end, i);
    const std::size_t stop = found == std::string_view::npos ? text.size() : found + end.size();
    row += static_cast<int>(std::count(text.begin() + static_cast<std::ptrdiff_t>(i),
                                       text.begin() + static_cast<std::ptrdiff_t>(stop), '\n'));
    i = stop;
  };
  for (std::size_t i = 0; i < text.size();) {
    if (text[i] != '<') {
      if (text[i] == '\n') ++row;
      ++i;
      continue;
    }
    const std::string_view rest = text.substr(i);
    // Comments, character data, processing instructions and declarations hold no tags.
    static constexpr std::pair<std::string_view, std::string_view> kPassedOver[] = {
        {"<!--", "-->"}, {"<![CDATA[", "]]>"}, {"<?", "?>"}, {"<!", ">"}};
    // The first fitting prefix wins, so the order of the table matters: "<!" also begins a comment
    // and a CDATA section, and taking it first would stop at a ">" inside them.
    const auto passed = std::find_if(std::begin(kPassedOver), std::end(kPassedOver),
                                     [rest](const auto& kind) { return rest.starts_with(kind.first); });
    if (passed != std::end(kPassedOver)) {
      skipTo(i, passed->second);
      continue;
    }
    if (rest.starts_with("</")) {
      // Back at depth 1, a direct child of the root has ended, and with it any open joint. The end
      // of an element inside the joint leaves the depth at 2 or more.
      if (--depth == 1) inJoint = false;
      skipTo(i, ">");
      continue;
    }
    // An opening tag: its name, then its attributes to its '>'; "/>" closes it.
    const int tagRow = row;
    std::size_t j = i + 1;
    // Takes the characters from j up to a blank, "/", ">" or "=" and leaves j on that character.
    // It serves tag names and attribute names alike.
    const auto name = [&] {
      const std::size_t from = j;
      while (j < text.size() && std::string_view(" \t\r\n/>=").find(text[j]) == std::string_view::npos) ++j;
      return text.substr(from, j - from);
    };
    const std::string_view tag = name();
    std::map<std::string_view, std::string_view> attributes;
    bool closed = false;
    while (j < text.size()) {
      const char c = text[j];
      if (c == '\n') ++row;
      if (c == '>') break;
      if (c == '/' ) {
        // Holds only if nothing but blanks or another "/" follows before the ">"; an attribute
        // after it resets the flag.
        closed = true;
        ++j;
        continue;
      }
      if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
        ++j;
        continue;
      }
      closed = false;
      const std::string_view key = name();
      while (j < text.size() && (text[j] == ' ' || text[j] == '\t' || text[j] == '\r' || text[j] == '\n')) {
        if (text[j] == '\n') ++row;
        ++j;
      }
      if (j >= text.size() || text[j] != '=') {
        if (key.empty()) ++j;  // a stray character: the XML parser will say what is wrong
        continue;
      }
      ++j;
      while (j < text.size() && (text[j] == ' ' || text[j] == '\t' || text[j] == '\r' || text[j] == '\n')) {
        if (text[j] == '\n') ++row;
        ++j;
      }
      // A value without quotes is not taken; the loop goes on from where it begins.
      if (j >= text.size() || (text[j] != '"' && text[j] != '\'')) continue;
      const char quote = text[j++];
      const std::size_t from = j;
      // The value runs to the same kind of quote that opened it, so a ">" or the other quote
      // inside it does not end the tag.
      while (j < text.size() && text[j] != quote) {
        if (text[j] == '\n') ++row;
        ++j;
      }
      // The first of two attributes with the same name is kept. Both views point into the text, so
      // nothing is copied until a name is decoded.
      attributes.emplace(key, text.substr(from, j - from));
      ++j;
    }
    // j stands on the ">" or at the end of the text, so the scan resumes after the tag.
    i = j + 1;
    if (depth == 0 && outline.Root.empty()) {
      outline.Root = std::string(tag);
      outline.RootRow = tagRow;
    }
    // The depth is still the one outside this tag: the root is seen at 0, its links and joints at
    // 1. A joint tag deeper down, such as one inside a transmission, is therefore not taken for a
    // joint of the robot.
    if (depth == 1 && (tag == "link" || tag == "joint")) {
      const auto named = attributes.find("name");
      if (named == attributes.end() || named->second.empty()) {
        outline.Unnamed.push_back({std::string(tag), tagRow});
      } else if (tag == "link") {
        outline.Links.push_back({Decoded(named->second), tagRow, {}, {}});
      } else {
        outline.Joints.push_back({Decoded(named->second), tagRow, {}, {}});
        // A joint closed by "/>" has no children, so the tags after it must not be credited to it.
        inJoint = !closed;
      }
    } else if (depth == 2 && inJoint && (tag == "parent" || tag == "child")) {
      // When a joint repeats one of these tags with a link attribute, the later one replaces the
      // earlier.
      const auto link = attributes.find("link");
      if (link != attributes.end()) (tag == "parent" ? outline.Joints.back().Parent : outline.Joints.back().Child) = Decoded(link->second);
    }
    // A self-closed tag opens nothing and leaves the depth alone. 200 open elements pass; the
    // 201st is refused at its own line.
    if (!closed && ++depth > kMaxDepth) Refuse("elements nest more than " + std::to_string(kMaxDepth) + " deep", tagRow);
  }
  return outline;
}

// Refuses a description whose outline is not one tree of named links.
void CheckOutline(TOutline& outline) {
  // The checks build on each other: the tree tests further down look names up in the maps without
  // asking whether they exist, which the joint loop has settled by then.
  if (outline.Root != "robot")
    Refuse("not a robot description: the root element is <" + outline.Root + ">, not <robot>", outline.RootRow);
  if (!outline.Unnamed.empty()) Refuse("a " + outline.Unnamed[0].first + " without a name", outline.Unnamed[0].second);
  // A failed emplace leaves the first link's position in the map, and the message reads the first
  // line from there.
  for (std::size_t l = 0; l < outline.Links.size(); ++l)
    if (!outline.LinkIndex.emplace(outline.Links[l].Name, l).second)
      Refuse("link " + Quoted(outline.Links[l].Name) + " is named twice (first at line " +
                 std::to_string(outline.Links[outline.LinkIndex[outline.Links[l].Name]].Row) + ")",
             outline.Links[l].Row);
  for (std::size_t j = 0; j < outline.Joints.size(); ++j) {
    const TElement& joint = outline.Joints[j];
    if (!outline.JointIndex.emplace(joint.Name, j).second)
      Refuse("joint " + Quoted(joint.Name) + " is named twice", joint.Row);
    // Both ends of the joint go through the same two tests; the tag serves only the wording.
    for (const auto& [tag, link] : {std::pair{"parent", &joint.Parent}, std::pair{"child", &joint.Child}}) {
      if (link->empty()) Refuse("joint " + Quoted(joint.Name) + " has no " + tag + " link", joint.Row);
      if (outline.LinkIndex.count(*link) == 0)
        Refuse("joint " + Quoted(joint.Name) + ": its " + tag + " link " + Quoted(*link) + " is not in the file",
               joint.Row);
    }
  }
  if (outline.Links.empty()) Refuse("a robot without links", outline.RootRow);
  // One tree: every link but one the child of exactly one joint, all reached from that one.
  std::vector<int> parentJoint(outline.Links.size(), -1);
  for (std::size_t j = 0; j < outline.Joints.size(); ++j) {
    const std::size_t child = outline.LinkIndex[outline.Joints[j].Child];
    // A second joint with the same child would give a bone two parents, so it is refused here,
    // naming both joints.
    if (parentJoint[child] >= 0)
      Refuse("link " + Quoted(outline.Joints[j].Child) + " is the child of two joints, " +
                 Quoted(outline.Joints[static_cast<std::size_t>(parentJoint[child])].Name) + " and " +
                 Quoted(outline.Joints[j].Name),
             outline.Joints[j].Row);
    parentJoint[child] = static_cast<int>(j);
  }
  std::vector<std::size_t> roots;
  for (std::size_t l = 0; l < outline.Links.size(); ++l)
    if (parentJoint[l] < 0) roots.push_back(l);
  // More than one link without a parent joint means separate trees. No such link at all passes
  // here and is refused in the loop below.
  if (roots.size() > 1)
    Refuse("two root links, " + Quoted(outline.Links[roots[0]].Name) + " and " + Quoted(outline.Links[roots[1]].Name) +
               ": a robot is one tree of links",
           outline.Links[roots[1]].Row);
  for (std::size_t l = 0; l < outline.Links.size(); ++l) {
    // Walk up; more steps than links is a loop.
    std::size_t at = l, steps = 0;
    // A climb without a loop takes fewer steps than there are links. With 3 links, of which two
    // are each other's parent, the climb from either stops after 4 steps, and 4 > 3 shows the
    // loop.
    while (parentJoint[at] >= 0 && steps <= outline.Links.size()) {
      at = outline.LinkIndex[outline.Joints[static_cast<std::size_t>(parentJoint[at])].Parent];
      ++steps;
    }
    if (steps > outline.Links.size() || roots.empty())
      Refuse("the joints form a loop through link " + Quoted(outline.Links[l].Name) + ": a robot is one tree of links",
             outline.Links[l].Row);
  }
}

// Text that is not well-formed XML is refused with TinyXML's reason and line.
void CheckXml(const std::string& xml) {
  // Runs on the failure paths only, to tell broken XML from a sound document that is no acceptable
  // robot. Well-formed text returns quietly, and the caller then gives its own reason.
  TiXmlDocument document;
  document.Parse(xml.c_str());
  // The row is raised to at least 1, so that this refusal counts as one with a line.
  if (document.Error()) Refuse(std::string("not XML: ") + document.ErrorDesc(), std::max(1, document.ErrorRow()));
}

// The pose as a matrix without scaling. urdfdom's doubles are narrowed to the floats the model
// uses.
TMatrix PoseMatrix(const urdf::Pose& pose) {
  double x, y, z, w;
  pose.rotation.getQuaternion(x, y, z, w);
  return ComposeMatrix({static_cast<float>(pose.position.x), static_cast<float>(pose.position.y),
                        static_cast<float>(pose.position.z)},
                       {static_cast<float>(x), static_cast<float>(y), static_cast<float>(z), static_cast<float>(w)},
                       {1, 1, 1});
}

// Builds one robot into the owner. It keeps references to the constructor's arguments, so they
// must outlive it, and it needs an outline that CheckOutline has passed: the map lookups and the
// search for the root link depend on that.
class TRobotBuilder {
 public:
  TRobotBuilder(const urdf::ModelInterface& model, const TOutline& outline, TGLBaseMesh& owner,
                const TModelReadOptions& options, TModelReadReport& report)
      : Model(model), Lines(outline), Owner(owner), Options(options), Report(report), Pictures(options, report) {}

  // The order matters: bones take their rest places from the joints, and visuals are placed by
  // those of the bones. What is already in the owner stays there when a later step refuses.
  void Build() {
    BuildJoints();
    BuildBones();
    TSkeletonMeshObject& mesh = Owner.MeshObjects.Make<TSkeletonMeshObject>();
    mesh.Primitive = mopFaceGroups;
    TTexCoordIndex texCoords(mesh.TexCoords);
    // The opaque visuals of all links are added first and the translucent ones in a second pass,
    // so the blended face groups come last in the mesh.
    for (const bool blended : {false, true})
      for (std::size_t l = 0; l < Lines.Links.size(); ++l) AddVisuals(l, blended, mesh, texCoords);
    // The visuals have only registered their pictures so far; here they are loaded together.
    Pictures.LoadAll();
    // The mesh is bound to the rest pose, so the bones' absolute matrices have to be current
    // before PrepareBoneSpaceMeshes.
    Owner.Skeleton.RootBoneList.UpdateAbsoluteMatrices();
    if (mesh.Vertices.Count() == 0) {
      delete &mesh;  // nothing to see (no visuals, or none read): a skeleton alone
      return;
    }
    mesh.PrepareBoneSpaceMeshes();
  }

 private:
  // ---- Joints and bones

  void BuildJoints() {
    // Joints are collected here and handed to the skeleton after all checks, so a refused joint
    // leaves the skeleton's list untouched.
    std::vector<TJoint> joints;
    // Going by the outline rather than urdfdom's map, which is ordered by name, keeps the joints
    // in file order.
    for (const TElement& line : Lines.Joints) {
      const urdf::JointConstSharedPtr joint = Model.getJoint(line.Name);
      if (!joint) Refuse("joint " + Quoted(line.Name) + " was not read", line.Row);
      TJoint entry;
      entry.Name = line.Name;
      // A joint moves its child link, so that link's number is the bone it drives.
      entry.Bone = static_cast<std::int32_t>(Lines.LinkIndex.at(line.Child));
      entry.Origin = PoseMatrix(joint->parent_to_joint_origin_transform);
      switch (joint->type) {
        case urdf::Joint::REVOLUTE: entry.Kind = TJointKind::Revolute; break;
        case urdf::Joint::CONTINUOUS: entry.Kind = TJointKind::Continuous; break;
        case urdf::Joint::PRISMATIC: entry.Kind = TJointKind::Prismatic; break;
        case urdf::Joint::FLOATING:
        case urdf::Joint::PLANAR:
          Report.WarnOnce("joint " + Quoted(line.Name) + " is " +
                          (joint->type == urdf::Joint::FLOATING ? "floating" : "planar") + ": read as fixed");
          entry.Kind = TJointKind::Fixed;
          break;
        // Fixed joints, and types without a case of their own, do not move.
        default: entry.Kind = TJointKind::Fixed; break;
      }
      if (entry.Movable()) {
        const double length =
            std::sqrt(joint->axis.x * joint->axis.x + joint->axis.y * joint->axis.y + joint->axis.z * joint->axis.z);
        // The negated test also catches a length that is not a number. Without it the division
        // below could give a useless axis; a good one is scaled to length 1, so (0, 3, 4) becomes
        // (0, 0.6, 0.8).
        if (!(length > 1e-12) || !std::isfinite(length))
          Refuse("joint " + Quoted(line.Name) + ": its axis has length zero", line.Row);
        entry.Axis = {static_cast<float>(joint->axis.x / length), static_cast<float>(joint->axis.y / length),
                      static_cast<float>(joint->axis.z / length)};
      }
      // Continuous joints turn without end, so limits given for them are passed over here and
      // below. Written as a negation, the test also refuses limits that are not numbers.
      if (joint->limits && entry.Kind != TJointKind::Continuous && entry.Movable()) {
        if (!(joint->limits->lower <= joint->limits->upper))
          Refuse("joint " + Quoted(line.Name) + ": its lower limit is above its upper limit", line.Row);
      }
      if (joint->limits && entry.Kind != TJointKind::Continuous && entry.Movable() &&
          joint->limits->lower == joint->limits->upper) {
        // What exports write without a range (<limit effort velocity/>): no limits.
        if (Unlimited++ == 0) FirstUnlimited = line.Name;
      } else if (joint->limits && entry.Kind != TJointKind::Continuous && entry.Movable()) {
        entry.HasLimits = true;
        entry.Lower = static_cast<float>(joint->limits->lower);
        entry.Upper = static_cast<float>(joint->limits->upper);
      }
      if (joint->mimic) {
        // Mimics name joints of the file.
        const auto master = Lines.JointIndex.find(joint->mimic->joint_name);
        if (master == Lines.JointIndex.end())
          Refuse("joint " + Quoted(line.Name) + " mimics " + Quoted(joint->mimic->joint_name) +
                     ", which is not in the file",
                 line.Row);
        // The index is that of the file's joint list and may point to a joint further down,
        // because JointIndex is complete before building starts.
        entry.Mimic = static_cast<std::int32_t>(master->second);
        entry.Multiplier = static_cast<float>(joint->mimic->multiplier);
        entry.Offset = static_cast<float>(joint->mimic->offset);
      }
      joints.push_back(std::move(entry));
    }
    // ... and never come back round.
    for (std::size_t j = 0; j < joints.size(); ++j) {
      std::int32_t at = static_cast<std::int32_t>(j);
      for (std::size_t steps = 0; at >= 0; ++steps) {
        // A chain without a loop visits each joint at most once, so more steps than joints means
        // that it repeats. A joint that mimics itself is caught in the same way.
        if (steps > joints.size())
          Refuse("joint " + Quoted(Lines.Joints[j].Name) + ": its mimic chain comes back round", Lines.Joints[j].Row);
        at = joints[static_cast<std::size_t>(at)].Mimic;
      }
    }
    // Added in file order, so the skeleton's joint j is the outline's joint j; BuildBones counts
    // on it.
    for (TJoint& joint : joints) Owner.Skeleton.Joints.Add(std::move(joint));
    if (Unlimited > 0)
      Report.WarnOnce("joint " + Quoted(FirstUnlimited) +
                      (Unlimited > 1 ? " and " + std::to_string(Unlimited - 1) + " more" : std::string()) +
                      ": a lower limit equal to the upper one (none given): read as without limits");
  }

  // Makes a bone for each link, numbered by the link's position, and works out where each link
  // stands at rest. The walk uses its own stack instead of recursion.
  void BuildBones() {
    const std::size_t n = Lines.Links.size();
    std::vector<std::vector<std::size_t>> children(n);
    ParentJoint.assign(n, -1);
    for (std::size_t j = 0; j < Lines.Joints.size(); ++j) {
      const std::size_t child = Lines.LinkIndex.at(Lines.Joints[j].Child);
      children[Lines.LinkIndex.at(Lines.Joints[j].Parent)].push_back(child);
      ParentJoint[child] = static_cast<std::int32_t>(j);
    }
    for (std::vector<std::size_t>& list : children) std::sort(list.begin(), list.end());  // file order
    // The search needs no bound, because CheckOutline has made sure that exactly one link has no
    // parent joint.
    std::size_t root = 0;
    while (ParentJoint[root] >= 0) ++root;
    // Parents first, children in file order; the rest pose on the way.
    RestWorld.assign(n, IdentityMatrix);
    TSkeleton& skeleton = Owner.Skeleton;
    // Each entry pairs a link with the list its bone goes into. A bone is itself a list of bones,
    // so it is what its children are pushed with.
    std::vector<std::pair<std::size_t, TSkeletonBoneList*>> stack{{root, &skeleton.RootBoneList}};
    while (!stack.empty()) {
      const auto [link, list] = stack.back();
      stack.pop_back();
      TSkeletonBone& bone = list->AddBone(static_cast<std::int32_t>(link), Lines.Links[link].Name);
      if (ParentJoint[link] >= 0) {
        const TJoint& joint = skeleton.Joints.Items(ParentJoint[link]);
        const std::size_t parent = Lines.LinkIndex.at(Lines.Joints[static_cast<std::size_t>(ParentJoint[link])].Parent);
        // The joint's origin applies first, then the parent's place. The parent was taken from the
        // stack earlier, so its entry is already final.
        RestWorld[link] = MatrixProduct(joint.Origin, RestWorld[parent]);
      }
      // The stack gives back the last entry first, so children are pushed in reverse: 5 then 2
      // comes out as 2 then 5.
      for (auto child = children[link].rbegin(); child != children[link].rend(); ++child)
        stack.push_back({*child, &bone});
    }
    TSkeletonFrame& frame = skeleton.FrameList.Make();
    // The " time 0" ending has the form of the SMD reader's frame names, which that reader cuts at
    // " time " to name the model's source.
    frame.FrameName = Model.getName() + " time 0";
    // Entries go by link number, not in the order of the walk, since a frame is indexed by bone
    // number. The root link keeps zeros.
    for (std::size_t l = 0; l < n; ++l) {
      TAffineVector translation = NullVector, angles = NullVector;
      if (ParentJoint[l] >= 0) skeleton.Joints.EntryAt(ParentJoint[l], 0, translation, angles);
      frame.Translations.Add(translation);
      frame.EulerAngles.Add(angles);
    }
  }

  // ---- Visuals

  // Where a mesh file name leads; empty with `why` set when nowhere.
  std::filesystem::path Resolve(const std::string& uri, std::string& why) const {
    namespace fs = std::filesystem;
    // With an error code the file tests do not throw; a folder that cannot be looked into counts
    // as not holding the file.
    std::error_code error;
    if (uri.starts_with("package://")) {
      const std::string rest = uri.substr(10);
      const std::size_t slash = rest.find('/');
      const std::string package = rest.substr(0, slash);
      const fs::path inside = slash == std::string::npos ? fs::path() : fs::path(rest.substr(slash + 1));
      // A package path may be the folder that holds packages or the package itself, and both
      // readings are tried. These paths come before the search around the model.
      for (const fs::path& root : Options.PackagePaths) {
        if (fs::exists(root / package / inside, error)) return root / package / inside;
        if (root.filename() == package && fs::exists(root / inside, error)) return root / inside;
      }
      // Climbs from the model's folder, made absolute so that it has parents to climb to. From
      // /ws/arm/urdf the second step finds a folder named "arm" and tries /ws/arm/meshes/a.stl.
      fs::path folder = fs::absolute(Options.Folder.empty() ? fs::path(".") : Options.Folder, error);
      for (; !folder.empty(); folder = folder.parent_path()) {
        if (folder.filename() == package && fs::exists(folder / inside, error)) return folder / inside;
        if (fs::exists(folder / package / inside, error)) return folder / package / inside;
        // The parent of the file system's root is the root itself, so without this the climb would
        // not end.
        if (folder == folder.parent_path()) break;
      }
      why = "no package " + Quoted(package) + " holds it (give its folder with --package-path or ROS_PACKAGE_PATH)";
      return {};
    }
    const fs::path path = ResolveModelPath(Options, uri.starts_with("file://") ? uri.substr(7) : uri);
    if (!fs::is_regular_file(path, error)) {
      why = "not found";
      return {};
    }
    return path;
  }

  // The mesh file's triangles, read once; none (said once) when it cannot be.
  const TImportedMesh* Imported(const std::string& uri, const TElement& link) {
    // An entry without a mesh is a file that failed before; returning it as null keeps the failure
    // from being tried and reported again.
    const auto known = Meshes.find(uri);
    if (known != Meshes.end()) return known->second.get();
    // The entry is made before the import and stays null if that throws. References into a
    // std::map survive later insertions.
    std::unique_ptr<TImportedMesh>& slot = Meshes[uri];
    ++Report.MeshFiles;
    std::string why;
    const std::filesystem::path file = Resolve(uri, why);
    try {
      // Thrown so that a file not found takes the same way out as one that cannot be read.
      if (file.empty()) throw Exception(why);
      slot = std::make_unique<TImportedMesh>(ImportMesh(file));
      for (const std::string& unread : slot->Unread) Report.WarnOnce("mesh " + uri + ": " + unread + " is not read");
    } catch (const Exception& e) {
      const std::string what = e.what();
      // If the importer's message begins with the file's path, the path is cut, as the name from
      // the URDF already stands in front.
      const std::string message =
          "mesh " + uri + ": " + (what.starts_with(file.string() + ": ") ? what.substr(file.string().size() + 2) : what);
      // The option decides between refusing the whole robot, with the link's line, and going on
      // without this mesh.
      if (!Options.TolerateMissingPictures) Refuse("link " + Quoted(link.Name) + ": " + message, link.Row);
      Report.SkippedMeshes.push_back(message);
    }
    return slot.get();
  }

  // Adds those visuals of link l that belong to the current pass, opaque or blended, as face
  // groups bound to its bone. Each visual is taken in exactly one of the two passes.
  void AddVisuals(std::size_t l, bool blended, TSkeletonMeshObject& mesh, TTexCoordIndex& texCoords) {
    const TElement& line = Lines.Links[l];
    const urdf::LinkConstSharedPtr link = Model.getLink(line.Name);
    if (!link) return;
    for (const urdf::VisualSharedPtr& visual : link->visual_array) {
      if (!visual || !visual->geometry) continue;
      // A visual without a material counts as opaque; with one, an alpha below 1 makes it blended.
      const bool blend = visual->material && visual->material->color.a < 1;
      if (blend != blended) continue;
      // The visual's origin applies within the link, then the link's rest place, so vertices end
      // up in model coordinates at rest.
      const TMatrix place = MatrixProduct(PoseMatrix(visual->origin), RestWorld[l]);
      const urdf::Geometry& geometry = *visual->geometry;
      try {
        switch (geometry.type) {
          case urdf::Geometry::BOX: {
            const auto& box = static_cast<const urdf::Box&>(geometry);
            AddPart(MakeBox({static_cast<float>(box.dim.x), static_cast<float>(box.dim.y),
                             static_cast<float>(box.dim.z)}),
                    place, l, UrdfMaterial(*visual), mesh, texCoords);
            break;
          }
          case urdf::Geometry::CYLINDER: {
            const auto& cylinder = static_cast<const urdf::Cylinder&>(geometry);
            AddPart(MakeCylinder(static_cast<float>(cylinder.radius), static_cast<float>(cylinder.length)), place, l,
                    UrdfMaterial(*visual), mesh, texCoords);
            break;
          }
          case urdf::Geometry::SPHERE: {
            const auto& sphere = static_cast<const urdf::Sphere&>(geometry);
            AddPart(MakeSphere(static_cast<float>(sphere.radius)), place, l, UrdfMaterial(*visual), mesh, texCoords);
            break;
          }
          case urdf::Geometry::MESH: {
            const auto& file = static_cast<const urdf::Mesh&>(geometry);
            const TAffineVector scale{static_cast<float>(file.scale.x), static_cast<float>(file.scale.y),
                                      static_cast<float>(file.scale.z)};
            // A zero scale would flatten the mesh and leave its matrix without an inverse.
            // Negative scales pass; AddPart handles the mirroring.
            for (int k = 0; k < 3; ++k)
              if (!std::isfinite(scale[k]) || scale[k] == 0)
                throw Exception("mesh " + file.filename + ": a scale of zero or not a number");
            const TImportedMesh* imported = Imported(file.filename, line);
            // The failure is already in the report, so this visual is left out and the others go
            // on.
            if (imported == nullptr) break;
            TMatrix scaled = IdentityMatrix;
            for (int k = 0; k < 3; ++k) scaled.m[k][k] = scale[k];
            // The scale comes first, in the mesh's own axes, before the visual is turned and
            // moved.
            const TMatrix placed = MatrixProduct(scaled, place);
            // A material in the URDF overrides those of the mesh file for all its parts. Left
            // empty, each part gets its own from the file.
            const std::string urdfMaterial = visual->material ? UrdfMaterial(*visual) : std::string();
            for (const TImportedPart& part : imported->Parts)
              AddPart(part, placed, l, urdfMaterial.empty() ? MeshMaterial(file.filename, part) : urdfMaterial, mesh,
                      texCoords);
            break;
          }
          default: break;
        }
      } catch (const Exception& e) {
        // A refusal that already has a line passes unchanged; other errors, such as a singular
        // transform, gain the link's name and line.
        if (e.TextLine() > 0) throw;
        Refuse("link " + Quoted(line.Name) + ": " + e.what(), line.Row);
      }
    }
  }

  // A part's triangles on the link's bone. Its vertices are appended as they
  // are (a mesh file's are distinct already; shapes share none with other
  // parts), the lists grown geometrically.
  void AddPart(const TImportedPart& part, const TMatrix& place, std::size_t link, const std::string& material,
               TSkeletonMeshObject& mesh, TTexCoordIndex& texCoordIndex) {
    // Normals need the inverse transpose to stay at right angles to a scaled surface: with scale
    // (2, 1, 1), the direction (1, 1, 0) becomes (0.5, 1, 0) and not (2, 1, 0).
    TMatrix normalMatrix;
    if (!TryInverse4(place, normalMatrix)) throw Exception("a visual whose transform is singular");
    Transposed(normalMatrix);
    // A negative determinant means the transform mirrors, which turns each triangle's corner order
    // round; the corner loop below swaps it back.
    const bool mirrored = Determinant3(place) < 0;
    const auto bone = static_cast<std::int32_t>(link);
    // The part's own indices count from 0, so this offset is added to them: with 100 vertices
    // present, index 3 becomes 103.
    const int first = mesh.Vertices.Count();
    const int count = static_cast<int>(part.Positions.size());
    for (TBaseList* list : std::initializer_list<TBaseList*>{&mesh.Vertices, &mesh.Normals})
      if (list->Capacity() < first + count) list->SetCapacity(std::max(first + count, 2 * list->Capacity()));
    std::vector<std::int32_t>& texCoord = FTexCoord;
    texCoord.resize(part.Positions.size());
    // A part without texture coordinates shares one zero entry among all its vertices. In the
    // other case the 0 is not used.
    const std::int32_t noTexCoord = part.TexCoords.empty() ? texCoordIndex.FindOrAppend(NullVector) : 0;
    for (std::size_t v = 0; v < part.Positions.size(); ++v) {
      TAffineVector normal = TransformDirection3(part.Normals[v], normalMatrix);
      const float length = Length3(normal);
      // A normal of length zero, or one that is not finite, is stored as it is instead of being
      // divided.
      if (length > 0 && std::isfinite(length)) normal = {normal.x / length, normal.y / length, normal.z / length};
      // One influence row is added with each vertex, because rows and vertices are matched by
      // index. The weight of 1 ties the vertex wholly to the link's bone.
      mesh.AppendInfluence(bone, 1.0f);
      mesh.Vertices.Add(TransformPoint3(part.Positions[v], place));
      mesh.Normals.Add(normal);
      texCoord[v] = part.TexCoords.empty()
                        ? noTexCoord
                        : texCoordIndex.FindOrAppend(TAffineVector{part.TexCoords[v].s, part.TexCoords[v].t, 0});
    }
    TFGVertexNormalTexIndexList& group = mesh.FaceGroups.Make<TFGVertexNormalTexIndexList>();
    group.Primitive = fgpTriangles;
    group.MaterialName = material;
    const int corners = static_cast<int>(part.Indices.size());
    group.VertexIndices.SetCapacity(corners);
    group.NormalIndices.SetCapacity(corners);
    group.TexCoordIndices.SetCapacity(corners);
    // One or two indices left over at the end make no triangle. In a mirrored part the corners 0,
    // 1, 2 are added as 0, 2, 1.
    for (std::size_t i = 0; i + 2 < part.Indices.size(); i += 3)
      for (const std::size_t k : {i, mirrored ? i + 2 : i + 1, mirrored ? i + 1 : i + 2}) {
        const std::uint32_t index = part.Indices[k];
        if (index >= part.Positions.size()) continue;
        const std::int32_t vertex = first + static_cast<std::int32_t>(index);
        // Vertices and normals were appended in step, so one index serves both.
        group.AddCorner(vertex, vertex, texCoord[index]);
      }
  }

  // ---- Materials

  TGLLibMaterial* AddMaterial(std::string name, bool textured) {
    // Gives null when the owner has no library; both callers then use the plain name.
    TGLMaterialLibrary* library = Owner.MaterialLibrary();
    if (library == nullptr) return nullptr;
    const std::string base = name;
    // A taken name gets a number: "grey", then "grey (2)", then "grey (3)".
    for (int k = 2; library->LibMaterialByName(name) != nullptr; ++k) name = base + " (" + std::to_string(k) + ")";
    TGLLibMaterial& material = textured ? library->AddTextureMaterial(name, "") : library->AddMaterial(name);
    material.Surface.Shaded = true;
    return &material;
  }

  // The material of a visual's URDF colour (or a neutral grey without one).
  std::string UrdfMaterial(const urdf::Visual& visual) {
    TVector4f colour = kNeutralGrey;
    std::string name = "grey";
    if (visual.material) {
      const urdf::Color& c = visual.material->color;
      colour = {c.r, c.g, c.b, c.a};
      name = visual.material->name.empty() ? "colour" : visual.material->name;
      if (!visual.material->texture_filename.empty())
        Report.WarnOnce("material " + Quoted(name) + ": its texture " + visual.material->texture_filename +
                        " is not read (the colour is)");
    }
    // The colour is part of the key, because visuals may use one name with different colours; each
    // pair of name and colour gets its own material.
    const auto key = std::make_tuple(name, colour.x, colour.y, colour.z, colour.w);
    const auto known = UrdfMaterials.find(key);
    if (known != UrdfMaterials.end()) return known->second;
    TGLLibMaterial* material = AddMaterial(name, false);
    if (material == nullptr) return UrdfMaterials[key] = name;
    material->Surface.BaseColor = colour;
    if (colour.w < 1) material->Surface.AlphaMode = amBlend;
    // The library's name is returned and remembered, as it may carry a number that the URDF's name
    // does not.
    return UrdfMaterials[key] = material->Name();
  }

  // The material a mesh file gives a part: its colour and picture.
  std::string MeshMaterial(const std::string& uri, const TImportedPart& part) {
    // Parts of one file share a material when both its name and its picture agree. The line break
    // keeps the two texts apart in the key.
    const auto key = std::make_pair(uri, part.MaterialName + "\n" + part.Picture.string());
    const auto known = MeshMaterials.find(key);
    if (known != MeshMaterials.end()) return known->second;
    const std::string stem = std::filesystem::path(uri).stem().string();
    TGLLibMaterial* material =
        AddMaterial(stem + (part.MaterialName.empty() ? "" : " " + part.MaterialName), !part.Picture.empty());
    if (material == nullptr) return MeshMaterials[key] = stem;
    material->Surface.BaseColor = part.HasColour ? part.Colour : kNeutralGrey;
    // This registers the picture; the image is filled when Build loads them all.
    if (!part.Picture.empty()) Pictures.AddFile(material->Texture.Image, part.Picture);
    return MeshMaterials[key] = material->Name();
  }

  // These five belong to the caller.
  const urdf::ModelInterface& Model;
  const TOutline& Lines;
  TGLBaseMesh& Owner;
  const TModelReadOptions& Options;
  TModelReadReport& Report;
  TPictureLoader Pictures;
  std::vector<std::int32_t> ParentJoint;  // link -> the joint it is the child of, or -1
  std::vector<TMatrix> RestWorld;         // link -> its place at rest
  std::map<std::string, std::unique_ptr<TImportedMesh>> Meshes;  // by the name the file gives; none: unread
  // Name and colour to the name used in the library.
  std::map<std::tuple<std::string, float, float, float, float>, std::string> UrdfMaterials;
  // Mesh file, part material and picture to the name used in the library.
  std::map<std::pair<std::string, std::string>, std::string> MeshMaterials;
  std::vector<std::int32_t> FTexCoord;  // AddPart's room, kept between parts
  std::size_t Unlimited = 0;  // movable joints whose limits are one position, said once for all
  std::string FirstUnlimited;
};

}  // namespace

// Runs the steps in order: scan, check, parse, build. Each refusal is an Exception, and nothing is
// put into the owner before the last step.
void ReadUrdfModel(TGLBaseMesh& owner, std::string_view text, const TModelReadOptions& options,
                   TModelReadReport& report) {
  // The XML parsers want a whole string of their own, while `text` is only a view.
  const std::string xml(text);
  TOutline outline = ScanOutline(text);  // its refusal (nesting) comes before any XML parser
  try {
    CheckOutline(outline);
  } catch (const Exception&) {
    CheckXml(xml);  // text that is not XML says so first
    throw;
  }
  TParserMessages::Install();
  // The thread's list may still hold messages from an earlier file.
  TParserMessages::Collected().clear();
  const urdf::ModelInterfaceSharedPtr model = urdf::parseURDF(xml);
  if (!model) {
    // Broken XML is reported with its line first; otherwise the last message urdfdom logged is
    // given as the reason.
    CheckXml(xml);
    const std::vector<std::string>& said = TParserMessages::Collected();
    Refuse("the URDF parser refused it" + (said.empty() ? std::string() : ": " + said.back()));
  }
  TRobotBuilder(*model, outline, owner, options, report).Build();
}

}  // namespace quillo
