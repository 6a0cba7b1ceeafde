#include "doll/motor_recorder.h"

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "base/exceptions.h"

namespace quillo {

TMotorRecorder::TMotorRecorder(const std::string& file, bool overwrite, TClock::time_point start)
    : FFile(file), FStart(start) {
  // "x": created here or refused, never a file that appeared meanwhile.
  FOut = std::fopen(file.c_str(), overwrite ? "w" : "wx");
  if (FOut == nullptr) {
    const int error = errno;
    std::error_code ignored;
    if (!overwrite && std::filesystem::exists(file, ignored))
      throw Exception(file + ": exists (--record-overwrite replaces it)");
    throw Exception(file + ": " + std::strerror(error));
  }
}

TMotorRecorder::~TMotorRecorder() {
  if (FOut != nullptr) std::fclose(FOut);
}

void TMotorRecorder::Append(const TMotorMessage& message, TClock::time_point at) {
  const double seconds = std::max(0.0, std::chrono::duration<double>(at - FStart).count());
  std::fprintf(FOut, "%.3f %u %d\n", seconds, message.Motor, message.Position);
}

void TMotorRecorder::Flush() {
  if (std::fflush(FOut) != 0 || std::ferror(FOut) != 0) {
    const int error = errno;
    std::clearerr(FOut);
    throw Exception(FFile + ": " + std::strerror(error));
  }
}

}  // namespace quillo
