// The shapes a robot description may give instead of a mesh file, as
// triangles with normals (internal to the formats layer): a box of the given
// sides centred on the origin; a cylinder of the given radius and length
// along z, centred (32 sides, smooth, with flat caps); a sphere of the given
// radius (32 x 16 quads, smooth). Sizes that are not finite and positive
// raise Exception naming the shape ("box size 0 0.1 0.1 is not positive").
#pragma once

#include "base/vector_types.h"
#include "formats/mesh_import.h"

namespace quillo {

TImportedPart MakeBox(const TAffineVector& size);
TImportedPart MakeCylinder(float radius, float length);
TImportedPart MakeSphere(float radius);

}  // namespace quillo
