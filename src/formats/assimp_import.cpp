#include "formats/assimp_import.h"

#include <assimp/DefaultIOSystem.h>
#include <assimp/DefaultLogger.hpp>
#include <assimp/Importer.hpp>
#include <assimp/LogStream.hpp>
#include <assimp/MemoryIOWrapper.h>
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

#include "base/ascii_text.h"
#include "base/exceptions.h"
#include "formats/gltf_document.h"
#include "formats/zip_check.h"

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

// An integer as Assimp's OBJ reader takes it from the start of `token`
// (sign, digits; what follows is not read); 0 when there is none.
long long LeadingInteger(std::string_view token) {
  std::size_t at = 0;
  const bool negative = at < token.size() && token[at] == '-';
  if (at < token.size() && (token[at] == '-' || token[at] == '+')) ++at;
  long long value = 0;
  for (; at < token.size() && token[at] >= '0' && token[at] <= '9'; ++at)
    value = std::min(value * 10 + (token[at] - '0'), 1LL << 40);
  return negative ? -value : value;
}

// Every index of an OBJ file's faces, lines and points (vertex, texture
// coordinate, normal) names one the file has: Assimp's OBJ reader checks
// vertices only, and reads texture coordinates and normals beyond the file's.
void CheckObjIndices(std::string_view bytes) {
  long long counts[3] = {0, 0, 0};  // v, vt, vn
  const auto lines = [&bytes](auto&& visit) {
    std::string line;
    for (std::size_t start = 0; start < bytes.size();) {
      std::size_t end = bytes.find_first_of("\r\n", start);
      if (end == std::string_view::npos) end = bytes.size();
      std::string_view part = bytes.substr(start, end - start);
      start = end + 1;
      if (!part.empty() && part.back() == '\\') {  // continued on the next line
        line.append(part.substr(0, part.size() - 1)).push_back(' ');
        continue;
      }
      line.append(part);
      visit(std::string_view(line));
      line.clear();
    }
  };
  const auto words = [](std::string_view line, auto&& visit) {
    for (std::size_t at = 0;;) {
      at = line.find_first_not_of(" \t", at);
      if (at == std::string_view::npos) return;
      const std::size_t end = std::min(line.find_first_of(" \t", at), line.size());
      if (!visit(line.substr(at, end - at))) return;
      at = end;
    }
  };
  lines([&](std::string_view line) {
    words(line, [&](std::string_view word) {
      if (word == "v") ++counts[0];
      else if (word == "vt") ++counts[1];
      else if (word == "vn") ++counts[2];
      return false;  // the first word only
    });
  });
  lines([&](std::string_view line) {
    bool first = true, element = false;
    words(line, [&](std::string_view word) {
      if (first) {
        first = false;
        element = word == "f" || word == "l" || word == "p";
        return element;
      }
      std::size_t kind = 0;
      for (std::size_t at = 0; at <= word.size() && kind < 3; ++kind) {
        const std::size_t end = std::min(word.find('/', at), word.size());
        const std::string_view number = word.substr(at, end - at);
        const long long index = LeadingInteger(number);
        if (!number.empty() && (index == 0 ? number.find_first_of("123456789") != std::string_view::npos
                                           : std::llabs(index) > counts[kind]))
          throw Exception("OBJ: " + std::string(line.substr(0, 80)) + ": index " + std::string(number) +
                          " names none of the file's " + std::to_string(counts[kind]) +
                          (kind == 0 ? " vertices" : kind == 1 ? " texture coordinates" : " normals"));
        if (end == word.size()) break;
        at = end + 1;
      }
      return true;
    });
  });
}

// Whether a line of `header` is the word end_header (after spaces).
bool HasPlyHeaderEnd(std::string_view header) {
  constexpr std::string_view kEnd = "end_header";
  for (std::size_t start = 0; start < header.size();) {
    std::size_t end = header.find('\n', start);
    if (end == std::string_view::npos) end = header.size();
    std::string_view line = header.substr(start, end - start);
    start = end + 1;
    line.remove_prefix(std::min(line.find_first_not_of(" \t"), line.size()));
    if (line.starts_with(kEnd) && (line.size() == kEnd.size() || std::isspace(static_cast<unsigned char>(line[kEnd.size()]))))
      return true;
  }
  return false;
}

// Inputs on which Assimp's own readers are known not to come back (they
// loop without asking the watchdog) or to read beyond their arrays, refused
// before it sees them.
void RefuseKnownTraps(std::string_view extension, std::string_view bytes, std::uint64_t maxBytes) {
  // Assimp's zip reader stops the process when an entry's CRC-32 is wrong.
  if (extension == "zae") CheckZipArchive(bytes, maxBytes);
  if (extension == "obj") {
    // Assimp's OBJ reader loses its place at a NUL (and has crashed there).
    if (const std::size_t nul = bytes.find('\0'); nul != std::string_view::npos)
      throw Exception("OBJ: a NUL byte at offset " + std::to_string(nul) +
                      ": an OBJ file is 8-bit text (UTF-16 is not read)");
    CheckObjIndices(bytes);
  }
  // A PLY header that never ends: the header reader looks for its end forever.
  if (extension == "ply" && !HasPlyHeaderEnd(bytes.substr(0, std::size_t{1} << 20)))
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
  auto* watchdog = new TWatchdog(limits.MaxSeconds);
  FImporter->SetProgressHandler(watchdog);
  FImporter->SetPropertyBool(AI_CONFIG_IMPORT_FBX_PRESERVE_PIVOTS, false);
  FImporter->SetPropertyBool(AI_CONFIG_IMPORT_COLLADA_IGNORE_UP_DIRECTION, !request.ColladaUpAxis);
  FImporter->SetPropertyInteger(AI_CONFIG_PP_SBP_REMOVE, aiPrimitiveType_POINT | aiPrimitiveType_LINE);
  std::string hint = AsciiLower(std::filesystem::path(name).extension().string());  // without its dot
  if (!hint.empty()) hint.erase(0, 1);
  RefuseKnownTraps(hint, bytes, limits.MaxFileBytes);
  // The model under its own name (an OBJ's library is looked for by it),
  // or a plain one when that is no safe name.
  std::string own = std::filesystem::path(name).filename().string();
  if (!gltf::IsSafeRelativeUri(own)) own = "model." + hint;
  FImporter->SetIOHandler(new TFolderIO(own, bytes, folder, limits.MaxFileBytes));  // the importer owns both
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
  // Read, check what post-processing trusts, then post-process.
  {
    const TSinkScope sink(FMessages);
    FScene = FImporter->ReadFile(own, 0);
  }
  if (watchdog->Expired()) throw stopped();
  if (FScene == nullptr || FScene->mRootNode == nullptr) throw failed(FImporter->GetErrorString());
  CheckFaces(*FScene);
  CheckLimits(*FScene, limits);
  if (request.Steps != 0) {
    const TSinkScope sink(FMessages);
    FScene = FImporter->ApplyPostProcessing(request.Steps);
  }
  if (watchdog->Expired()) throw stopped();
  if (FScene == nullptr || FScene->mRootNode == nullptr) throw failed(FImporter->GetErrorString());
  CheckLimits(*FScene, limits);
}

TAssimpScene::~TAssimpScene() = default;

}  // namespace quillo
