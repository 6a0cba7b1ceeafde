/*
 * Turns an STL, DAE or OBJ file into triangle lists grouped by material. ImportMesh checks the
 * extension, loads the bytes, has Assimp build a scene from them and passes that to a
 * TSceneReader. The reader walks the node tree, adding each node's meshes, transformed, to the
 * part of their material. Once the walk is over it fills in names, colours and pictures and moves
 * the parts out. Errors raised after the extension check reach the caller with the file's path in
 * front.
 */
#include "formats/mesh_import.h"

#include <assimp/material.h>
#include <assimp/postprocess.h>
#include <assimp/scene.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <sstream>
#include <optional>
#include <map>

#include "base/ascii_text.h"
#include "base/exceptions.h"
#include "formats/assimp_import.h"
#include "formats/gltf_document.h"

namespace quillo {

namespace {

// Add relies on these steps: Triangulate splits polygons, and SortByPType puts points, lines and
// triangles into separate meshes, so a mesh can be taken or skipped as a whole. GenSmoothNormals
// makes normals only where a mesh has none.
constexpr unsigned kImportSteps = aiProcess_Triangulate | aiProcess_JoinIdenticalVertices | aiProcess_GenSmoothNormals |
                                  aiProcess_SortByPType | aiProcess_ValidateDataStructure;

// Good for one Read, which moves the result out. It keeps references to the scene and the path, so
// both must outlive it.
class TSceneReader {
 public:
  TSceneReader(const aiScene& scene, const std::filesystem::path& file) : FScene(scene), FFile(file) {}

  TImportedMesh Read() {
    Walk(*FScene.mRootNode, aiMatrix4x4(), 0);
    for (auto& [material, part] : FParts) {
      if (part.Indices.empty()) continue;
      // Describe comes before the move because it writes into the part.
      Describe(material, part);
      FMesh.Parts.push_back(std::move(part));
    }
    return std::move(FMesh);
  }

 private:
  void Walk(const aiNode& node, const aiMatrix4x4& parent, int depth) {
    // The root is depth 0, so depth 1000 still passes and 1001 throws; this bounds the recursion.
    if (depth > 1000) throw Exception(FFile.string() + ": its nodes nest more than 1000 deep");
    const aiMatrix4x4 world = parent * node.mTransformation;
    aiMatrix3x3 normals(world);
    // The inverse transpose keeps normals perpendicular under uneven scaling: where x is stretched
    // by 2, a normal's x is halved. Add restores unit length.
    normals.Inverse().Transpose();
    for (unsigned m = 0; m < node.mNumMeshes; ++m) {
      if (node.mMeshes[m] >= FScene.mNumMeshes) continue;  // ValidateDataStructure refuses these already
      Add(*FScene.mMeshes[node.mMeshes[m]], world, normals);
    }
    for (unsigned c = 0; c < node.mNumChildren; ++c) Walk(*node.mChildren[c], world, depth + 1);
  }

  void Add(const aiMesh& mesh, const aiMatrix4x4& world, const aiMatrix3x3& normals) {
    if ((mesh.mPrimitiveTypes & aiPrimitiveType_TRIANGLE) == 0) return;
    // Counted per placement and before anything is copied: a mesh used by two nodes counts twice.
    FTriangles += mesh.mNumFaces;
    if (FTriangles > kMaxTriangles)
      throw Exception(FFile.string() + ": more than " + std::to_string(kMaxTriangles) + " triangles");
    TImportedPart& part = FParts[mesh.mMaterialIndex];
    // Face indices start at 0 in each mesh, so they are shifted by the vertices already in the
    // part: after 100 vertices, index 2 becomes 102.
    const auto base = static_cast<std::uint32_t>(part.Positions.size());
    part.Positions.reserve(part.Positions.size() + mesh.mNumVertices);
    part.Normals.reserve(part.Normals.size() + mesh.mNumVertices);
    part.Indices.reserve(part.Indices.size() + 3 * std::size_t{mesh.mNumFaces});
    const bool texCoords = mesh.HasTextureCoords(0);
    // Texture coordinates for all of a part's vertices or none: zeros where a mesh has none.
    if (texCoords && part.TexCoords.size() < part.Positions.size()) part.TexCoords.resize(part.Positions.size());
    // An earlier mesh gave the part coordinates and this one has none. If 10 vertices with
    // coordinates are followed by 5 without, 5 zero pairs are added, keeping one pair per vertex.
    const bool padded = !texCoords && !part.TexCoords.empty();
    for (unsigned v = 0; v < mesh.mNumVertices; ++v) {
      const aiVector3D p = world * mesh.mVertices[v];
      part.Positions.push_back({p.x, p.y, p.z});
      aiVector3D n = mesh.HasNormals() ? normals * mesh.mNormals[v] : aiVector3D(0, 0, 1);
      const float length = n.Length();
      // A zero, infinite or NaN length, as a flattening transform can give, falls back to +Z
      // instead of being divided by.
      n = length > 0 && std::isfinite(length) ? n / length : aiVector3D(0, 0, 1);
      part.Normals.push_back({n.x, n.y, n.z});
      if (texCoords)
        part.TexCoords.push_back({mesh.mTextureCoords[0][v].x, mesh.mTextureCoords[0][v].y});
      else if (padded)
        part.TexCoords.push_back({0, 0});
    }
    for (unsigned f = 0; f < mesh.mNumFaces; ++f) {
      const aiFace& face = mesh.mFaces[f];
      if (face.mNumIndices != 3) continue;
      for (unsigned k = 0; k < 3; ++k) part.Indices.push_back(base + face.mIndices[k]);
    }
  }

  void Describe(unsigned index, TImportedPart& part) {
    // Without a matching material the part keeps its defaults: no name, white, HasColour false, no
    // picture.
    if (index >= FScene.mNumMaterials) return;
    const aiMaterial& material = *FScene.mMaterials[index];
    aiString name;
    if (material.Get(AI_MATKEY_NAME, name) == AI_SUCCESS) part.MaterialName = name.C_Str();
    aiColor4D colour;
    if (material.Get(AI_MATKEY_COLOR_DIFFUSE, colour) == AI_SUCCESS) {
      part.Colour = {colour.r, colour.g, colour.b, colour.a};
      part.HasColour = true;
    }
    aiString picture;
    if (material.GetTexture(aiTextureType_DIFFUSE, 0, &picture) != AI_SUCCESS) return;
    const std::string uri = picture.C_Str();
    // Assimp names embedded textures "*0", "*1" and so on, so a leading "*" is never looked up as
    // a file.
    const std::optional<std::string> beside = uri.starts_with("*") ? std::nullopt : gltf::FileOfUri(uri);
    if (beside)
      part.Picture = FFile.parent_path() / *beside;
    else
      FMesh.Unread.push_back(uri.starts_with("*") ? "an embedded picture" : uri + " (not a file beside the mesh)");
  }

  const aiScene& FScene;
  const std::filesystem::path& FFile;
  std::map<unsigned, TImportedPart> FParts;  // by material, in material order
  std::size_t FTriangles = 0;
  TImportedMesh FMesh;
};

std::string FileBytes(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) throw Exception(file.string() + ": it cannot be opened");
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return std::move(bytes).str();
}

}  // namespace

bool IsImportedMeshFile(const std::filesystem::path& file) {
  const std::string extension = AsciiLower(file.extension().string());
  return extension == ".stl" || extension == ".dae" || extension == ".obj";
}

TImportedMesh ImportMesh(const std::filesystem::path& file) {
  if (!IsImportedMeshFile(file))
    throw Exception("mesh format '" + file.extension().string() + "' is not read: STL, DAE or OBJ");
  try {
    TAssimpRequest request{kImportSteps, false, {}};
    request.Limits.MaxFaces = kMaxTriangles;
    const TAssimpScene scene(FileBytes(file), file.filename().string(), file.parent_path(), request);
    return TSceneReader(scene.Scene(), file).Read();
  } catch (const Exception& error) {
    const std::string message = error.what();
    // True when the message already starts with the path. "a.stl: it cannot be opened" passes
    // unchanged, while "bad data" becomes "a.stl: bad data".
    if (message.rfind(file.string() + ":", 0) == 0) throw;
    throw Exception(file.string() + ": " + message);
  }
}

}  // namespace quillo
