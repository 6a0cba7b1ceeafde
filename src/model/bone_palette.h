// The bones' absolute matrices of one pose, by bone number: what posing hands
// to the mesh objects, so that none of them looks bones up per vertex.
#pragma once

#include <cstdint>
#include <vector>

#include "base/vector_types.h"

namespace quillo {

class TBonePalette {
 public:
  // Empties the palette to `count` entries (bone numbers 0..count-1), none of
  // them present. Allocates only when count grew beyond what it held before.
  void Reset(std::int32_t count);
  // Entry `number` becomes present with this matrix (copied). `number` must
  // lie in 0..Count()-1 (asserted).
  void Set(std::int32_t number, const TMatrix& matrix);

  // One past the highest bone number the palette can hold.
  std::int32_t Count() const { return static_cast<std::int32_t>(FMatrices.size()); }
  // True when a bone has this number; false for any number outside 0..Count()-1.
  bool Has(std::int32_t number) const {
    return number >= 0 && number < Count() && FPresent[static_cast<std::size_t>(number)] != 0;
  }
  // The matrix of bone `number`, unchecked: callers check Has once for every
  // number they will ask for, then index freely.
  const TMatrix& operator[](std::int32_t number) const { return FMatrices[static_cast<std::size_t>(number)]; }

 private:
  std::vector<TMatrix> FMatrices;
  std::vector<std::uint8_t> FPresent;
};

}  // namespace quillo
