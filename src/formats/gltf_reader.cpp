#include "formats/gltf_reader.h"

#include "formats/gltf_animations.h"
#include "formats/gltf_document.h"
#include "formats/gltf_meshes.h"
#include "formats/gltf_rig.h"
#include "model/base_mesh.h"

namespace quillo {

void ReadGltfModel(TGLBaseMesh& owner, std::string_view bytes, const std::string& sourceName,
                   const TModelReadOptions& options, TModelReadReport& report) {
  const std::unique_ptr<const gltf::TDocument> document = gltf::TDocument::Parse(bytes, options.Folder);
  for (const std::string& warning : document->Warnings) report.WarnOnce(warning);
  const TGltfRig rig(*document, owner.Skeleton, sourceName, report);
  BuildGltfMeshes(rig, owner, options, report);
  BuildGltfAnimations(rig, owner, sourceName, report);
}

}  // namespace quillo
