// The floor of drawing the doll, for the render benchmarks: the same posed
// triangles with the same pictures, from vertex arrays made once (distinct
// corners, indexed), one call per face group, drawn where the actor is. A
// frame of this costs what any way of drawing the doll must.
#pragma once

#include <cstdint>
#include <vector>

#include "model/actor.h"
#include "model/material_library.h"
#include "platform/scene_objects.h"

namespace quillo::bench {

class TBareDoll : public TGLDrawnObject {
 public:
  // From the actor's first mesh object as it is posed now.
  TBareDoll(TGLActor& actor, TGLMaterialLibrary& library);
  void Render(TRenderContextInfo& rci) override;

 private:
  struct TGroup {
    TGLLibMaterial* Material;
    std::vector<std::uint32_t> Indices;
  };
  TGLActor& FActor;
  std::vector<TAffineVector> FPositions, FNormals;
  std::vector<TTexPoint> FTexCoords;
  std::vector<TGroup> FGroups;
};

}  // namespace quillo::bench
