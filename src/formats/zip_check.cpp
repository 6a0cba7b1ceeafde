/*
 * Walks a zip archive from its end: the end record gives the central directory, each directory
 * record gives a local header, and the data behind that header is unpacked and compared with the
 * recorded size and CRC-32. CheckZipArchive drives the walk and Unpacked does one entry, dropping
 * the bytes once they are counted and summed. Positions are checked before they are read, since
 * Read has no bounds check of its own. The first mismatch raises Exception through Refuse.
 */
#include "formats/zip_check.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "base/exceptions.h"

namespace quillo {

namespace {

constexpr std::uint32_t kEndSignature = 0x06054b50, kCentralSignature = 0x02014b50, kLocalSignature = 0x04034b50;
constexpr std::size_t kEndSize = 22, kCentralSize = 46, kLocalSize = 30;

// Little-endian, so the highest byte is folded in first: 50 4B 05 06 reads as 0x06054b50. The
// caller makes sure that `size` bytes lie at `at`.
std::uint32_t Read(std::string_view bytes, std::size_t at, int size) {
  std::uint32_t value = 0;
  for (int k = size; k-- > 0;) value = value << 8 | static_cast<unsigned char>(bytes[at + static_cast<std::size_t>(k)]);
  return value;
}

[[noreturn]] void Refuse(const std::string& why) { throw Exception("ZIP: " + why); }

// A raw deflate stream, ended whatever happens.
class TInflater {
 public:
  TInflater() {
    // Negative window bits mean raw deflate with no zlib header or checksum, as zip entries hold
    // it.
    if (inflateInit2(&FStream, -MAX_WBITS) != Z_OK) Refuse("zlib cannot start");
  }
  ~TInflater() { inflateEnd(&FStream); }
  TInflater(const TInflater&) = delete;
  TInflater& operator=(const TInflater&) = delete;
  z_stream& Stream() { return FStream; }

 private:
  // Zeroed, so that zlib uses its own allocators.
  z_stream FStream{};
};

// Unpacks one entry's data and returns its CRC-32; refuses data that does
// not end where the directory says it does.
std::uint32_t Unpacked(std::string_view data, std::uint32_t method, std::uint64_t size, const std::string& entry) {
  if (method == 0) {
    if (data.size() != size) Refuse(entry + ": stored, but its sizes differ");
    return static_cast<std::uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(data.data()), static_cast<uInt>(data.size())));
  }
  TInflater inflater;
  z_stream& stream = inflater.Stream();
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  stream.avail_in = static_cast<uInt>(data.size());
  std::vector<Bytef> buffer(64 * 1024);
  uLong crc = crc32(0, nullptr, 0);
  std::uint64_t total = 0;
  for (;;) {
    stream.next_out = buffer.data();
    stream.avail_out = static_cast<uInt>(buffer.size());
    const int result = inflate(&stream, Z_NO_FLUSH);
    const std::size_t made = buffer.size() - stream.avail_out;
    total += made;
    // Checked in each round, so an entry that says 10 bytes is given up after at most one 64 KiB
    // buffer.
    if (total > size) Refuse(entry + ": unpacks to more than the " + std::to_string(size) + " bytes it says");
    crc = crc32(crc, buffer.data(), static_cast<uInt>(made));
    if (result == Z_STREAM_END) break;
    // Input used up with nothing made and no end mark is a stream cut short.
    if (result != Z_OK || (made == 0 && stream.avail_in == 0))
      Refuse(entry + ": its deflated data is damaged");
  }
  if (total != size) Refuse(entry + ": unpacks to " + std::to_string(total) + " bytes, not " + std::to_string(size));
  return static_cast<std::uint32_t>(crc);
}

}  // namespace

void CheckZipArchive(std::string_view bytes, std::uint64_t maxBytes) {
  if (bytes.size() < kEndSize) Refuse("too short for an archive");
  // The end record: the last signature within the comment's reach.
  std::size_t end = std::string_view::npos;
  // A comment has at most 65535 bytes, so in a 100000-byte archive the search stops at 34443.
  const std::size_t lowest = bytes.size() > kEndSize + 65535 ? bytes.size() - kEndSize - 65535 : 0;
  // Starts one too high because the test lowers `at` first; in a 22-byte archive just 0 is tried.
  for (std::size_t at = bytes.size() - kEndSize + 1; at-- > lowest;)
    if (Read(bytes, at, 4) == kEndSignature) {
      end = at;
      break;
    }
  if (end == std::string_view::npos) Refuse("no end of central directory record");
  const std::uint32_t entries = Read(bytes, end + 10, 2), directorySize = Read(bytes, end + 12, 4),
                      directory = Read(bytes, end + 16, 4);
  if (entries == 0xFFFF || directory == 0xFFFFFFFF) Refuse("Zip64 archives are not read");
  // The first test keeps `end - directory` from wrapping below zero.
  if (directory > end || directorySize > end - directory) Refuse("the central directory lies outside the archive");
  std::uint64_t unpacked = 0;
  std::size_t at = directory;
  for (std::uint32_t e = 0; e < entries; ++e) {
    const std::string entry = "entry " + std::to_string(e);
    if (at + kCentralSize > end || Read(bytes, at, 4) != kCentralSignature) Refuse(entry + ": its directory record is damaged");
    const std::uint32_t flags = Read(bytes, at + 8, 2), method = Read(bytes, at + 10, 2), crc = Read(bytes, at + 16, 4),
                        packed = Read(bytes, at + 20, 4), size = Read(bytes, at + 24, 4),
                        nameLength = Read(bytes, at + 28, 2), extraLength = Read(bytes, at + 30, 2),
                        commentLength = Read(bytes, at + 32, 2), local = Read(bytes, at + 42, 4);
    const std::size_t next = at + kCentralSize + nameLength + extraLength + commentLength;
    if (next > end) Refuse(entry + ": its directory record is damaged");
    const std::string name = entry + " (" + std::string(bytes.substr(at + kCentralSize, std::min<std::size_t>(nameLength, 80))) + ")";
    if ((flags & 1) != 0) Refuse(name + ": encrypted");
    if (method != 0 && method != 8) Refuse(name + ": compression method " + std::to_string(method) + " is not read");
    if (packed == 0xFFFFFFFF || size == 0xFFFFFFFF || local == 0xFFFFFFFF) Refuse(name + ": Zip64 entries are not read");
    // Declared sizes are summed before unpacking: with a limit of 1000, entries of 600 and 500 are
    // refused at the second, when just the first has been unpacked.
    unpacked += size;
    if (unpacked > maxBytes) Refuse("it unpacks to more than " + std::to_string(maxBytes) + " bytes");
    if (local > directory || kLocalSize > directory - local || Read(bytes, local, 4) != kLocalSignature)
      Refuse(name + ": its local header is damaged");
    // The local header has its own name and extra lengths, which may differ from the directory's;
    // a header at 0 with a 9-byte name and no extra puts the data at 39.
    const std::size_t data = local + kLocalSize + Read(bytes, local + 26, 2) + Read(bytes, local + 28, 2);
    if (data > directory || packed > directory - data) Refuse(name + ": its data lies outside the archive");
    if (Unpacked(bytes.substr(data, packed), method, size, name) != crc) Refuse(name + ": its CRC-32 does not match");
    at = next;
  }
}

}  // namespace quillo
