// How the model fuzzers read: an empty folder of the fuzzer's own for the
// files a model names beside it (none is found there), made on first use
// and removed when the process ends normally (libFuzzer ends with exit():
// static objects are destroyed); pictures decoded up to 256 x 256 pixels (a
// real figure's 2048 x 2048 picture and its levels would take most of a
// run; larger ones are refused by their header, which is what is fuzzed of
// them); a picture that cannot be read skipped.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <string>
#include <system_error>

#include "model/model_reading.h"

namespace quillo::fuzz {

class TEmptyFolder {
 public:
  TEmptyFolder() {
    std::string name = (std::filesystem::temp_directory_path() / "quillo-fuzz-XXXXXX").string();
    if (mkdtemp(name.data()) != nullptr) FPath = name;
  }
  ~TEmptyFolder() {
    std::error_code ignored;  // already gone: nothing to do
    if (!FPath.empty()) std::filesystem::remove_all(FPath, ignored);
  }
  TEmptyFolder(const TEmptyFolder&) = delete;
  TEmptyFolder& operator=(const TEmptyFolder&) = delete;

  // The folder, or a name that does not exist when it could not be made.
  std::filesystem::path Path() const { return FPath.empty() ? std::filesystem::path("/nonexistent") : FPath; }

 private:
  std::filesystem::path FPath;
};

// The process's one folder.
inline std::filesystem::path EmptyFolder() {
  static const TEmptyFolder folder;
  return folder.Path();
}

inline TModelReadOptions ReadOptions() {
  TModelReadOptions options;
  options.Folder = EmptyFolder();
  options.TolerateMissingPictures = true;
  options.Pictures.MaxSide = 256;
  options.Pictures.MaxPixels = 256 * 256;
  return options;
}

}  // namespace quillo::fuzz
