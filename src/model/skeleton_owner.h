// What a skeleton needs of the mesh scene object that owns it.
#pragma once

#include "base/vector_types.h"

namespace quillo {

class TMeshObjectList;

// Implemented by the base mesh that owns a skeleton. The skeleton poses the
// owner's mesh objects and places its colliders in the owner's scene space.
class TSkeletonOwner {
 public:
  virtual ~TSkeletonOwner() = default;

  // The mesh objects the skeleton poses (possibly empty).
  virtual TMeshObjectList& MeshObjects() = 0;
  // The owner's transform from its local space to scene space.
  virtual TMatrix AbsoluteMatrix() const = 0;
};

}  // namespace quillo
