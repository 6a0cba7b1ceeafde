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
#include "model/skinned_mesh_builder.h"
#include "model/tex_coord_index.h"

namespace quillo {

namespace {

// urdfdom says why it refuses a file through console_bridge: its messages
// are collected for the thread that reads (the handler is installed once,
// the first time a URDF is read, and prints nothing).
class TParserMessages : public console_bridge::OutputHandler {
 public:
  void log(const std::string& text, console_bridge::LogLevel level, const char*, int) override {
    if (level >= console_bridge::CONSOLE_BRIDGE_LOG_WARN) Collected().push_back(text);
  }
  static std::vector<std::string>& Collected() {
    thread_local std::vector<std::string> messages;
    return messages;
  }
  static void Install() {
    static TParserMessages handler;
    static std::once_flag once;
    std::call_once(once, [] { console_bridge::useOutputHandler(&handler); });
  }
};

[[noreturn]] void Refuse(const std::string& message, int row = 0) {
  Exception error(message);
  error.SetTextLine(row);
  throw error;
}

// TinyXML reads nested elements by recursion: text that nests deeper than a
// robot description ever does is refused before it is parsed (comments,
// CDATA, declarations and quoted values are passed over; the XML parser
// judges the rest).
constexpr int kMaxDepth = 200;

void CheckNesting(std::string_view text) {
  int depth = 0, row = 1;
  const auto skipTo = [&](std::size_t& i, std::string_view end) {
    const std::size_t found = text.find(end, i);
    const std::size_t stop = found == std::string_view::npos ? text.size() : found + end.size();
    row += static_cast<int>(std::count(text.begin() + static_cast<std::ptrdiff_t>(i),
                                       text.begin() + static_cast<std::ptrdiff_t>(stop), '\n'));
    i = stop;
  };
  for (std::size_t i = 0; i < text.size();) {
    if (text[i] == '\n') ++row;
    if (text[i] != '<') {
      ++i;
      continue;
    }
    const std::string_view rest = text.substr(i);
    if (rest.starts_with("<!--")) {
      skipTo(i, "-->");
    } else if (rest.starts_with("<![CDATA[")) {
      skipTo(i, "]]>");
    } else if (rest.starts_with("<?")) {
      skipTo(i, "?>");
    } else if (rest.starts_with("<!")) {
      skipTo(i, ">");
    } else if (rest.starts_with("</")) {
      --depth;
      skipTo(i, ">");
    } else {
      // An opening tag: to its '>', quoted values passed over; "/>" closes it.
      char quote = 0, last = 0;
      std::size_t j = i + 1;
      for (; j < text.size(); ++j) {
        const char c = text[j];
        if (c == '\n') ++row;
        if (quote != 0) {
          if (c == quote) quote = 0;
        } else if (c == '"' || c == '\'') {
          quote = c;
        } else if (c == '>') {
          break;
        }
        if (c != ' ' && c != '\t' && c != '\r' && c != '\n') last = c;
      }
      if (last != '/' && ++depth > kMaxDepth)
        Refuse("elements nest more than " + std::to_string(kMaxDepth) + " deep", row);
      i = j + 1;
    }
  }
}

std::string Quoted(const std::string& name) { return "\"" + name + "\""; }

// The file's links and joints in order, with their lines, read from the XML
// as it stands; what urdfdom would refuse without saying where is found here.
struct TElement {
  std::string Name;
  int Row = 0;
  std::string Parent, Child;  // joints: the links they name
};

struct TOutline {
  std::vector<TElement> Links, Joints;
  std::map<std::string, std::size_t> LinkIndex, JointIndex;
};

TOutline Outline(const TiXmlElement& robot) {
  TOutline outline;
  for (const TiXmlElement* link = robot.FirstChildElement("link"); link != nullptr;
       link = link->NextSiblingElement("link")) {
    const char* name = link->Attribute("name");
    if (name == nullptr || *name == 0) Refuse("a link without a name", link->Row());
    if (!outline.LinkIndex.emplace(name, outline.Links.size()).second)
      Refuse("link " + Quoted(name) + " is named twice (first at line " +
                 std::to_string(outline.Links[outline.LinkIndex[name]].Row) + ")",
             link->Row());
    outline.Links.push_back({name, link->Row(), {}, {}});
  }
  for (const TiXmlElement* joint = robot.FirstChildElement("joint"); joint != nullptr;
       joint = joint->NextSiblingElement("joint")) {
    const char* name = joint->Attribute("name");
    if (name == nullptr || *name == 0) Refuse("a joint without a name", joint->Row());
    if (!outline.JointIndex.emplace(name, outline.Joints.size()).second)
      Refuse("joint " + Quoted(name) + " is named twice", joint->Row());
    TElement element{name, joint->Row(), {}, {}};
    for (const auto& [tag, link] : {std::pair{"parent", &element.Parent}, std::pair{"child", &element.Child}}) {
      const TiXmlElement* named = joint->FirstChildElement(tag);
      const char* linkName = named != nullptr ? named->Attribute("link") : nullptr;
      if (linkName == nullptr) Refuse("joint " + Quoted(name) + " has no " + tag + " link", joint->Row());
      if (outline.LinkIndex.count(linkName) == 0)
        Refuse("joint " + Quoted(name) + ": its " + tag + " link " + Quoted(linkName) + " is not in the file",
               joint->Row());
      *link = linkName;
    }
    outline.Joints.push_back(std::move(element));
  }
  if (outline.Links.empty()) Refuse("a robot without links", robot.Row());
  // One tree: every link but one the child of exactly one joint, all reached from that one.
  std::vector<int> parentJoint(outline.Links.size(), -1);
  for (std::size_t j = 0; j < outline.Joints.size(); ++j) {
    const std::size_t child = outline.LinkIndex[outline.Joints[j].Child];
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
  if (roots.size() > 1)
    Refuse("two root links, " + Quoted(outline.Links[roots[0]].Name) + " and " + Quoted(outline.Links[roots[1]].Name) +
               ": a robot is one tree of links",
           outline.Links[roots[1]].Row);
  for (std::size_t l = 0; l < outline.Links.size(); ++l) {
    // Walk up; more steps than links is a loop.
    std::size_t at = l, steps = 0;
    while (parentJoint[at] >= 0 && steps <= outline.Links.size()) {
      at = outline.LinkIndex[outline.Joints[static_cast<std::size_t>(parentJoint[at])].Parent];
      ++steps;
    }
    if (steps > outline.Links.size() || roots.empty())
      Refuse("the joints form a loop through link " + Quoted(outline.Links[l].Name) + ": a robot is one tree of links",
             outline.Links[l].Row);
  }
  return outline;
}

TMatrix PoseMatrix(const urdf::Pose& pose) {
  double x, y, z, w;
  pose.rotation.getQuaternion(x, y, z, w);
  return ComposeMatrix({static_cast<float>(pose.position.x), static_cast<float>(pose.position.y),
                        static_cast<float>(pose.position.z)},
                       {static_cast<float>(x), static_cast<float>(y), static_cast<float>(z), static_cast<float>(w)},
                       {1, 1, 1});
}

class TRobotBuilder {
 public:
  TRobotBuilder(const urdf::ModelInterface& model, const TOutline& outline, TGLBaseMesh& owner,
                const TModelReadOptions& options, TModelReadReport& report)
      : Model(model), Lines(outline), Owner(owner), Options(options), Report(report), Pictures(options, report) {}

  void Build() {
    BuildJoints();
    BuildBones();
    TSkeletonMeshObject& mesh = Owner.MeshObjects.Make<TSkeletonMeshObject>();
    mesh.Primitive = mopFaceGroups;
    TSkinnedMeshBuilder builder(mesh);
    TTexCoordIndex texCoords(mesh.TexCoords);
    for (const bool blended : {false, true})
      for (std::size_t l = 0; l < Lines.Links.size(); ++l) AddVisuals(l, blended, mesh, builder, texCoords);
    Pictures.LoadAll();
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
    std::vector<TJoint> joints;
    for (const TElement& line : Lines.Joints) {
      const urdf::JointConstSharedPtr joint = Model.getJoint(line.Name);
      if (!joint) Refuse("joint " + Quoted(line.Name) + " was not read", line.Row);
      TJoint entry;
      entry.Name = line.Name;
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
        default: entry.Kind = TJointKind::Fixed; break;
      }
      if (entry.Movable()) {
        const double length =
            std::sqrt(joint->axis.x * joint->axis.x + joint->axis.y * joint->axis.y + joint->axis.z * joint->axis.z);
        if (!(length > 1e-12) || !std::isfinite(length))
          Refuse("joint " + Quoted(line.Name) + ": its axis has length zero", line.Row);
        entry.Axis = {static_cast<float>(joint->axis.x / length), static_cast<float>(joint->axis.y / length),
                      static_cast<float>(joint->axis.z / length)};
      }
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
        if (steps > joints.size())
          Refuse("joint " + Quoted(Lines.Joints[j].Name) + ": its mimic chain comes back round", Lines.Joints[j].Row);
        at = joints[static_cast<std::size_t>(at)].Mimic;
      }
    }
    for (TJoint& joint : joints) Owner.Skeleton.Joints.Add(std::move(joint));
    if (Unlimited > 0)
      Report.WarnOnce("joint " + Quoted(FirstUnlimited) +
                      (Unlimited > 1 ? " and " + std::to_string(Unlimited - 1) + " more" : std::string()) +
                      ": a lower limit equal to the upper one (none given): read as without limits");
  }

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
    std::size_t root = 0;
    while (ParentJoint[root] >= 0) ++root;
    // Parents first, children in file order; the rest pose on the way.
    RestWorld.assign(n, IdentityMatrix);
    TSkeleton& skeleton = Owner.Skeleton;
    std::vector<std::pair<std::size_t, TSkeletonBoneList*>> stack{{root, &skeleton.RootBoneList}};
    while (!stack.empty()) {
      const auto [link, list] = stack.back();
      stack.pop_back();
      TSkeletonBone& bone = list->AddBone(static_cast<std::int32_t>(link), Lines.Links[link].Name);
      if (ParentJoint[link] >= 0) {
        const TJoint& joint = skeleton.Joints.Items(ParentJoint[link]);
        const std::size_t parent = Lines.LinkIndex.at(Lines.Joints[static_cast<std::size_t>(ParentJoint[link])].Parent);
        RestWorld[link] = MatrixProduct(joint.Origin, RestWorld[parent]);
      }
      for (auto child = children[link].rbegin(); child != children[link].rend(); ++child)
        stack.push_back({*child, &bone});
    }
    TSkeletonFrame& frame = skeleton.FrameList.Make();
    frame.FrameName = Model.getName() + " time 0";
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
    std::error_code error;
    if (uri.starts_with("package://")) {
      const std::string rest = uri.substr(10);
      const std::size_t slash = rest.find('/');
      const std::string package = rest.substr(0, slash);
      const fs::path inside = slash == std::string::npos ? fs::path() : fs::path(rest.substr(slash + 1));
      for (const fs::path& root : Options.PackagePaths) {
        if (fs::exists(root / package / inside, error)) return root / package / inside;
        if (root.filename() == package && fs::exists(root / inside, error)) return root / inside;
      }
      fs::path folder = fs::absolute(Options.Folder.empty() ? fs::path(".") : Options.Folder, error);
      for (; !folder.empty(); folder = folder.parent_path()) {
        if (folder.filename() == package && fs::exists(folder / inside, error)) return folder / inside;
        if (fs::exists(folder / package / inside, error)) return folder / package / inside;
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
    const auto known = Meshes.find(uri);
    if (known != Meshes.end()) return known->second.get();
    std::unique_ptr<TImportedMesh>& slot = Meshes[uri];
    std::string why;
    const std::filesystem::path file = Resolve(uri, why);
    try {
      if (file.empty()) throw Exception(why);
      slot = std::make_unique<TImportedMesh>(ImportMesh(file));
      for (const std::string& unread : slot->Unread) Report.WarnOnce("mesh " + uri + ": " + unread + " is not read");
    } catch (const Exception& e) {
      const std::string what = e.what();
      const std::string message =
          "mesh " + uri + ": " + (what.starts_with(file.string() + ": ") ? what.substr(file.string().size() + 2) : what);
      if (!Options.TolerateMissingPictures) Refuse("link " + Quoted(link.Name) + ": " + message, link.Row);
      Report.SkippedMeshes.push_back(message);
    }
    return slot.get();
  }

  void AddVisuals(std::size_t l, bool blended, TSkeletonMeshObject& mesh, TSkinnedMeshBuilder& builder,
                  TTexCoordIndex& texCoords) {
    const TElement& line = Lines.Links[l];
    const urdf::LinkConstSharedPtr link = Model.getLink(line.Name);
    if (!link) return;
    for (const urdf::VisualSharedPtr& visual : link->visual_array) {
      if (!visual || !visual->geometry) continue;
      const bool blend = visual->material && visual->material->color.a < 1;
      if (blend != blended) continue;
      const TMatrix place = MatrixProduct(PoseMatrix(visual->origin), RestWorld[l]);
      const urdf::Geometry& geometry = *visual->geometry;
      try {
        switch (geometry.type) {
          case urdf::Geometry::BOX: {
            const auto& box = static_cast<const urdf::Box&>(geometry);
            AddPart(MakeBox({static_cast<float>(box.dim.x), static_cast<float>(box.dim.y),
                             static_cast<float>(box.dim.z)}),
                    place, l, UrdfMaterial(*visual), mesh, builder, texCoords);
            break;
          }
          case urdf::Geometry::CYLINDER: {
            const auto& cylinder = static_cast<const urdf::Cylinder&>(geometry);
            AddPart(MakeCylinder(static_cast<float>(cylinder.radius), static_cast<float>(cylinder.length)), place, l,
                    UrdfMaterial(*visual), mesh, builder, texCoords);
            break;
          }
          case urdf::Geometry::SPHERE: {
            const auto& sphere = static_cast<const urdf::Sphere&>(geometry);
            AddPart(MakeSphere(static_cast<float>(sphere.radius)), place, l, UrdfMaterial(*visual), mesh, builder,
                    texCoords);
            break;
          }
          case urdf::Geometry::MESH: {
            const auto& file = static_cast<const urdf::Mesh&>(geometry);
            const TAffineVector scale{static_cast<float>(file.scale.x), static_cast<float>(file.scale.y),
                                      static_cast<float>(file.scale.z)};
            for (int k = 0; k < 3; ++k)
              if (!std::isfinite(scale[k]) || scale[k] == 0)
                throw Exception("mesh " + file.filename + ": a scale of zero or not a number");
            const TImportedMesh* imported = Imported(file.filename, line);
            if (imported == nullptr) break;
            TMatrix scaled = IdentityMatrix;
            for (int k = 0; k < 3; ++k) scaled.m[k][k] = scale[k];
            const TMatrix placed = MatrixProduct(scaled, place);
            const std::string urdfMaterial = visual->material ? UrdfMaterial(*visual) : std::string();
            for (const TImportedPart& part : imported->Parts)
              AddPart(part, placed, l, urdfMaterial.empty() ? MeshMaterial(file.filename, part) : urdfMaterial, mesh,
                      builder, texCoords);
            break;
          }
          default: break;
        }
      } catch (const Exception& e) {
        if (e.TextLine() > 0) throw;
        Refuse("link " + Quoted(line.Name) + ": " + e.what(), line.Row);
      }
    }
  }

  void AddPart(const TImportedPart& part, const TMatrix& place, std::size_t link, const std::string& material,
               TSkeletonMeshObject& mesh, TSkinnedMeshBuilder& builder, TTexCoordIndex& texCoordIndex) {
    TMatrix normalMatrix;
    if (!TryInverse4(place, normalMatrix)) throw Exception("a visual whose transform is singular");
    Transposed(normalMatrix);
    const bool mirrored = Determinant3(place) < 0;
    const auto bone = static_cast<std::int32_t>(link);
    std::vector<std::int32_t>& vertex = FVertex;
    std::vector<std::int32_t>& texCoord = FTexCoord;
    vertex.resize(part.Positions.size());
    texCoord.resize(part.Positions.size());
    for (std::size_t v = 0; v < part.Positions.size(); ++v) {
      TAffineVector normal = TransformDirection3(part.Normals[v], normalMatrix);
      const float length = Length3(normal);
      if (length > 0 && std::isfinite(length)) normal = {normal.x / length, normal.y / length, normal.z / length};
      vertex[v] = builder.AddWeightedVertex(bone, TransformPoint3(part.Positions[v], place), normal);
      texCoord[v] = texCoordIndex.FindOrAppend(
          part.TexCoords.empty() ? NullVector : TAffineVector{part.TexCoords[v].s, part.TexCoords[v].t, 0});
    }
    TFGVertexNormalTexIndexList& group = mesh.FaceGroups.Make<TFGVertexNormalTexIndexList>();
    group.Primitive = fgpTriangles;
    group.MaterialName = material;
    for (std::size_t i = 0; i + 2 < part.Indices.size(); i += 3)
      for (const std::size_t k : {i, mirrored ? i + 2 : i + 1, mirrored ? i + 1 : i + 2}) {
        const std::uint32_t index = part.Indices[k];
        if (index >= part.Positions.size()) continue;
        group.AddCorner(vertex[index], vertex[index], texCoord[index]);
      }
  }

  // ---- Materials

  TGLLibMaterial* AddMaterial(std::string name, bool textured) {
    TGLMaterialLibrary* library = Owner.MaterialLibrary();
    if (library == nullptr) return nullptr;
    const std::string base = name;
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
    const auto key = std::make_tuple(name, colour.x, colour.y, colour.z, colour.w);
    const auto known = UrdfMaterials.find(key);
    if (known != UrdfMaterials.end()) return known->second;
    TGLLibMaterial* material = AddMaterial(name, false);
    if (material == nullptr) return UrdfMaterials[key] = name;
    material->Surface.BaseColor = colour;
    if (colour.w < 1) material->Surface.AlphaMode = amBlend;
    return UrdfMaterials[key] = material->Name();
  }

  // The material a mesh file gives a part: its colour and picture.
  std::string MeshMaterial(const std::string& uri, const TImportedPart& part) {
    const auto key = std::make_pair(uri, part.MaterialName + "\n" + part.Picture.string());
    const auto known = MeshMaterials.find(key);
    if (known != MeshMaterials.end()) return known->second;
    const std::string stem = std::filesystem::path(uri).stem().string();
    TGLLibMaterial* material =
        AddMaterial(stem + (part.MaterialName.empty() ? "" : " " + part.MaterialName), !part.Picture.empty());
    if (material == nullptr) return MeshMaterials[key] = stem;
    material->Surface.BaseColor = part.HasColour ? part.Colour : kNeutralGrey;
    if (!part.Picture.empty()) Pictures.AddFile(material->Texture.Image, part.Picture);
    return MeshMaterials[key] = material->Name();
  }

  const urdf::ModelInterface& Model;
  const TOutline& Lines;
  TGLBaseMesh& Owner;
  const TModelReadOptions& Options;
  TModelReadReport& Report;
  TPictureLoader Pictures;
  std::vector<std::int32_t> ParentJoint;  // link -> the joint it is the child of, or -1
  std::vector<TMatrix> RestWorld;         // link -> its place at rest
  std::map<std::string, std::unique_ptr<TImportedMesh>> Meshes;  // by the name the file gives; none: unread
  std::map<std::tuple<std::string, float, float, float, float>, std::string> UrdfMaterials;
  std::map<std::pair<std::string, std::string>, std::string> MeshMaterials;
  std::vector<std::int32_t> FVertex, FTexCoord;  // AddPart's room, kept between parts
  std::size_t Unlimited = 0;  // movable joints whose limits are one position, said once for all
  std::string FirstUnlimited;
};

}  // namespace

void ReadUrdfModel(TGLBaseMesh& owner, std::string_view text, const TModelReadOptions& options,
                   TModelReadReport& report) {
  CheckNesting(text);
  const std::string xml(text);
  TiXmlDocument document;
  document.Parse(xml.c_str());
  if (document.Error())
    Refuse(std::string("not XML: ") + document.ErrorDesc(), std::max(1, document.ErrorRow()));
  const TiXmlElement* robot = document.RootElement();
  if (robot == nullptr || std::string(robot->Value()) != "robot")
    Refuse(std::string("not a robot description: the root element is <") + (robot != nullptr ? robot->Value() : "") +
               ">, not <robot>",
           robot != nullptr ? robot->Row() : 1);
  const TOutline outline = Outline(*robot);
  TParserMessages::Install();
  TParserMessages::Collected().clear();
  const urdf::ModelInterfaceSharedPtr model = urdf::parseURDF(xml);
  if (!model) {
    const std::vector<std::string>& said = TParserMessages::Collected();
    Refuse("the URDF parser refused it" + (said.empty() ? std::string() : ": " + said.back()));
  }
  TRobotBuilder(*model, outline, owner, options, report).Build();
}

}  // namespace quillo
