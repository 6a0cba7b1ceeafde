// The zip archive check run before Assimp reads a zipped COLLADA file.
#include <gtest/gtest.h>
#include <zlib.h>

#include <fstream>
#include <sstream>
#include <string>

#include "base/exceptions.h"
#include "formats/zip_check.h"

namespace quillo {
namespace {

void Put(std::string& out, std::uint32_t value, int size) {
  for (int k = 0; k < size; ++k) out.push_back(static_cast<char>(value >> (8 * k)));
}

// An archive of one entry `name` holding `text`, deflated (method 8) or
// stored (0); `edit` may change the pieces before they are joined.
struct TZip {
  std::string Name = "model.dae", Text = "<COLLADA>a figure, a figure, a figure</COLLADA>";
  std::uint32_t Method = 8, Flags = 0;
  std::int64_t CrcChange = 0, SizeChange = 0;

  std::string Bytes() const {
    std::string data = Text;
    if (Method == 8) {
      z_stream stream{};
      deflateInit2(&stream, 9, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
      std::string packed(deflateBound(&stream, Text.size()), '\0');
      stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(Text.data()));
      stream.avail_in = static_cast<uInt>(Text.size());
      stream.next_out = reinterpret_cast<Bytef*>(packed.data());
      stream.avail_out = static_cast<uInt>(packed.size());
      deflate(&stream, Z_FINISH);
      packed.resize(stream.total_out);
      deflateEnd(&stream);
      data = packed;
    }
    const auto crc = static_cast<std::uint32_t>(
        crc32(0, reinterpret_cast<const Bytef*>(Text.data()), static_cast<uInt>(Text.size())) + CrcChange);
    const auto size = static_cast<std::uint32_t>(static_cast<std::int64_t>(Text.size()) + SizeChange);
    std::string out;
    const auto header = [&](std::uint32_t signature, bool central) {
      Put(out, signature, 4);
      if (central) Put(out, 20, 2);
      Put(out, 20, 2), Put(out, Flags, 2), Put(out, Method, 2), Put(out, 0, 4);
      Put(out, crc, 4), Put(out, static_cast<std::uint32_t>(data.size()), 4), Put(out, size, 4);
      Put(out, static_cast<std::uint32_t>(Name.size()), 2), Put(out, 0, 2);
      if (central) Put(out, 0, 2), Put(out, 0, 2), Put(out, 0, 2), Put(out, 0, 4), Put(out, 0, 4);
      out += Name;
    };
    header(0x04034b50, false);
    out += data;
    const auto directory = static_cast<std::uint32_t>(out.size());
    header(0x02014b50, true);
    const auto directorySize = static_cast<std::uint32_t>(out.size()) - directory;
    Put(out, 0x06054b50, 4), Put(out, 0, 2), Put(out, 0, 2), Put(out, 1, 2), Put(out, 1, 2);
    Put(out, directorySize, 4), Put(out, directory, 4), Put(out, 0, 2);
    return out;
  }
};

std::string Refusal(const std::string& bytes, std::uint64_t maxBytes = 1 << 20) {
  try {
    CheckZipArchive(bytes, maxBytes);
  } catch (const Exception& error) {
    return error.what();
  }
  return "";
}

TEST(ZipCheck, ArchivesThatUnpackAsTheySayPass) {
  for (const std::uint32_t method : {0u, 8u}) {
    TZip zip;
    zip.Method = method;
    EXPECT_EQ(Refusal(zip.Bytes()), "") << method;
  }
  std::ifstream duck("/usr/share/assimp/models/Collada/duck.zae", std::ios::binary);
  std::ostringstream bytes;
  bytes << duck.rdbuf();
  EXPECT_EQ(Refusal(bytes.str(), 64 << 20), "");
}

TEST(ZipCheck, ArchivesThatDoNotAreRefusedNamingTheEntry) {
  struct Case {
    const char* What;
    TZip Zip;
    std::string Cut;  // bytes dropped from the end, as a count in text
    std::uint64_t MaxBytes;
    const char* Message;
  };
  TZip wrongCrc, longer, shorter, bzip, encrypted, bomb;
  wrongCrc.CrcChange = 1;
  longer.SizeChange = -3;
  shorter.SizeChange = 5;
  bzip.Method = 12;
  encrypted.Flags = 1;
  bomb.Text = std::string(100000, 'a');
  const Case cases[] = {
      {"a wrong CRC", wrongCrc, "0", 1 << 20, "ZIP: entry 0 (model.dae): its CRC-32 does not match"},
      {"more than it says", longer, "0", 1 << 20, "unpacks to more than the 44 bytes it says"},
      {"less than it says", shorter, "0", 1 << 20, "unpacks to 47 bytes, not 52"},
      {"bzip2", bzip, "0", 1 << 20, "compression method 12 is not read"},
      {"encrypted", encrypted, "0", 1 << 20, "encrypted"},
      {"a bomb", bomb, "0", 65536, "ZIP: it unpacks to more than 65536 bytes"},
      {"cut short", TZip{}, "30", 1 << 20, "no end of central directory record"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    std::string bytes = c.Zip.Bytes();
    bytes.resize(bytes.size() - std::stoul(c.Cut));
    EXPECT_NE(Refusal(bytes, c.MaxBytes).find(c.Message), std::string::npos) << Refusal(bytes, c.MaxBytes);
  }
  // Damaged deflated data.
  std::string damaged = TZip{}.Bytes();
  damaged[30 + 9 + 2] = static_cast<char>(0xFF);
  damaged[30 + 9 + 3] = static_cast<char>(0xFF);
  EXPECT_NE(Refusal(damaged), "");
}

}  // namespace
}  // namespace quillo
