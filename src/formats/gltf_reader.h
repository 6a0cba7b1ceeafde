// Reads a glTF 2.0 figure (.gltf or .glb) into a base mesh: what the glTF
// format's reader does (internal to the formats layer). The document is
// parsed and checked once (gltf_document.h); the skeleton (gltf_rig.h), the
// mesh (gltf_meshes.h) and the animations (gltf_animations.h) are built from
// it, in that order.
//
// What it builds, as the SMD reader does for its files:
// - bones (gltf_rig.h): the joints of the skins (skins that agree on their
//   shared joints become one skeleton), then the rigid parts: every node that
//   carries a mesh without a skin, with its ancestors, each a bone of its own
//   named after the node; the reference pose (frame 0) from the nodes' rest
//   transforms. Our model space is glTF's world turned +Y up to +Z up; the
//   transforms of nodes that are no bones are applied to the model, so the
//   figure stands as it does in glTF viewers.
// - a skinned mesh object: the triangles of every mesh in the scene, up to
//   4 influences per vertex (JOINTS_0/WEIGHTS_0, weights normalised; a rigid
//   part's vertices on its node's bone with weight 1; a mirroring node's
//   triangles turned round), normals (computed per vertex when the file has
//   none), texture coordinates (KHR_texture_transform applied), a face group
//   per primitive named after its material, blended ones after the others.
//   Primitives with vertex colours (COLOR_0) go to a second mesh object whose
//   vertices each keep their own colour.
// - materials, shaded (material_library.h TGLSurface): the base colour
//   factor, alpha mode and cut-off, double-sidedness, and the base colour
//   picture (embedded or a file beside the model) decoded with the library's
//   limits; the other properties (metallic-roughness, normal, occlusion,
//   emissive, material extensions) are passed over with one warning;
// - each animation (translation and rotation of joints and of rigid parts)
//   sampled at 10 frames a second (the actor's default 100 ms per frame) into
//   skeleton frames, and for an actor a named animation.
//
// Refused with an Exception naming the part: anything the document checks
// refuse (see gltf_document.h), skins that disagree on a shared joint, node
// cycles, joints whose transforms scale unevenly or mirror, indices beyond
// the vertex count, weights that sum to nothing, animation times out of
// order. Passed over with one warning each in the report's Warnings (one for
// all the primitives or animations concerned): primitives that are not
// triangle lists, morph targets, more than 4 influences (JOINTS_1), scale and
// morph weight animation, a rigid part that cannot be a bone (fixed to the
// part above it); in SkippedPictures: pictures that cannot be read (when the
// options tolerate missing pictures). Files named by URI are read from the
// options' folder.
#pragma once

#include <string>
#include <string_view>

#include "model/model_reading.h"

namespace quillo {

class TGLBaseMesh;

// Reads the document in `bytes` into `owner` (cleared by the caller).
// `sourceName` names the frames, as the SMD reader's file name does.
void ReadGltfModel(TGLBaseMesh& owner, std::string_view bytes, const std::string& sourceName,
                   const TModelReadOptions& options, TModelReadReport& report);

}  // namespace quillo
