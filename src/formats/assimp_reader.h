// Reads a figure through Assimp (FBX, COLLADA .dae and .zae, OBJ, STL, PLY,
// 3DS, DirectX .x, B3D, MS3D, BVH) into a base mesh, as the glTF reader reads
// a glTF file (internal to the formats layer): the scene is read fenced in
// (assimp_import.h), put in glTF's terms (assimp_document.h), and the glTF
// reader's builders make the bones, the skinned mesh, the materials and the
// animations from it, so that what they say of a glTF file they say of
// these: the same bones for skins and rigid parts, the same sampling of
// animations, the same report of what is passed over.
//
// A BVH clip reads as its skeleton with a figure of bones Assimp makes for
// it (a pyramid from each joint to each child), playing its motion.
//
// Raised: Exception with Assimp's reason for a file it cannot read (its
// warnings and errors on the way are added, at most five), or the reason the
// glTF builders give. Assimp's other messages during a read are in the
// report's Warnings, each once, prefixed "Assimp: ".
#pragma once

#include <string>
#include <string_view>

#include "formats/assimp_import.h"
#include "model/model_reading.h"

namespace quillo {

class TGLBaseMesh;

// Builds the figure of a scene Assimp read (or one made in memory) into
// `owner` (empty); `name` names its frames. The scene is read, not kept.
void BuildAssimpFigure(TGLBaseMesh& owner, const aiScene& scene, const std::string& name,
                       const TModelReadOptions& options, TModelReadReport& report);

// Reads the file `name` (its bytes `bytes`) into `owner` (empty).
void ReadAssimpModel(TGLBaseMesh& owner, std::string_view bytes, const std::string& name,
                     const TModelReadOptions& options, TModelReadReport& report, const TAssimpLimits& limits = {});

// Adds the animations of the file `name` to `owner`, a figure read before:
// each bone of the owner takes the translation and rotation of the file's
// bone of the same name, frame by frame; bones the file lacks keep the
// owner's reference pose (its first frame). An actor gets a named animation
// for each. Raises Exception when no bone names match.
void AddAssimpAnimations(TGLBaseMesh& owner, std::string_view bytes, const std::string& name,
                         const TModelReadOptions& options, TModelReadReport& report,
                         const TAssimpLimits& limits = {});

}  // namespace quillo
