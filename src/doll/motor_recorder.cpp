#include "doll/motor_recorder.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "base/exceptions.h"
#include "doll/motor_recording.h"

namespace quillo {

TMotorRecorder::TMotorRecorder(const std::string& file, bool overwrite) : FFile(file) {
  if (overwrite) {
    FReplacing = std::make_unique<TWholeFile>(file);
    return;
  }
  // Created here or refused, never a file that appeared meanwhile.
  const int descriptor = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (descriptor < 0) {
    const int error = errno;
    if (error == EEXIST) throw Exception(file + ": exists (--record-overwrite replaces it)");
    throw Exception(file + ": " + std::strerror(error));
  }
  ::close(descriptor);
  FNew.open(file, std::ios::binary | std::ios::out | std::ios::trunc);
  if (!FNew.is_open()) throw Exception(file + ": " + std::strerror(errno));
}

TMotorRecorder::~TMotorRecorder() {
  if (FReplacing && !FFinished) {
    FReplacing->Stream().flush();
    FReplacing->Keep();
  }
}

std::ostream& TMotorRecorder::Out() { return FReplacing ? FReplacing->Stream() : FNew; }

std::string TMotorRecorder::Temporary() const { return FReplacing ? FReplacing->Temporary().string() : ""; }

void TMotorRecorder::Append(const TMotorMessage& message, TClock::time_point at) {
  if (!FStart) FStart = at;
  const double seconds = std::max(0.0, std::chrono::duration<double>(at - *FStart).count());
  WriteRecordingLine(Out(), seconds, message);
}

void TMotorRecorder::Flush() {
  std::ostream& out = Out();
  out.flush();
  if (!out) {
    const int error = errno != 0 ? errno : EIO;
    out.clear();
    throw Exception(FFile + ": " + std::strerror(error));
  }
}

void TMotorRecorder::Finish() {
  if (FFinished) return;
  Flush();
  FFinished = true;
  if (FReplacing) {
    FReplacing->Commit();
  } else {
    FNew.close();
    if (FNew.fail()) throw Exception(FFile + ": " + std::strerror(errno != 0 ? errno : EIO));
  }
}

}  // namespace quillo
