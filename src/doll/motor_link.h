// Motor messages: a motor number and a position turn one joint of the doll's
// skeleton or move the whole model along one axis.
//
// Motors 0..21 are meaningful; positions are 0..255 with 127 the centre, but
// any 32-bit position is applied as the formulas stand (without overflow).
#pragma once

#include <array>
#include <cstdint>
#include <exception>
#include <functional>
#include <span>
#include <vector>

namespace quillo {

class TGLBaseMesh;
class TSkeleton;

// One motor report as the link receives it. The motor number is kept as its
// unsigned 32-bit pattern (a text "-1" is motor 4294967295, which no motor
// has); the position is applied as it stands.
struct TMotorMessage {
  std::uint32_t Motor = 0;
  std::int32_t Position = 0;
};

enum TJointAction : std::uint8_t { jaNone, jaSetJointAngle, jaSetModelPosition };

// How a slot's value follows from the motor position p and its angle f.
enum TJointValue : std::uint8_t {
  jvAngle,             // f
  jvDoubleAngle,       // 2 f
  jvAnglePlusHalfPi,   // f + pi/2
  jvNegatedAngle,      // -f
  jvMinusHalfPiMinus,  // -pi/2 - f
  jvPosition,          // 2 p - 254
};

struct TJointSlot {
  TJointAction Action;
  std::int32_t BoneNumber;  // jaSetJointAngle only: a bone of the doll's skeleton
  int Component;            // 0 x, 1 y, 2 z: rotation component or position axis
  TJointValue Value;
};

inline constexpr int MotorCount = 22;

// Motor number to joint slot.
extern const std::array<int, MotorCount> MotorSlotMap;
// Joint slot to action.
extern const std::array<TJointSlot, MotorCount> JointSlotTable;

// (p - 127) / 128 * pi/2 in extended precision, rounded to float (radians).
float MotorAngle(std::int32_t position);
// The value a slot writes for a position (radians, or model units for jvPosition).
float JointSlotValue(TJointValue value, std::int32_t position);

// Sets coordinate `axis` (0 x, 1 y, 2 z) of the model's position to
// 2 (p - 127); the other two keep their values.
void SetModelPosition(TGLBaseMesh& model, int axis, std::int32_t position);

// The joint motors (in order) that `skeleton` cannot follow: no bone has the
// motor's bone number, or the active frame (or frame 0, when none is active
// yet) has no entry for it. Their messages would each raise an error.
std::vector<std::uint32_t> MotorsWithoutJoint(const TSkeleton& skeleton);

// Handles messages in order, each as WMMotor would, but poses the skeleton
// once at the end (when some message turned a joint). An error is given to
// `report` (and handling goes on with the next message): a bone missing from
// the active frame per message, a failing pose once. `report` is called from
// inside the handler that caught the error, so it may rethrow it.
void WMMotorBatch(TGLBaseMesh& model, std::span<const TMotorMessage> messages,
                  const std::function<void(const std::exception&)>& report);

// Handles one motor message on the doll's model: joints of its skeleton's
// active frame, or its position. Unknown motors and motor 4 change nothing.
// A batch of one whose errors are raised.
void WMMotor(TGLBaseMesh& model, const TMotorMessage& message);

}  // namespace quillo
