/*
 * Holds matrices by bone number beside presence flags; Reset must size both before Set.
 */
#include "model/bone_palette.h"

#include <algorithm>

#include "base/exceptions.h"

namespace quillo {

void TBonePalette::Reset(std::int32_t count) {
  QUILLO_ASSERT(count >= 0);
  // Old matrices may stay here; only the cleared flags mark them absent.
  FMatrices.resize(static_cast<std::size_t>(count));
  FPresent.assign(static_cast<std::size_t>(count), 0);
}

void TBonePalette::Set(std::int32_t number, const TMatrix& matrix) {
  QUILLO_ASSERT(number >= 0 && number < Count());
  FMatrices[static_cast<std::size_t>(number)] = matrix;
  FPresent[static_cast<std::size_t>(number)] = 1;
}

}  // namespace quillo
