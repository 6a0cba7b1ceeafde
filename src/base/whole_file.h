// Writing a file whole or not at all. The bytes go into a temporary file
// beside the target (same folder, so that the rename is atomic), which
// replaces the target only when everything was written and flushed to disk:
// a refusal half-way, a full disk or a crash leaves the file that was there
// as it was (and no temporary file, except after a crash).
#pragma once

#include <filesystem>
#include <fstream>
#include <functional>
#include <ostream>

namespace quillo {

class TWholeFile {
 public:
  // Creates the temporary file "NAME.part-XXXXXX" beside `file`. Raises
  // Exception "FILE: <reason>" when it cannot (no such folder, no right).
  explicit TWholeFile(std::filesystem::path file);
  // Without Commit (an exception on the way, say) the temporary file is
  // removed and `file` is untouched; after Keep it stays where it is.
  ~TWholeFile();
  TWholeFile(const TWholeFile&) = delete;
  TWholeFile& operator=(const TWholeFile&) = delete;

  std::ostream& Stream() { return FStream; }
  const std::filesystem::path& File() const { return FFile; }
  const std::filesystem::path& Temporary() const { return FTemporary; }

  // Flushes the stream, syncs it to disk and puts it in place of `file`,
  // with the permissions a new file gets (those of the file it replaces when
  // there is one). With `replace` false an existing `file` is kept and
  // Exception "FILE: exists" raised. Raises Exception "FILE: <reason>" when
  // the stream failed or the system refuses; the temporary file is gone then.
  void Commit(bool replace = true);
  // The temporary file is left as it is (what was written stays readable).
  void Keep() { FDone = true; }

 private:
  std::filesystem::path FFile, FTemporary;
  std::ofstream FStream;
  int FDescriptor = -1;
  bool FDone = false;
};

// Writes `file` whole through `write`, as TWholeFile does: an exception from
// `write` leaves the old file (and raises on).
void WriteWholeFile(const std::filesystem::path& file, const std::function<void(std::ostream&)>& write);

}  // namespace quillo
