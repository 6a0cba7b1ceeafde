// Writing a model as SMD text.
#pragma once

#include <ostream>

namespace quillo {

class TGLBaseMesh;

// Writes the bones, the stored frames and the skinned mesh objects of `owner`
// as SMD text with CR LF line ends: nodes with their parents; every frame as
// "time i" with six decimals; each face group's triangles under its material
// name, the corners with four decimals and the vertex's first bone. Mesh
// objects that are not skinned and face groups without vertex indices are left
// out. Raises Exception for a corner whose index lies outside a list that has
// entries (an empty list writes zeros), EFilerError when the stream fails.
void WriteSMDText(const TGLBaseMesh& owner, std::ostream& stream);

}  // namespace quillo
