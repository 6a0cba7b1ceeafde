#include "model/model_files.h"

#include <exception>
#include <filesystem>

#include "base/exceptions.h"
#include "model/base_mesh.h"

namespace quillo {

namespace {

// The current directory for a scope; the old one comes back however it ends.
class TWorkingDirectory {
 public:
  explicit TWorkingDirectory(const std::filesystem::path& folder) : FSaved(std::filesystem::current_path()) {
    if (!folder.empty()) std::filesystem::current_path(folder);
  }
  ~TWorkingDirectory() {
    std::error_code ignored;  // a folder removed meanwhile: nothing better to go back to
    std::filesystem::current_path(FSaved, ignored);
  }
  TWorkingDirectory(const TWorkingDirectory&) = delete;
  TWorkingDirectory& operator=(const TWorkingDirectory&) = delete;

 private:
  std::filesystem::path FSaved;
};

}  // namespace

void ReadModelFile(TGLBaseMesh& mesh, const std::string& file, TModelRead how) {
  const std::filesystem::path path(file);
  std::error_code error;
  if (std::filesystem::is_directory(path, error)) throw Exception(file + ": is a directory");
  try {
    const TWorkingDirectory inFolder(path.parent_path());
    const std::string name = path.filename().string();
    if (how == TModelRead::Add)
      mesh.AddModelFile(name);
    else
      mesh.LoadModelFile(name);
  } catch (const Exception& e) {
    const std::string where = e.TextLine() > 0 ? file + ":" + std::to_string(e.TextLine()) : file;
    throw Exception(where + ": " + e.what());
  } catch (const std::exception& e) {
    throw Exception(file + ": " + e.what());
  }
}

}  // namespace quillo
