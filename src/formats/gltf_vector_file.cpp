/*
 * Passes a model's streams on to the glTF reader and writer, and refuses to read into a model that
 * already holds something.
 */
#include "formats/gltf_vector_file.h"

#include <string>

#include "base/exceptions.h"
#include "base/stream_bytes.h"
#include "formats/gltf_reader.h"
#include "formats/gltf_writer.h"

namespace quillo {

void TGLGLTFVectorFile::ReadFromStream(std::istream& stream) {
  // Root bones or mesh objects alone are enough to refuse.
  if (OwnerMesh().Skeleton.RootBoneList.Count() > 0 || OwnerMesh().MeshObjects.Count() > 0)
    throw Exception("a glTF file is read as a whole model, not added to one");
  const TStreamBytes bytes(stream);  // in place from a memory stream
  ReadGltfModel(OwnerMesh(), bytes.Bytes(), SourceName, ReadOptions(), Report());
}

void TGLGLTFVectorFile::WriteToStream(std::ostream& stream) { WriteGltfModel(OwnerMesh(), stream, Binary()); }

}  // namespace quillo
