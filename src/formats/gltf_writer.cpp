#include "formats/gltf_writer.h"

#include "base/exceptions.h"

namespace quillo {

void WriteGltfModel(TGLBaseMesh&, std::ostream&, bool) { throw Exception("not yet"); }

}  // namespace quillo
