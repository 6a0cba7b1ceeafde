/*
 * Merges read reports without repeating warnings, and resolves names found in model files.
 */
#include "model/model_reading.h"

namespace quillo {

void TModelReadReport::Append(const TModelReadReport& other) {
  SkippedPictures.insert(SkippedPictures.end(), other.SkippedPictures.begin(), other.SkippedPictures.end());
  SkippedMeshes.insert(SkippedMeshes.end(), other.SkippedMeshes.begin(), other.SkippedMeshes.end());
  MeshFiles += other.MeshFiles;
  // Goes through WarnOnce so that FSaid stays in step with Warnings; the skipped lists are joined
  // without a check for duplicates.
  for (const std::string& warning : other.Warnings) WarnOnce(warning);
}

void TModelReadReport::WarnOnce(std::string_view message) {
  if (FSaid.emplace(message).second) Warnings.emplace_back(message);
}

std::filesystem::path ResolveModelPath(const TModelReadOptions& options, const std::filesystem::path& name) {
  if (name.is_absolute() || options.Folder.empty()) return name;
  return options.Folder / name;
}

}  // namespace quillo
