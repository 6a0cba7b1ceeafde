// Slots by motor number in constant time: the one table from a motor to
// where its data is kept (the motor map's entries, the panel's sliders).
// Every motor message looks one up, so a lookup allocates nothing and costs
// the same for any of the 2^32 motor numbers; the table grows to the largest
// motor given a slot (a motor map allows at most 65535).
#pragma once

#include <cstdint>
#include <vector>

namespace quillo {

class TMotorIndex {
 public:
  // The slot of `motor`, or -1 when it has none.
  std::int32_t Find(std::uint32_t motor) const {
    return motor < FSlots.size() ? FSlots[motor] : -1;
  }
  // Gives `motor` slot `slot` (0 or more); false, changing nothing, when it has one.
  bool Insert(std::uint32_t motor, std::int32_t slot) {
    if (Find(motor) >= 0) return false;
    if (motor >= FSlots.size()) FSlots.resize(std::size_t{motor} + 1, -1);
    FSlots[motor] = slot;
    return true;
  }
  void Clear() { FSlots.clear(); }

 private:
  std::vector<std::int32_t> FSlots;  // by motor number: its slot, or -1
};

}  // namespace quillo
