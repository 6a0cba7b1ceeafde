// Writes a recording of motor messages as they are applied: lines "SECONDS
// MOTOR POSITION" (seconds since the first message, three decimals: the
// first line is at 0.000, so a replay starts at once), the form
// ReadMotorRecording reads and `dollmotor --replay` sends.
//
// A new file is written where it is named, out every second (Flush), so that
// a crash loses at most the last second. A recording that replaces a file is
// written beside it ("FILE.part-XXXXXX") and takes the file's place only when
// it is finished: until then, and after a crash, the old recording is whole.
#pragma once

#include <chrono>
#include <fstream>
#include <memory>
#include <optional>
#include <string>

#include "base/whole_file.h"
#include "doll/motor_link.h"

namespace quillo {

class TMotorRecorder {
 public:
  using TClock = std::chrono::steady_clock;

  // Creates `file`. An existing file is kept unless `overwrite`: Exception
  // "FILE: exists (--record-overwrite replaces it)"; one that cannot be
  // created raises "FILE: <reason>".
  TMotorRecorder(const std::string& file, bool overwrite);
  // Flushes; a replacing recording that was not finished stays in its
  // temporary file (named by Temporary()), the old file untouched.
  ~TMotorRecorder();
  TMotorRecorder(const TMotorRecorder&) = delete;
  TMotorRecorder& operator=(const TMotorRecorder&) = delete;

  // Appends a line for the message applied at `at` (buffered); the first
  // message's time is the recording's start.
  void Append(const TMotorMessage& message, TClock::time_point at);
  // Writes the buffered lines to the file; raises Exception "FILE: <reason>"
  // when the system refuses them. The owner calls it at least once a second,
  // so that a crash loses at most the last second.
  void Flush();
  // Writes everything out and, for a recording that replaces a file, puts
  // it in that file's place. Raises Exception "FILE: <reason>". Nothing may
  // be appended after it.
  void Finish();
  const std::string& File() const { return FFile; }
  // Where a replacing recording is written until it is finished; empty for
  // a new file.
  std::string Temporary() const;

 private:
  std::ostream& Out();
  std::string FFile;
  std::ofstream FNew;                      // a new file, written in place
  std::unique_ptr<TWholeFile> FReplacing;  // or one that replaces a file
  bool FFinished = false;
  std::optional<TClock::time_point> FStart;
};

}  // namespace quillo
