#include "base/whole_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "base/exceptions.h"

namespace quillo {

namespace {

// The process's file-creation mask, read without changing it (umask() would
// set it, for every thread, while it is read).
mode_t CreationMask() {
  std::ifstream status("/proc/self/status");
  std::string key;
  while (status >> key) {
    if (key == "Umask:") {
      std::string value;
      status >> value;
      return static_cast<mode_t>(std::strtoul(value.c_str(), nullptr, 8));
    }
    status.ignore(4096, '\n');
  }
  return 022;
}

[[noreturn]] void Refuse(const std::filesystem::path& file, int error) {
  throw Exception(file.string() + ": " + std::strerror(error));
}

}  // namespace

TWholeFile::TWholeFile(std::filesystem::path file) : FFile(std::move(file)) {
  std::string pattern = FFile.string() + ".part-XXXXXX";
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  FDescriptor = ::mkostemp(name.data(), O_CLOEXEC);
  if (FDescriptor < 0) Refuse(FFile, errno);
  FTemporary = name.data();
  FStream.open(FTemporary, std::ios::binary | std::ios::out | std::ios::trunc);
  if (!FStream.is_open()) {
    const int error = errno;
    ::close(FDescriptor);
    ::unlink(FTemporary.c_str());
    Refuse(FFile, error);
  }
}

TWholeFile::~TWholeFile() {
  if (FStream.is_open()) FStream.close();
  if (FDescriptor >= 0) ::close(FDescriptor);
  if (!FDone) ::unlink(FTemporary.c_str());
}

void TWholeFile::Commit(bool replace) {
  FStream.flush();
  const bool written = static_cast<bool>(FStream);
  FStream.close();
  if (!written || FStream.fail()) Refuse(FFile, errno != 0 ? errno : EIO);
  struct stat old {};
  const mode_t mode = ::stat(FFile.c_str(), &old) == 0 ? (old.st_mode & 07777) : (0666 & ~CreationMask());
  if (::fchmod(FDescriptor, mode) != 0 || ::fsync(FDescriptor) != 0) Refuse(FFile, errno);
  if (replace) {
    if (::rename(FTemporary.c_str(), FFile.c_str()) != 0) Refuse(FFile, errno);
  } else {
    // A hard link is made only where no file is: an existing one is kept.
    if (::link(FTemporary.c_str(), FFile.c_str()) != 0) {
      const int error = errno;
      if (error == EEXIST) throw Exception(FFile.string() + ": exists");
      Refuse(FFile, error);
    }
    ::unlink(FTemporary.c_str());
  }
  FDone = true;
}

void WriteWholeFile(const std::filesystem::path& file, const std::function<void(std::ostream&)>& write) {
  TWholeFile out(file);
  write(out.Stream());
  out.Commit();
}

}  // namespace quillo
