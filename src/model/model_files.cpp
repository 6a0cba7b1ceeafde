/*
 * Reads a model file into a mesh by path and puts the path in front of any error message. It
 * settles the folder for names inside the file, checks the extension and the file's existence, and
 * then hands an open stream to the mesh's load or add method. Those checks come before the mesh is
 * touched, so a refused name leaves it as it was.
 */
#include "model/model_files.h"

#include <algorithm>
#include <exception>
#include <filesystem>
#include <memory>

#include "base/application_file_io.h"
#include "base/exceptions.h"
#include "model/base_mesh.h"
#include "model/vector_file.h"

namespace quillo {

TModelReadReport ReadModelFile(TGLBaseMesh& mesh, const std::string& file, TModelRead how,
                               const TModelReadOptions& options) {
  const std::filesystem::path path(file);
  std::error_code error;
  // Outside the try block, so the path is not put in front twice.
  if (std::filesystem::is_directory(path, error)) throw Exception(file + ": is a directory");
  try {
    TModelReadOptions beside = options;
    // "models/a.smd" gives "models"; a bare "a.smd" gives an empty folder, which means the current
    // directory.
    if (beside.Folder.empty()) beside.Folder = path.parent_path();
    const std::string name = path.filename().string();
    if (FindReaderByExtension(ExtractFileExtension(name)) == nullptr) {
      std::string formats;
      std::vector<std::string> seen;
      // Several formats may share an extension; each is listed once, in order of registration.
      for (const TVectorFileFormat& format : VectorFormats().Formats())
        if (std::find(seen.begin(), seen.end(), format.FileExtension) == seen.end()) seen.push_back(format.FileExtension);
      // Three extensions a, b and c come out as ".a, .b and .c".
      for (std::size_t i = 0; i < seen.size(); ++i)
        formats += (i == 0 ? "." : i + 1 == seen.size() ? " and ." : ", .") + seen[i];
      const std::string extension = ExtractFileExtension(name);
      throw Exception((extension.empty() ? "a file name without an extension" : "unknown model format '." + extension + "'") +
                      ": Quillo reads " + formats);
    }
    if (!DataFileExists(file)) throw Exception("File not found: \"" + name + "\"");  // as the file's folder names it
    const std::unique_ptr<std::fstream> stream = OpenDataStream(file, fmOpenReadShareDenyWrite);
    return how == TModelRead::Add ? mesh.AddModelStream(name, *stream, beside)
                                  : mesh.LoadModelStream(name, *stream, beside);
  } catch (const Exception& e) {
    // A line above 0 gives "a.smd:12: message".
    const std::string where = e.TextLine() > 0 ? file + ":" + std::to_string(e.TextLine()) : file;
    throw Exception(where + ": " + e.what());
  } catch (const std::exception& e) {
    throw Exception(file + ": " + e.what());
  }
}

}  // namespace quillo
