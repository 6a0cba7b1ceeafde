// The scene object that holds a model: its mesh objects, its skeleton and the
// material library its face groups take their materials from.
#pragma once

#include <cstdint>
#include <istream>
#include <ostream>
#include <string>
#include <vector>

#include "model/material_library.h"
#include "model/mesh_object_list.h"
#include "model/model_reading.h"
#include "model/skeleton.h"
#include "scene/world_object.h"

namespace quillo {

enum TMeshNormalsOrientation : std::uint8_t { mnoDefault = 0, mnoInvert = 1 };

// TGLBaseMesh.AutoCentering bits.
enum TMeshAutoCentering : std::uint8_t { macCenterX = 1, macCenterY = 2, macCenterZ = 4, macUseBarycenter = 8 };

class TVectorFile;

class TGLBaseMesh : public TGLWorldObject, public TGLMaterialLibraryUser {
 public:
  TGLBaseMesh();
  ~TGLBaseMesh() override;

  // Owned; MeshObjects outlives Skeleton, which poses it.
  TMeshObjectList MeshObjects{this};
  TSkeleton Skeleton{this};

  // Plain settings. The reading setting of the entry points without
  // options: a texture that cannot be loaded is skipped instead of failing.
  bool TolerateMissingTextures = false;
  bool OverlaySkeleton = false;
  // A second pose's bones, drawn over the mesh in red (the servos' pose
  // where they cannot follow a motion): lines from a parent's origin to its
  // bone's, in model space. Empty: none. Changing it changes the picture.
  std::vector<std::pair<TAffineVector, TAffineVector>> GhostBones;
  std::uint8_t AutoCentering = 0;  // TMeshAutoCentering bits, applied after a replacing load

  TMeshNormalsOrientation NormalsOrientation() const { return FNormalsOrientation; }
  void SetNormalsOrientation(TMeshNormalsOrientation value);
  // Libraries are not owned; the mesh forgets one that is destroyed.
  TGLMaterialLibrary* MaterialLibrary() const { return FMaterialLibrary; }
  void SetMaterialLibrary(TGLMaterialLibrary* library);
  TGLMaterialLibrary* LightmapLibrary() const { return FLightmapLibrary; }
  void SetLightmapLibrary(TGLMaterialLibrary* library);
  bool UseMeshMaterials() const { return FUseMeshMaterials; }
  void SetUseMeshMaterials(bool value);
  bool MaterialsBound() const { return FMaterialsBound; }

  // Copies settings, skeleton, mesh objects and transform from another base mesh.
  virtual void CopyFrom(const TGLBaseMesh& source);
  void LibraryDestroyed(TGLMaterialLibrary& library) override;
  virtual void ReleaseGLHandles();
  // Geometry changed: drops the half extents and the material binding,
  // refreshes the mesh objects and marks the display list for rebuilding.
  virtual void NotifyStructureChange();
  virtual void AfterModelLoad();

  // Model files, the format chosen by the file name's extension; each does
  // nothing for an empty name. Loading replaces the model (mesh objects and
  // skeleton are cleared first, then the reader runs, then CenterMesh and
  // AfterModelLoad); adding reads into the present model. A missing file
  // raises before anything is cleared; an unknown extension raises
  // EInvalidVectorFile (after clearing, for a load); a reader's error passes
  // on with what it built kept. The scene's notifications are held back
  // while a reader runs and always resumed.
  //
  // The forms with options read as they say and return what the reader
  // passed over. The forms without read exactly, names in the file resolved
  // from the current directory, with TolerateMissingTextures; what they pass
  // over is not kept.
  virtual TModelReadReport LoadModelStream(const std::string& fileName, std::istream& stream,
                                           const TModelReadOptions& options);
  TModelReadReport AddModelStream(const std::string& fileName, std::istream& stream, const TModelReadOptions& options);
  TModelReadReport LoadModelFile(const std::string& fileName, const TModelReadOptions& options);
  TModelReadReport AddModelFile(const std::string& fileName, const TModelReadOptions& options);
  void LoadModelFile(const std::string& fileName) { LoadModelFile(fileName, EntryPointOptions()); }
  void LoadModelStream(const std::string& fileName, std::istream& stream) {
    LoadModelStream(fileName, stream, EntryPointOptions());
  }
  void AddModelFile(const std::string& fileName) { AddModelFile(fileName, EntryPointOptions()); }
  void AddModelStream(const std::string& fileName, std::istream& stream) {
    AddModelStream(fileName, stream, EntryPointOptions());
  }
  virtual void SaveModelFile(const std::string& fileName);
  virtual void SaveModelStream(const std::string& fileName, std::ostream& stream);
  virtual void HandOverReaderSettings(TVectorFile& reader);
  // The options of the entry points without: exact, from the current
  // directory, TolerateMissingTextures.
  TModelReadOptions EntryPointOptions() const;

  // Binds every face group to MaterialLibrary by name.
  void BindMaterials();
  void UnbindMaterials();

  // Per axis the largest distance from the local origin (cached until the
  // next structure change); w is 0. An empty mesh gives 1e30.
  TVector4f HalfExtents();
  // Bounds of all mesh objects, starting from +inf and -inf.
  void ComputeBounds(TAffineVector& min, TAffineVector& max) const;
  // The mean of all vertices, or the zero vector.
  TAffineVector ComputeCentroid() const;
  // Moves the vertices as AutoCentering asks.
  virtual void CenterMesh();
  // The nearest triangle hit by the ray (scene space; start is a point, vector
  // a direction). Outputs, when given, are written only on a hit.
  bool RayCast(const TVector4f& rayStart, const TVector4f& rayVector, TVector4f* intersectPoint,
               TVector4f* intersectNormal) const;

 protected:
  bool FUseMeshMaterials = true;

 private:
  // Finds the format, makes the reader and runs it with notifications held back.
  void ReadModel(const std::string& fileName, std::istream& stream, const TModelReadOptions& options,
                 TModelReadReport& report);

  TMeshNormalsOrientation FNormalsOrientation = mnoDefault;
  TGLMaterialLibrary* FMaterialLibrary = nullptr;
  TGLMaterialLibrary* FLightmapLibrary = nullptr;
  TVector4f FHalfExtentsCache{-1, 0, 0, 0};
  bool FMaterialsBound = false;
};

// A base mesh for static models.
class TGLFreeForm : public TGLBaseMesh {
 public:
  TGLFreeForm() { FUseMeshMaterials = true; }
};

}  // namespace quillo
