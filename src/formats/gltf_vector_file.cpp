#include "formats/gltf_vector_file.h"

#include <iterator>
#include <string>

#include "base/exceptions.h"
#include "formats/gltf_reader.h"
#include "formats/gltf_writer.h"

namespace quillo {

void TGLGLTFVectorFile::ReadFromStream(std::istream& stream) {
  if (OwnerMesh().Skeleton.RootBoneList.Count() > 0 || OwnerMesh().MeshObjects.Count() > 0)
    throw Exception("a glTF file is read as a whole model, not added to one");
  const std::string bytes{std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>()};
  ReadGltfModel(OwnerMesh(), bytes, SourceName, ReadOptions(), Report());
}

void TGLGLTFVectorFile::WriteToStream(std::ostream& stream) { WriteGltfModel(OwnerMesh(), stream, Binary()); }

}  // namespace quillo
