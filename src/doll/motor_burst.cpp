#include "doll/motor_burst.h"

namespace quillo {

TMotorBurst::TMotorBurst(TClock::duration quiet, TClock::duration longest) : FQuiet(quiet), FLongest(longest) {}

TMotorBurst::TClock::time_point TMotorBurst::Read(TClock::time_point now) {
  if (!FFirst) FFirst = now;
  return now - *FFirst >= FLongest ? now : now + FQuiet;
}

void TMotorBurst::Clear() {
  Batch.clear();
  FFirst.reset();
}

}  // namespace quillo
