// The demonstration motion `dollmotor --demo` sends: arms swing, elbows and
// knees bend, legs step, the head nods and turns, the body sways.
#pragma once

#include <cstdint>

namespace quillo {

// True for the servos the doll has mounted mirrored to their partner on the
// other side: the same position turns them the other way (the elbows 0/8,
// the hips 7/15 and 6/14, the knees 5/13 differ so), so that a bend a
// person's joint makes is 127 + d on one side and 127 - d on the other.
bool MirroredServo(std::uint32_t motor);

// The position of `motor` at `seconds` into the motion (a four-second cycle);
// 127 for the motors it does not move (motor 4 and the position motors
// 16-18 among them). Each joint bends as a person's does, on both sides.
std::int32_t DemoPosition(std::uint32_t motor, double seconds);

}  // namespace quillo
