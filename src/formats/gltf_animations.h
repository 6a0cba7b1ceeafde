// The animations of a glTF figure (internal to the formats layer): each one
// sampled at 10 frames a second (the actor's default 100 ms per frame) into
// skeleton frames after those there are, and for an actor a named animation
// over them.
//
// Translation and rotation channels are read (linear, step, cubic spline at
// its key values: model/key_track.h); a scale channel that only ever holds
// its node's rest scale is passed over silently, any other scale channel and
// morph weights with one warning each. Raised: an animation whose sampling
// would pass 100,000 frames or 50 M frame x node steps.
#pragma once

#include <string>

#include "formats/gltf_rig.h"
#include "model/model_reading.h"

namespace quillo {

class TGLBaseMesh;

void BuildGltfAnimations(const TGltfRig& rig, TGLBaseMesh& owner, const std::string& sourceName,
                         TModelReadReport& report);

}  // namespace quillo
