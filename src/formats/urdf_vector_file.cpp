/*
 * Hands the whole text of a stream to ReadUrdfModel, which fills the owner mesh.
 */
#include "formats/urdf_vector_file.h"

#include <sstream>
#include <string>

#include "base/exceptions.h"
#include "formats/urdf_reader.h"
#include "model/base_mesh.h"

namespace quillo {

void TGLURDFVectorFile::ReadFromStream(std::istream& stream) {
  // Checked before the stream is touched, so an owner that is refused keeps its contents.
  if (OwnerMesh().Skeleton.RootBoneList.Count() > 0 || OwnerMesh().MeshObjects.Count() > 0)
    throw Exception("a robot description is read as a whole model, not added to one");
  std::ostringstream text;
  text << stream.rdbuf();
  ReadUrdfModel(OwnerMesh(), text.str(), ReadOptions(), Report());
}

}  // namespace quillo
