// A scene Assimp read, in glTF's terms (internal to the formats layer): the
// document the glTF builders (rig, meshes, animations) build a figure from,
// so that a file read through Assimp becomes the same model a glTF file does.
//
// - Nodes: Assimp's node tree as it stands, names kept ("node N" where there
//   is none), each transform as translation, rotation and scale where it
//   splits into them, else as a matrix. The root takes the file's axes and
//   unit where the file states them (FBX: UpAxis, FrontAxis and CoordAxis
//   with their signs, to +Y up, +Z front, +X right; UnitScaleFactor, in
//   centimetres, to metres); where applying them would mirror, they are not
//   applied (said once). Other formats stand as they are (Assimp applies
//   COLLADA's up axis and unit itself). An animated root gets a parent
//   "axes" node for them.
// - Meshes: a node's meshes without bones become one mesh on that node (a
//   rigid part, as glTF's are); each mesh with bones a mesh on a node of its
//   own below its node, with a skin over the nodes its bones name (inverse
//   bind matrices: the bones' offset matrices). Positions, normals and
//   texture coordinates are read in place from the scene (normals that are
//   not all finite are dropped, to be made from the triangles); vertex
//   colours are taken as shown and kept linear, as glTF's are. A vertex keeps
//   its four strongest influences (more are said once), renormalised by the
//   builder; a vertex no bone moves hangs on its mesh's node. Bones naming no
//   node are passed over (said once).
// - Materials: the base colour (COLOR_BASE, else COLOR_DIFFUSE) and opacity
//   (below 1: blended), taken as shown and kept linear; with a diffuse or
//   base colour picture the colour is white and the picture shows as it is.
//   The picture: an embedded one (compressed as it is, raw texels as PNG), or
//   a file beside the model: a safe relative name as it stands, any other
//   (absolute, with a drive or backslashes) by its last part; where no file
//   has that name in `folder`, one whose name differs only in letter case
//   (files written on Windows name "TEST.PNG" for test.png). Two-sided
//   materials draw both sides. Other pictures are named as passed over.
// - Animations: node channels, ticks to seconds (25 ticks a second where the
//   file says none); a key not later than the one before, or beyond a year,
//   is passed over
//   (said once), and so is a channel naming no node.
// - Said once: cameras and lights, mesh and morph animations; morph targets
//   are counted on their primitives (the mesh builder says them).
//
// The scene must outlive the document (vertices are read in place). Raises
// Exception for a face index beyond its mesh's vertices.
#pragma once

#include <filesystem>
#include <memory>

#include "formats/gltf_document.h"
#include "model/model_reading.h"

struct aiScene;

namespace quillo {

// `folder`: where the model's pictures are looked for (empty: the current
// directory); only names are looked up in it, no file is read.
std::unique_ptr<const gltf::TDocument> AssimpDocument(const aiScene& scene, const std::filesystem::path& folder,
                                                      TModelReadReport& report);

}  // namespace quillo
