// The mesh of a glTF figure (internal to the formats layer): one skinned
// mesh object with the triangles of every mesh the scene shows, and the
// materials its face groups name.
//
// Up to 4 influences per vertex (JOINTS_0/WEIGHTS_0, weights normalised); a
// mesh without a skin hangs rigidly on its rig bone. Normals (computed per
// vertex, weighted by area, when the file has none), texture coordinates, a
// face group per primitive named after its material. Materials: the base
// colour picture (embedded or a file beside the model) in the owner's
// material library; all pictures are decoded together (TPictureLoader).
// Raised: weights that are negative or sum to nothing, a joint beyond the
// skin. Said once each: primitives that are not triangle lists, morph
// targets, influences beyond 4 (JOINTS_1).
#pragma once

#include "formats/gltf_rig.h"
#include "model/model_reading.h"

namespace quillo {

class TGLBaseMesh;

void BuildGltfMeshes(const TGltfRig& rig, TGLBaseMesh& owner, const TModelReadOptions& options,
                     TModelReadReport& report);

}  // namespace quillo
