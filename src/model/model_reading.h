// What a model read is given and what it gives back: the options a reader
// takes (where the names in a file lead, exact or compatible reading, whether
// a picture that cannot be read stops the read, the limits on pictures) and
// the report it returns (what it passed over). A read changes nothing outside
// the mesh it fills: no current directory, no setting of the mesh's.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "model/texture_image.h"

namespace quillo {

struct TModelReadOptions {
  // The folder that relative names in the file (pictures, buffers, meshes)
  // resolve against; empty: the process's current directory.
  std::filesystem::path Folder;
  // Formats that have one read the files found in the wild, not only the
  // exact form (SMD: comments, blank lines, material names, bones by name).
  bool Compatible = false;
  // A picture (or a mesh file a robot description names) that cannot be read
  // leaves its part without it (said in the report) instead of ending the read.
  bool TolerateMissingPictures = false;
  TPictureLimits Pictures;
  // Where "package://NAME/..." names in a robot description are looked for
  // (each a folder holding packages, or a package's own folder), before the
  // folders above the description's.
  std::vector<std::filesystem::path> PackagePaths;
  // A clip added to a figure (its animations by bone name) in another length
  // unit has its moves multiplied by this; 0: found from the clip's bones
  // against the figure's (a clip in centimetres on a figure in metres is
  // scaled by 0.01, said once); 1 keeps the clip's numbers as they are.
  double ClipScale = 0;
};

// What a read passed over, each said once, in the order met.
struct TModelReadReport {
  // Pictures that could not be read ("Could not open file: NAME") and
  // materials left without one.
  std::vector<std::string> SkippedPictures;
  // Mesh files a robot description names that could not be read ("mesh
  // FILE: reason"), each said once.
  std::vector<std::string> SkippedMeshes;
  // Mesh files a robot description names, read or skipped (each counted once).
  int MeshFiles = 0;
  // Everything else passed over (a glTF file's morph targets, say).
  std::vector<std::string> Warnings;

  bool Empty() const { return SkippedPictures.empty() && SkippedMeshes.empty() && Warnings.empty(); }
  // Appends other's lines (a warning this report has said already is not said again).
  void Append(const TModelReadReport& other);
  // Adds `message` to Warnings unless it is there already (in constant time).
  void WarnOnce(std::string_view message);

 private:
  std::unordered_set<std::string> FSaid;  // Warnings' lines
};

// Where a name written in a model file leads: an absolute name as it stands,
// a relative one below the options' folder (as it stands when the folder is
// empty, so that the current directory resolves it).
std::filesystem::path ResolveModelPath(const TModelReadOptions& options, const std::filesystem::path& name);

}  // namespace quillo
