// The formats read through Assimp (assimp_reader.h): FBX, COLLADA (.dae,
// .zae), OBJ, STL, PLY, 3DS, DirectX (.x), B3D, MS3D and BVH. Read only.
#pragma once

#include "model/vector_file.h"

namespace quillo {

class TGLAssimpVectorFile : public TVectorFile {
 public:
  static constexpr const char* StaticClassName = "TGLAssimpVectorFile";
  using TVectorFile::TVectorFile;

  const char* ClassName() const override { return StaticClassName; }

  // Reads a figure into an empty owner; into a figure read before, adds the
  // file's animations by bone name. Raises Exception naming what is wrong.
  void ReadFromStream(std::istream& stream) override;
};

// The extensions registered for it, lower case without the dot.
inline constexpr const char* kAssimpExtensions[][2] = {
    {"fbx", "Autodesk FBX"},       {"dae", "COLLADA"},           {"zae", "COLLADA archive"},
    {"obj", "Wavefront OBJ"},      {"stl", "Stereolithography"}, {"ply", "Stanford polygon file"},
    {"3ds", "3D Studio"},          {"x", "DirectX"},             {"b3d", "BlitzBasic 3D"},
    {"ms3d", "MilkShape 3D"},      {"bvh", "Biovision motion capture"}};

}  // namespace quillo
