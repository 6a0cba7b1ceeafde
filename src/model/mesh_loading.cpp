// TGLBaseMesh's load, add and save entry points.
#include <memory>

#include "base/application_file_io.h"
#include "model/base_mesh.h"
#include "model/vector_file.h"
#include "scene/world.h"

namespace quillo {

namespace {

// Holds the scene's change notifications back while it lives.
class TSceneUpdate {
 public:
  explicit TSceneUpdate(TGLWorld* scene) : FScene(scene) {
    if (FScene != nullptr) FScene->BeginUpdate();
  }
  ~TSceneUpdate() {
    if (FScene != nullptr) FScene->EndUpdate();
  }
  TSceneUpdate(const TSceneUpdate&) = delete;
  TSceneUpdate& operator=(const TSceneUpdate&) = delete;

 private:
  TGLWorld* FScene;
};

}  // namespace

void TGLBaseMesh::HandOverReaderSettings(TVectorFile& reader) { reader.SetNormalsOrientation(FNormalsOrientation); }

void TGLBaseMesh::LoadModelFile(const std::string& fileName) {
  if (fileName.empty()) return;
  const std::unique_ptr<std::fstream> stream = OpenDataStream(fileName, fmOpenReadShareDenyWrite);
  LoadModelStream(fileName, *stream);
}

void TGLBaseMesh::AddModelFile(const std::string& fileName) {
  if (fileName.empty()) return;
  const std::unique_ptr<std::fstream> stream = OpenDataStream(fileName, fmOpenReadShareDenyWrite);
  AddModelStream(fileName, *stream);
}

void TGLBaseMesh::SaveModelFile(const std::string& fileName) {
  if (fileName.empty()) return;
  const std::unique_ptr<std::fstream> stream = OpenDataStream(fileName, fmCreate);
  SaveModelStream(fileName, *stream);
  stream->flush();
  if (!*stream) throw Exception("Could not write \"" + fileName + "\"");
}

void TGLBaseMesh::ReadModel(const std::string& fileName, std::istream& stream) {
  const TVectorFileClass readerClass = FindReaderForFileName(fileName);
  const std::unique_ptr<TVectorFile> reader = readerClass.Create(this);
  reader->SourceName = fileName;
  HandOverReaderSettings(*reader);
  const TSceneUpdate update(Scene());
  reader->ReadFromStream(stream);
}

void TGLBaseMesh::LoadModelStream(const std::string& fileName, std::istream& stream) {
  if (fileName.empty()) return;
  MeshObjects.Clear();
  Skeleton.Clear();
  ReadModel(fileName, stream);
  CenterMesh();
  AfterModelLoad();
}

void TGLBaseMesh::AddModelStream(const std::string& fileName, std::istream& stream) {
  if (fileName.empty()) return;
  ReadModel(fileName, stream);
  AfterModelLoad();
}

void TGLBaseMesh::SaveModelStream(const std::string& fileName, std::ostream& stream) {
  if (fileName.empty()) return;
  const TVectorFileClass writerClass = FindReaderForFileName(fileName);
  const std::unique_ptr<TVectorFile> writer = writerClass.Create(this);
  writer->SourceName = fileName;
  HandOverReaderSettings(*writer);
  writer->WriteToStream(stream);
}

}  // namespace quillo
