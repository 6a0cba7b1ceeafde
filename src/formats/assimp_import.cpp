#include "formats/assimp_import.h"

#include <assimp/DefaultIOSystem.h>
#include <assimp/DefaultLogger.hpp>
#include <assimp/Importer.hpp>
#include <assimp/LogStream.hpp>
#include <assimp/MemoryIOWrapper.h>
#include <assimp/ProgressHandler.hpp>
#include <assimp/scene.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <mutex>
#include <system_error>
#include <unordered_map>
#include <utility>

#include "base/ascii_text.h"
#include "base/exceptions.h"
#include "base/large_stack.h"
#include "formats/assimp_prescan.h"
#include "formats/gltf_document.h"

namespace quillo {

namespace {

// ---- Messages: Assimp's logger is one for the process; each thread's read
// collects what is logged while it runs.

// Messages that differ only in their numbers ("mVertices[0]: bone weight
// sum != 1.0" for each vertex) are said once, with how many more there were.
struct TMessageSink {
  std::vector<std::string> First;  // the first message of each shape, in order
  std::vector<std::size_t> More;   // how many more of that shape
  std::unordered_map<std::string, std::size_t> ByShape;
};

thread_local TMessageSink* tSink = nullptr;

std::string Shape(const std::string& message) {
  std::string shape;
  for (const char c : message)
    if (!(c >= '0' && c <= '9') || shape.empty() || shape.back() != '#') shape += c >= '0' && c <= '9' ? '#' : c;
  return shape;
}

class TCollectingStream : public Assimp::LogStream {
 public:
  void write(const char* message) override {
    if (tSink == nullptr || message == nullptr) return;
    std::string line(message);
    // Assimp's own prefix: "Warn,  T0: ", "Error, T0: ".
    if (const std::size_t colon = line.find(": "); colon != std::string::npos && line.find(", ") < colon &&
                                                   line.find(" T") < colon)
      line.erase(0, colon + 2);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r' || line.back() == ' ')) line.pop_back();
    const auto [at, added] = tSink->ByShape.try_emplace(Shape(line), tSink->First.size());
    if (added) {
      if (tSink->First.size() >= 50) return;
      tSink->First.push_back(std::move(line));
      tSink->More.push_back(0);
    } else if (at->second < tSink->More.size()) {
      ++tSink->More[at->second];
    }
  }
};

void InstallLogger() {
  static std::once_flag once;
  std::call_once(once, [] {
    Assimp::Logger* logger = Assimp::DefaultLogger::create("", Assimp::Logger::NORMAL, 0);
    logger->attachStream(new TCollectingStream, Assimp::Logger::Warn | Assimp::Logger::Err);
  });
}

class TSinkScope {
 public:
  explicit TSinkScope(std::vector<std::string>& lines) : FLines(lines), FPrevious(tSink) { tSink = &FSink; }
  ~TSinkScope() {
    tSink = FPrevious;
    for (std::size_t i = 0; i < FSink.First.size(); ++i)
      FLines.push_back(FSink.First[i] + (FSink.More[i] > 0 ? " (and " + std::to_string(FSink.More[i]) + " more like it)" : ""));
  }
  TSinkScope(const TSinkScope&) = delete;
  TSinkScope& operator=(const TSinkScope&) = delete;

 private:
  std::vector<std::string>& FLines;
  TMessageSink FSink;
  TMessageSink* FPrevious;
};

// ---- Files: the model's own bytes under its name, others only beside it
// by safe relative names. (Assimp's own reading from memory answers any name
// with its magic prefix with the model's bytes: an OBJ file whose material
// library is missing was read again as its own library, and crashed it.)

class TFolderIO : public Assimp::IOSystem {
 public:
  TFolderIO(std::string modelName, std::string_view modelBytes, std::filesystem::path folder, std::uint64_t maxBytes)
      : FModelName(std::move(modelName)), FModelBytes(modelBytes), FFolder(std::move(folder)), FMaxBytes(maxBytes) {}

  bool Exists(const char* file) const override {
    return (file != nullptr && file == FModelName) || !Resolve(file).empty();
  }
  char getOsSeparator() const override { return '/'; }

  Assimp::IOStream* Open(const char* file, const char* mode) override {
    const std::string how = mode == nullptr ? "rb" : mode;
    if (how.find_first_of("wa+") != std::string::npos) return nullptr;
    if (file != nullptr && file == FModelName)
      return new Assimp::MemoryIOStream(reinterpret_cast<const std::uint8_t*>(FModelBytes.data()), FModelBytes.size());
    const std::filesystem::path resolved = Resolve(file);
    return resolved.empty() ? nullptr : FFiles.Open(resolved.string().c_str(), "rb");
  }
  void Close(Assimp::IOStream* stream) override { delete stream; }

 private:
  // The file below the folder a name leads to, when it may be read; else empty.
  std::filesystem::path Resolve(const char* file) const {
    if (file == nullptr) return {};
    std::string name(file);
    while (name.starts_with("./")) name.erase(0, 2);
    if (!gltf::IsSafeRelativeUri(name)) return {};
    const std::filesystem::path path = FFolder.empty() ? std::filesystem::path(name) : FFolder / name;
    std::error_code error;
    if (!std::filesystem::is_regular_file(path, error)) return {};
    const std::uintmax_t size = std::filesystem::file_size(path, error);
    if (error || size > FMaxBytes) return {};
    return path;
  }

  std::string FModelName;
  std::string_view FModelBytes;
  std::filesystem::path FFolder;
  std::uint64_t FMaxBytes;
  Assimp::DefaultIOSystem FFiles;
};

// ---- The watchdog: Assimp asks it between the steps of a read.

class TWatchdog : public Assimp::ProgressHandler {
 public:
  explicit TWatchdog(double seconds)
      : FDeadline(std::chrono::steady_clock::now() +
                  std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                      std::chrono::duration<double>(seconds))) {}
  bool Update(float) override {
    if (std::chrono::steady_clock::now() > FDeadline) FExpired = true;
    return !FExpired;
  }
  bool Expired() const { return FExpired; }

 private:
  std::chrono::steady_clock::time_point FDeadline;
  bool FExpired = false;
};

// ---- What Assimp's post-processing trusts of a scene, checked before it
// runs (its triangulation stops the process on a face without corners).

void CheckFaces(const aiScene& scene) {
  for (unsigned m = 0; m < scene.mNumMeshes; ++m) {
    const aiMesh* mesh = scene.mMeshes[m];
    if (mesh == nullptr) throw Exception("mesh " + std::to_string(m) + " is missing");
    if (mesh->mNumFaces > 0 && mesh->mFaces == nullptr) throw Exception("mesh " + std::to_string(m) + " has no faces");
    for (unsigned f = 0; f < mesh->mNumFaces; ++f) {
      const aiFace& face = mesh->mFaces[f];
      if (face.mNumIndices == 0 || face.mIndices == nullptr)
        throw Exception("mesh " + std::to_string(m) + ": face " + std::to_string(f) + " has no corners");
      for (unsigned k = 0; k < face.mNumIndices; ++k)
        if (face.mIndices[k] >= mesh->mNumVertices)
          throw Exception("mesh " + std::to_string(m) + ": face " + std::to_string(f) + " names vertex " +
                          std::to_string(face.mIndices[k]) + " of " + std::to_string(mesh->mNumVertices));
    }
  }
}

// ---- Limits on what was read, before anything is built from it.

void Check(std::size_t count, std::size_t limit, const char* what) {
  if (count > limit)
    throw Exception("more " + std::string(what) + " than are read (" + std::to_string(count) + ", at most " +
                    std::to_string(limit) + ")");
}

void CheckLimits(const aiScene& scene, const TAssimpLimits& limits) {
  std::size_t vertices = 0, faces = 0, bones = 0, weights = 0;
  for (unsigned m = 0; m < scene.mNumMeshes; ++m) {
    const aiMesh& mesh = *scene.mMeshes[m];
    vertices += mesh.mNumVertices;
    faces += mesh.mNumFaces;
    bones += mesh.mNumBones;
    for (unsigned b = 0; b < mesh.mNumBones; ++b) weights += mesh.mBones[b]->mNumWeights;
  }
  Check(vertices, limits.MaxVertices, "vertices");
  Check(faces, limits.MaxFaces, "faces");
  Check(bones, limits.MaxBones, "bones");
  Check(weights, limits.MaxWeights, "bone weights");
  std::size_t nodes = 0;
  std::vector<std::pair<const aiNode*, std::size_t>> stack{{scene.mRootNode, 0}};
  while (!stack.empty()) {
    const auto [node, depth] = stack.back();
    stack.pop_back();
    Check(++nodes, limits.MaxNodes, "nodes");
    Check(depth, limits.MaxDepth, "levels of nodes");
    for (unsigned c = 0; c < node->mNumChildren; ++c)
      if (node->mChildren[c] != nullptr) stack.emplace_back(node->mChildren[c], depth + 1);
  }
  std::size_t keys = 0;
  for (unsigned a = 0; a < scene.mNumAnimations; ++a) {
    const aiAnimation& animation = *scene.mAnimations[a];
    for (unsigned c = 0; c < animation.mNumChannels; ++c) {
      const aiNodeAnim& channel = *animation.mChannels[c];
      keys += std::size_t{channel.mNumPositionKeys} + channel.mNumRotationKeys + channel.mNumScalingKeys;
    }
  }
  Check(keys, limits.MaxKeys, "animation keys");
  std::size_t pictureBytes = 0;
  for (unsigned t = 0; t < scene.mNumTextures; ++t) {
    const aiTexture& texture = *scene.mTextures[t];
    pictureBytes += texture.mHeight == 0 ? std::size_t{texture.mWidth}
                                         : std::size_t{texture.mWidth} * texture.mHeight * 4;
  }
  Check(pictureBytes, limits.MaxPictureBytes, "bytes of embedded pictures");
}

// Animations whose keys run past their stated duration (B3D figures from
// games state one frame less than their keys take): the duration stretched
// to the last key, said once. Assimp's validation refuses them otherwise.
void StretchDurations(aiScene& scene, std::vector<std::string>& notes) {
  for (unsigned a = 0; a < scene.mNumAnimations; ++a) {
    aiAnimation& animation = *scene.mAnimations[a];
    double last = animation.mDuration;
    for (unsigned c = 0; c < animation.mNumChannels; ++c) {
      const aiNodeAnim& channel = *animation.mChannels[c];
      const auto latest = [&last](const auto* keys, unsigned count) {
        for (unsigned k = 0; k < count; ++k)
          if (std::isfinite(keys[k].mTime)) last = std::max(last, keys[k].mTime);
      };
      latest(channel.mPositionKeys, channel.mNumPositionKeys);
      latest(channel.mRotationKeys, channel.mNumRotationKeys);
      latest(channel.mScalingKeys, channel.mNumScalingKeys);
    }
    if (last > animation.mDuration) {
      const std::string name = animation.mName.length > 0 ? "'" + std::string(animation.mName.C_Str()) + "'"
                                                           : std::to_string(a);
      char said[160];
      std::snprintf(said, sizeof said, ": its keys run to tick %.6g, past its stated length of %.6g ticks; its length is "
                    "taken to the last key", last, animation.mDuration);
      notes.push_back("animation " + name + said);
      animation.mDuration = last;
    }
  }
}

}  // namespace

TAssimpScene::TAssimpScene(std::string_view bytes, const std::string& name, const std::filesystem::path& folder,
                           const TAssimpRequest& request)
    : FImporter(std::make_unique<Assimp::Importer>()) {
  const TAssimpLimits& limits = request.Limits;
  if (bytes.size() > limits.MaxFileBytes)
    throw Exception("the file is larger than is read (" + std::to_string(bytes.size()) + " bytes, at most " +
                    std::to_string(limits.MaxFileBytes) + ")");
  if (bytes.empty()) throw Exception("the file is empty");
  InstallLogger();
  auto* watchdog = new TWatchdog(limits.MaxSeconds);
  FImporter->SetProgressHandler(watchdog);
  FImporter->SetPropertyBool(AI_CONFIG_IMPORT_FBX_PRESERVE_PIVOTS, false);
  FImporter->SetPropertyBool(AI_CONFIG_IMPORT_COLLADA_IGNORE_UP_DIRECTION, !request.ColladaUpAxis);
  FImporter->SetPropertyInteger(AI_CONFIG_PP_SBP_REMOVE, aiPrimitiveType_POINT | aiPrimitiveType_LINE);
  std::string hint = AsciiLower(std::filesystem::path(name).extension().string());  // without its dot
  if (!hint.empty()) hint.erase(0, 1);
  TAssimpPrescan scan = PrescanForAssimp(hint, bytes, limits.MaxFileBytes, limits.MaxDepth);
  FNotes = std::move(scan.Notes);
  // The model under its own name (an OBJ's library is looked for by it),
  // or a plain one when that is no safe name.
  std::string own = std::filesystem::path(name).filename().string();
  if (!gltf::IsSafeRelativeUri(own)) own = "model." + hint;
  FImporter->SetIOHandler(new TFolderIO(own, scan.Bytes, folder, limits.MaxFileBytes));  // the importer owns both
  const auto failed = [this](std::string reason) {
    if (reason.empty()) reason = "Assimp read no scene";
    // What Assimp said on the way, after its reason (the reason itself once).
    std::size_t added = 0;
    for (const std::string& message : FMessages)
      if (message.find(reason) == std::string::npos && added++ < 5) reason += "; " + message;
    return Exception(reason);
  };
  const auto stopped = [&] {
    return Exception("reading stopped after " + std::to_string(static_cast<int>(limits.MaxSeconds)) + " s");
  };
  // Read, check what post-processing trusts, then post-process. Assimp's
  // readers follow a file's nesting by recursion: on a large stack, nesting
  // the checks before did not bound ends in the depth limit's message.
  RunOnLargeStack([&] {
    const TSinkScope sink(FMessages);
    FScene = FImporter->ReadFile(own, 0);
  });
  if (watchdog->Expired()) throw stopped();
  if (FScene == nullptr || FScene->mRootNode == nullptr) throw failed(FImporter->GetErrorString());
  // The importer made the scene and owns it; it is ours to mend before its
  // post-processing runs.
  StretchDurations(*const_cast<aiScene*>(FScene), FNotes);
  CheckFaces(*FScene);
  CheckLimits(*FScene, limits);
  unsigned steps = request.Steps;
  if (std::all_of(FScene->mMeshes, FScene->mMeshes + FScene->mNumMeshes, [](const aiMesh* mesh) {
        return mesh->mNormals != nullptr && !mesh->HasTextureCoords(0) && !mesh->HasVertexColors(0);
      }))
    steps &= ~request.StepsNotNeededWithNormals;
  if (steps != 0) {
    RunOnLargeStack([&] {
      const TSinkScope sink(FMessages);
      FScene = FImporter->ApplyPostProcessing(steps);
    });
  }
  if (watchdog->Expired()) throw stopped();
  if (FScene == nullptr || FScene->mRootNode == nullptr) throw failed(FImporter->GetErrorString());
  CheckLimits(*FScene, limits);
}

TAssimpScene::~TAssimpScene() = default;

}  // namespace quillo
