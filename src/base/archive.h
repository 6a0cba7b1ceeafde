// Binary archive writer and reader used by persistent objects.
//
// Layout (little-endian, as on every platform this builds for):
//   integer  4 bytes, two's complement
//   float    4 bytes, IEEE single
//   boolean  1 byte, 0 or 1
//   string   integer byte count, then the bytes
//   raw      the bytes as they are
// The writer and reader hold a reference to the stream; they own nothing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <istream>
#include <ostream>
#include <string>

#include "base/vector_types.h"

namespace quillo {

class TArchiveWriter {
 public:
  explicit TArchiveWriter(std::ostream& stream) : FStream(stream) {}

  void WriteInteger(std::int32_t value);
  void WriteCardinal(std::uint32_t value);
  void WriteFloat(float value);
  void WriteBoolean(bool value);
  void WriteByte(std::uint8_t value);
  void WriteString(const std::string& value);
  void WriteMatrix(const TMatrix& value);
  void WriteRaw(const void* data, std::size_t size);

 private:
  std::ostream& FStream;
};

// Every Read* raises EReadError when the stream ends first.
class TArchiveReader {
 public:
  explicit TArchiveReader(std::istream& stream);

  std::int32_t ReadInteger();
  std::uint32_t ReadCardinal();
  float ReadFloat();
  bool ReadBoolean();
  std::uint8_t ReadByte();
  std::string ReadString();
  TMatrix ReadMatrix();
  void ReadRaw(void* data, std::size_t size);

  // Raises EReadError when fewer than `size` bytes are left (checked against
  // the stream's size when it can tell it), so that a broken count never makes
  // a reader allocate for data that is not there.
  void RequireAvailable(std::size_t size);

 private:
  std::istream& FStream;
  std::streamoff FEnd = -1;  // stream size when seekable, else -1
};

}  // namespace quillo
