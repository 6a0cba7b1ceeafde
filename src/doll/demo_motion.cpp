#include "doll/demo_motion.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace quillo {

namespace {

// How far each joint is bent at `phase`, in position units, positive the way
// a person bends it (elbows and knees flex, hips swing the leg forward).
double Bend(std::uint32_t motor, double phase) {
  const double s = std::sin(phase);
  switch (motor) {
    case 1:
    case 9: return 40 * s;  // upper arms up and down
    case 0:
    case 8: return 25 * (1 + s);  // elbows
    case 2:
    case 10: return 20 * s;                // shoulders
    case 7: return 25 * s;                 // right leg forward and back,
    case 15: return -25 * s;               // the left one the other way: the legs step
    case 5: return 25 * std::max(0.0, s);  // each knee bends while its leg swings forward
    case 13: return 25 * std::max(0.0, -s);
    case 12: return 15 * std::sin(2 * phase);  // the head nods
    case 11: return 30 * std::sin(phase / 2);  // and turns
    case 3: return 8 * s;                      // upper body
    case 21: return 6 * s;                     // whole body sway
    default: return 0;
  }
}

}  // namespace

bool MirroredServo(std::uint32_t motor) { return motor == 8 || motor == 13 || motor == 15 || motor == 14; }

std::int32_t DemoPosition(std::uint32_t motor, double seconds) {
  const double phase = 2 * std::numbers::pi * seconds / 4.0;  // four seconds a cycle
  const double bend = Bend(motor, phase);
  return 127 + static_cast<std::int32_t>(std::lround(MirroredServo(motor) ? -bend : bend));
}

}  // namespace quillo
