#include "base/application_file_io.h"

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "base/exceptions.h"

namespace quillo {

std::unique_ptr<std::fstream> OpenDataStream(const std::string& fileName, TFileStreamMode mode) {
  const bool create = mode == fmCreate;
  if (!create && !DataFileExists(fileName)) throw Exception("File not found: \"" + fileName + "\"");
  const std::ios::openmode openMode = std::ios::binary | (create ? (std::ios::out | std::ios::trunc) : std::ios::in);
  auto stream = std::make_unique<std::fstream>(fileName, openMode);
  if (!stream->is_open()) {
    const int error = errno;
    throw Exception("Cannot open file \"" + fileName + "\". " + std::strerror(error));
  }
  return stream;
}

bool DataFileExists(const std::string& fileName) {
  std::error_code error;
  return !fileName.empty() && std::filesystem::is_regular_file(fileName, error);
}

}  // namespace quillo
