// Registers the model formats when the program starts, in this order.
#include "formats/assimp_vector_file.h"
#include "formats/gltf_vector_file.h"
#include "formats/glwm_vector_file.h"
#include "formats/smd_vector_file.h"
#include "formats/urdf_vector_file.h"

namespace quillo {
namespace {

// The fixed formats come first, then one TGLAssimpVectorFile entry for each extension in
// kAssimpExtensions. The result is always true and exists only so that a constant can be
// initialised with it.
bool RegisterFormats() {
  RegisterMeshFormat<TGLGLWMVectorFile>("glwm", "GL World Mesh");
  RegisterMeshFormat<TGLSMDVectorFile>("smd", "Half-Life SMD files");
  RegisterMeshFormat<TGLGLTFVectorFile>("gltf", "glTF 2.0 text");
  RegisterMeshFormat<TGLGLBVectorFile>("glb", "glTF 2.0 binary");
  RegisterMeshFormat<TGLURDFVectorFile>("urdf", "URDF robot description");
  for (const auto& [extension, description] : kAssimpExtensions)
    RegisterMeshFormat<TGLAssimpVectorFile>(extension, description);
  return true;
}

// Initialising this constant is what runs the registration; its value is not read.
[[maybe_unused]] const bool registered = RegisterFormats();

}  // namespace
}  // namespace quillo
