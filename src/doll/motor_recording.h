// Recordings of motor messages: text lines "SECONDS MOTOR POSITION", the
// seconds since the recording began (a decimal number), then a motor message
// as the text datagrams have it. What `dollmotor --replay` sends.
#pragma once

#include <istream>
#include <ostream>
#include <string>
#include <vector>

#include "doll/motor_link.h"

namespace quillo {

struct TTimedMotorMessage {
  double Seconds = 0;  // since the recording began; finite, not negative
  TMotorMessage Message;
};

// Reads every line of a recording; blank lines (and CR before a line's end)
// are passed over. Raises Exception "NAME:LINE: expected \"SECONDS MOTOR
// POSITION\", got '<the line's start>'" at the first line of another form
// (bytes that are not printable are shown as \xHH), and "NAME: holds no motor
// messages" when there is none. `name` only labels the errors.
std::vector<TTimedMotorMessage> ReadMotorRecording(std::istream& in, const std::string& name);

// Writes one line "SECONDS MOTOR POSITION\n" (seconds to the millisecond) to `out`.
void WriteRecordingLine(std::ostream& out, double seconds, const TMotorMessage& message);

}  // namespace quillo
