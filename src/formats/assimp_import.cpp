#include "formats/assimp_import.h"

#include <assimp/DefaultIOSystem.h>
#include <assimp/DefaultLogger.hpp>
#include <assimp/Importer.hpp>
#include <assimp/LogStream.hpp>
#include <assimp/ProgressHandler.hpp>
#include <assimp/scene.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <system_error>
#include <unordered_map>
#include <utility>

#include "base/exceptions.h"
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

// ---- Files: only those beside the model, by safe relative names.

class TFolderIO : public Assimp::IOSystem {
 public:
  TFolderIO(std::filesystem::path folder, std::uint64_t maxBytes) : FFolder(std::move(folder)), FMaxBytes(maxBytes) {}

  bool Exists(const char* file) const override { return !Resolve(file).empty(); }
  char getOsSeparator() const override { return '/'; }

  Assimp::IOStream* Open(const char* file, const char* mode) override {
    const std::string how = mode == nullptr ? "rb" : mode;
    if (how.find_first_of("wa+") != std::string::npos) return nullptr;
    const std::filesystem::path resolved = Resolve(file);
    return resolved.empty() ? nullptr : FFiles.Open(resolved.string().c_str(), "rb");
  }
  void Close(Assimp::IOStream* stream) override { FFiles.Close(stream); }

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

// Inputs on which Assimp's own readers are known not to come back (they
// loop without asking the watchdog), refused before it sees them.
void RefuseKnownTraps(std::string_view extension, std::string_view bytes) {
  // A PLY header that never ends: the header reader looks for its end forever.
  if (extension == "ply" && bytes.substr(0, std::size_t{1} << 20).find("end_header") == std::string_view::npos)
    throw Exception("PLY: the header has no end_header line (within its first MiB)");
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
  FImporter->SetIOHandler(new TFolderIO(folder, limits.MaxFileBytes));  // the importer owns both
  auto* watchdog = new TWatchdog(limits.MaxSeconds);
  FImporter->SetProgressHandler(watchdog);
  FImporter->SetPropertyBool(AI_CONFIG_IMPORT_FBX_PRESERVE_PIVOTS, false);
  FImporter->SetPropertyBool(AI_CONFIG_IMPORT_COLLADA_IGNORE_UP_DIRECTION, !request.ColladaUpAxis);
  FImporter->SetPropertyInteger(AI_CONFIG_PP_SBP_REMOVE, aiPrimitiveType_POINT | aiPrimitiveType_LINE);
  std::string hint = std::filesystem::path(name).extension().string();
  if (!hint.empty()) hint.erase(0, 1);
  std::transform(hint.begin(), hint.end(), hint.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  RefuseKnownTraps(hint, bytes);
  {
    const TSinkScope sink(FMessages);
    FScene = FImporter->ReadFileFromMemory(bytes.data(), bytes.size(), request.Steps, hint.c_str());
  }
  if (watchdog->Expired())
    throw Exception("reading stopped after " + std::to_string(static_cast<int>(limits.MaxSeconds)) + " s");
  if (FScene == nullptr || FScene->mRootNode == nullptr) {
    std::string reason = FImporter->GetErrorString();
    if (reason.empty()) reason = "Assimp read no scene";
    // What Assimp said on the way, after its reason (the reason itself once).
    std::size_t added = 0;
    for (const std::string& message : FMessages)
      if (message.find(reason) == std::string::npos && added++ < 5) reason += "; " + message;
    throw Exception(reason);
  }
  CheckLimits(*FScene, limits);
}

TAssimpScene::~TAssimpScene() = default;

}  // namespace quillo
