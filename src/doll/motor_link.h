// Motor messages: a motor number and a position turn one joint of a model's
// skeleton or move the whole model along one axis, as a motor map says.
//
// Motors 0..21 are meaningful; positions are 0..255 with 127 the centre, but
// any 32-bit position is applied as the formulas stand (without overflow).
#pragma once

#include <array>
#include <cstdint>
#include <exception>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "doll/joint_state.h"
#include "doll/motor_map.h"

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

// Motors the doll has (0..MotorCount-1); a motor map may name others.
inline constexpr int MotorCount = 22;

// (p - 127) / 128 * pi/2 in extended precision, rounded to float (radians):
// the doll's joint angle, as its map's default step gives it.
float MotorAngle(std::int32_t position);

// Sets coordinate `axis` (0 x, 1 y, 2 z) of the model's position to `value`;
// the other two keep their values.
void SetModelPosition(TGLBaseMesh& model, int axis, float value);

// The joint motors of `map` (in the map's order) that `skeleton` cannot
// follow: no bone has the motor's bone number, or the active frame (or frame
// 0, when none is active yet) has no entry for it. Their messages would each
// raise an error.
std::vector<std::uint32_t> MotorsWithoutJoint(const TSkeleton& skeleton, const TMotorMap& map = DollMotorMap());
// What a program says at start about those motors: "the model has no joint
// for motors 0, 3: their messages will be reported as errors" (motor for
// one); "" when every joint motor has its joint.
std::string MotorsWithoutJointNote(const TSkeleton& skeleton, const TMotorMap& map);

// What posing said besides errors: a robot joint held at its limits (a servo
// cannot go there), once per joint for as long as the notes are kept (one
// model's life, say).
class TJointLimitNotes {
 public:
  // Notes that joint `index` was held back; false when it was noted before.
  bool Note(std::int32_t index, std::string line);
  // The lines noted since the last Take.
  std::vector<std::string> Take();
  void Clear();

 private:
  std::vector<bool> FSaid;  // by joint index
  std::vector<std::string> FLines;
};

// Handles messages in order through `map` (bound to the model, see
// BindMotorMap), each as WMMotor would, but poses the skeleton once at the
// end (when some message turned a joint). An error is given to `report` (and
// handling goes on with the next message): a bone missing from the active
// frame per message, a failing pose once. `report` is called from inside the
// handler that caught the error, so it may rethrow it.
// A robot joint's position beyond its limits is held at the limit and
// noted in `notes` (when given).
void WMMotorBatch(TGLBaseMesh& model, const TMotorMap& map, std::span<const TMotorMessage> messages,
                  const std::function<void(const std::exception&)>& report, TJointLimitNotes* notes = nullptr);
// The same through the doll's map.
void WMMotorBatch(TGLBaseMesh& model, std::span<const TMotorMessage> messages,
                  const std::function<void(const std::exception&)>& report);

// Sets joints of the model's joint table by name (doll/joint_state.h), each
// value in its joint's unit, held at its limits and noted once in `notes`
// as motor positions are; then poses once. A name the table lacks is given
// to `report` as Exception "joint \"x\" is not in the model (it has a, b,
// ...)" and handling goes on.
void WMJointBatch(TGLBaseMesh& model, std::span<const TJointValue> values,
                  const std::function<void(const std::exception&)>& report, TJointLimitNotes* notes = nullptr);

// Handles one motor message on the model through `map` (default: the doll's):
// a joint of its skeleton's active frame, or its position. Motors the map
// does not list (on the doll: motor 4, and 22 on) change nothing. A batch of
// one whose errors are raised.
void WMMotor(TGLBaseMesh& model, const TMotorMessage& message, const TMotorMap& map = DollMotorMap(),
             TJointLimitNotes* notes = nullptr);

}  // namespace quillo
