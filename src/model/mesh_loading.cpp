// TGLBaseMesh's load, add and save entry points.
#include <memory>

#include "base/application_file_io.h"
#include "base/whole_file.h"
#include "model/base_mesh.h"
#include "model/vector_file.h"
#include "scene/world.h"

namespace quillo {

namespace {

// Holds the scene's change notifications back while it lives.
class TSceneUpdate {
 public:
  // A null scene is accepted; both calls are then left out.
  explicit TSceneUpdate(TGLWorld* scene) : FScene(scene) {
    if (FScene != nullptr) FScene->BeginUpdate();
  }
  // Runs on an exception too, so a reader that throws partway still ends the update it began.
  ~TSceneUpdate() {
    if (FScene != nullptr) FScene->EndUpdate();
  }
  // A copy would call EndUpdate a second time for one BeginUpdate.
  TSceneUpdate(const TSceneUpdate&) = delete;
  TSceneUpdate& operator=(const TSceneUpdate&) = delete;

 private:
  TGLWorld* FScene;
};

}  // namespace

void TGLBaseMesh::HandOverReaderSettings(TVectorFile& reader) { reader.SetNormalsOrientation(FNormalsOrientation); }

// Starts from the default options and carries over one setting of the mesh, so Folder stays empty
// and relative names resolve against the current directory.
TModelReadOptions TGLBaseMesh::EntryPointOptions() const {
  TModelReadOptions options;
  options.TolerateMissingPictures = TolerateMissingTextures;
  return options;
}

TModelReadReport TGLBaseMesh::LoadModelFile(const std::string& fileName, const TModelReadOptions& options) {
  if (fileName.empty()) return {};
  // Opened before LoadModelStream clears the mesh, so an exception from opening leaves the old
  // model in place.
  const std::unique_ptr<std::fstream> stream = OpenDataStream(fileName, fmOpenReadShareDenyWrite);
  return LoadModelStream(fileName, *stream, options);
}

TModelReadReport TGLBaseMesh::AddModelFile(const std::string& fileName, const TModelReadOptions& options) {
  if (fileName.empty()) return {};
  const std::unique_ptr<std::fstream> stream = OpenDataStream(fileName, fmOpenReadShareDenyWrite);
  return AddModelStream(fileName, *stream, options);
}

void TGLBaseMesh::SaveModelFile(const std::string& fileName) {
  if (fileName.empty()) return;
  // Written beside and put in place whole: a refusal leaves the old file.
  TWholeFile out(fileName);
  SaveModelStream(fileName, out.Stream());
  // Pushes buffered bytes out first, so that a failed write shows in the stream's state before
  // Commit puts the new file in place.
  out.Stream().flush();
  if (!out.Stream()) throw Exception("Could not write \"" + fileName + "\"");
  out.Commit();
}

// Shared by loading and adding: the file name picks the reader class, and the reader is created on
// this mesh. It gets its name, orientation, options and report before ReadFromStream runs.
void TGLBaseMesh::ReadModel(const std::string& fileName, std::istream& stream, const TModelReadOptions& options,
                            TModelReadReport& report) {
  const TVectorFileClass readerClass = FindReaderForFileName(fileName);
  const std::unique_ptr<TVectorFile> reader = readerClass.Create(this);
  reader->SourceName = fileName;
  HandOverReaderSettings(*reader);
  reader->SetReading(options, report);
  // Begun only once the reader is ready, and ended on return, before the callers go on to their
  // closing steps.
  const TSceneUpdate update(Scene());
  reader->ReadFromStream(stream);
}

TModelReadReport TGLBaseMesh::LoadModelStream(const std::string& fileName, std::istream& stream,
                                              const TModelReadOptions& options) {
  TModelReadReport report;
  if (fileName.empty()) return report;
  // The old model goes before the read, so an exception in ReadModel leaves only what was read
  // until then and skips CenterMesh and AfterModelLoad.
  MeshObjects.Clear();
  Skeleton.Clear();
  ReadModel(fileName, stream, options, report);
  CenterMesh();
  AfterModelLoad();
  return report;
}

// Keeps the objects already in the mesh and, unlike LoadModelStream, does not call CenterMesh.
TModelReadReport TGLBaseMesh::AddModelStream(const std::string& fileName, std::istream& stream,
                                             const TModelReadOptions& options) {
  TModelReadReport report;
  if (fileName.empty()) return report;
  ReadModel(fileName, stream, options, report);
  AfterModelLoad();
  return report;
}

void TGLBaseMesh::SaveModelStream(const std::string& fileName, std::ostream& stream) {
  if (fileName.empty()) return;
  // Writers come from the same lookup by file name as readers.
  const TVectorFileClass writerClass = FindReaderForFileName(fileName);
  const std::unique_ptr<TVectorFile> writer = writerClass.Create(this);
  writer->SourceName = fileName;
  HandOverReaderSettings(*writer);
  writer->WriteToStream(stream);
}

}  // namespace quillo
