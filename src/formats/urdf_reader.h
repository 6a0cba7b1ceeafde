// Reads a URDF robot description (.urdf) into a base mesh: what the URDF
// format's reader does (internal to the formats layer). The text is parsed by
// urdfdom (the ROS parser); TinyXML, which urdfdom is built on, gives the
// file order and the lines for messages.
//
// What it builds:
// - bones: one per link, numbered and named in file order, parented as the
//   joints say (fixed joints keep their child links as bones of their own, so
//   that a motor map can name any link); frame 0 is every joint at position
//   0 (each link at its joint's origin). URDF is +Z up, as our model space.
// - the skeleton's joint table (model/joint_table.h): every joint in file
//   order with its kind, origin, axis, limits and mimic. Floating and planar
//   joints are read as fixed (said once).
// - one mesh object: every <visual> of every link, rigidly on its link's
//   bone (weight 1), placed by the visual's origin and the mesh's scale:
//   boxes, cylinders and spheres made with normals (urdf_shapes.h), mesh
//   files read once each however often they are used (mesh_import.h).
// - materials, shaded: a visual's URDF colour (named at the top or inline);
//   without one, the mesh file's own colours and pictures; without either, a
//   neutral grey.
//
// Where mesh files are looked for: "package://PKG/rest" below each of the
// options' PackagePaths (ROOT/PKG/rest, or ROOT/rest when ROOT is PKG's own
// folder), else in the folder named PKG nearest above the URDF's folder (or
// a folder PKG beside one of those); "file://" and other names as absolute
// paths or below the options' folder (the URDF's). A mesh that cannot be
// found or read is named once in the report's SkippedMeshes and left out
// when the options tolerate missing pictures; otherwise it ends the read.
//
// Refused with an Exception naming the element and, where the text has one,
// the line (as TextLine): text that is not XML, a root element other than
// <robot>, links or joints without names or named twice, a joint naming a
// link that is missing, no root link or two, a loop, a joint's axis of length
// zero, a mimic naming a missing joint or looping, a size that is not
// positive, and whatever else urdfdom refuses (its message).
#pragma once

#include <string>
#include <string_view>

#include "model/model_reading.h"

namespace quillo {

class TGLBaseMesh;

// Reads the description in `text` into `owner` (cleared by the caller).
void ReadUrdfModel(TGLBaseMesh& owner, std::string_view text, const TModelReadOptions& options,
                   TModelReadReport& report);

}  // namespace quillo
