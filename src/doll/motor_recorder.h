// Writes a recording of motor messages as they are applied: lines "SECONDS
// MOTOR POSITION" (seconds since the recording began, three decimals), the
// form ReadMotorRecording reads and `dollmotor --replay` sends.
#pragma once

#include <chrono>
#include <cstdio>
#include <string>

#include "doll/motor_link.h"

namespace quillo {

class TMotorRecorder {
 public:
  using TClock = std::chrono::steady_clock;

  // Creates `file`. An existing file is kept unless `overwrite`: Exception
  // "FILE: exists (--record-overwrite replaces it)"; one that cannot be
  // created raises "FILE: <reason>". The recording's time starts at `start`.
  TMotorRecorder(const std::string& file, bool overwrite, TClock::time_point start);
  ~TMotorRecorder();  // flushes and closes
  TMotorRecorder(const TMotorRecorder&) = delete;
  TMotorRecorder& operator=(const TMotorRecorder&) = delete;

  // Appends a line for the message applied at `at` (buffered).
  void Append(const TMotorMessage& message, TClock::time_point at);
  // Writes the buffered lines to the file; raises Exception "FILE: <reason>"
  // when the system refuses them. The owner calls it at least once a second,
  // so that a crash loses at most the last second.
  void Flush();
  const std::string& File() const { return FFile; }

 private:
  std::string FFile;
  std::FILE* FOut = nullptr;
  TClock::time_point FStart;
};

}  // namespace quillo
