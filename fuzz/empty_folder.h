// An empty folder of the fuzzer's own, for the files a model names beside
// it (none is found there), made on first use and removed when the process
// ends normally (libFuzzer ends with exit(): static objects are destroyed).
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <string>
#include <system_error>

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

}  // namespace quillo::fuzz
