// Writes a base mesh as glTF 2.0: what the glTF format's writer does
// (internal to the formats layer).
//
// The skeleton's bones become joint nodes under one root node "Z_UP" that
// turns our +Z up into glTF's +Y up; their rest transforms are frame 0. Each
// skinned mesh object becomes one mesh (a primitive per face group) bound to
// one skin (inverse bind matrices from the reference pose), with positions,
// normals, texture coordinates (v from the top), up to 4 influences per vertex
// (the largest, renormalised) and a material per face group whose picture is
// embedded as PNG. Every actor animation becomes an animation of translation
// and rotation channels, one key per frame at 10 frames a second.
#pragma once

#include <ostream>

namespace quillo {

class TGLBaseMesh;

// Raises Exception when the mesh has nothing to write (no skinned mesh
// object) or the stream fails.
void WriteGltfModel(TGLBaseMesh& mesh, std::ostream& stream, bool binary);

}  // namespace quillo
