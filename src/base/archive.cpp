#include "base/archive.h"

#include <cstring>

#include "base/exceptions.h"

namespace quillo {

namespace {
constexpr const char* kReadError = "Stream read error";
}

void TArchiveWriter::WriteRaw(const void* data, std::size_t size) {
  FStream.write(static_cast<const char*>(data), static_cast<std::streamsize>(size));
  if (!FStream) throw EFilerError("Stream write error");
}

void TArchiveWriter::WriteInteger(std::int32_t value) { WriteRaw(&value, sizeof value); }
void TArchiveWriter::WriteCardinal(std::uint32_t value) { WriteRaw(&value, sizeof value); }
void TArchiveWriter::WriteFloat(float value) { WriteRaw(&value, sizeof value); }
void TArchiveWriter::WriteBoolean(bool value) { WriteByte(value ? 1 : 0); }
void TArchiveWriter::WriteByte(std::uint8_t value) { WriteRaw(&value, sizeof value); }
void TArchiveWriter::WriteMatrix(const TMatrix& value) { WriteRaw(&value, sizeof value); }

void TArchiveWriter::WriteString(const std::string& value) {
  WriteInteger(static_cast<std::int32_t>(value.size()));
  WriteRaw(value.data(), value.size());
}

TArchiveReader::TArchiveReader(std::istream& stream) : FStream(stream) {
  const std::streampos here = FStream.tellg();
  if (here == std::streampos(-1)) return;
  FStream.seekg(0, std::ios::end);
  const std::streampos end = FStream.tellg();
  FStream.seekg(here);
  if (end != std::streampos(-1) && FStream) FEnd = static_cast<std::streamoff>(end);
  FStream.clear();
}

void TArchiveReader::RequireAvailable(std::size_t size) {
  if (FEnd < 0) return;
  const std::streampos here = FStream.tellg();
  if (here == std::streampos(-1)) throw EReadError(kReadError);
  const std::streamoff left = FEnd - static_cast<std::streamoff>(here);
  if (left < 0 || static_cast<std::size_t>(left) < size) throw EReadError(kReadError);
}

void TArchiveReader::ReadRaw(void* data, std::size_t size) {
  if (size == 0) return;
  FStream.read(static_cast<char*>(data), static_cast<std::streamsize>(size));
  if (static_cast<std::size_t>(FStream.gcount()) != size) throw EReadError(kReadError);
}

std::int32_t TArchiveReader::ReadInteger() {
  std::int32_t v;
  ReadRaw(&v, sizeof v);
  return v;
}

std::uint32_t TArchiveReader::ReadCardinal() {
  std::uint32_t v;
  ReadRaw(&v, sizeof v);
  return v;
}

float TArchiveReader::ReadFloat() {
  float v;
  ReadRaw(&v, sizeof v);
  return v;
}

bool TArchiveReader::ReadBoolean() {
  const std::uint8_t b = ReadByte();
  if (b > 1) throw EFilerError("Invalid boolean in archive");
  return b == 1;
}

std::uint8_t TArchiveReader::ReadByte() {
  std::uint8_t v;
  ReadRaw(&v, sizeof v);
  return v;
}

std::string TArchiveReader::ReadString() {
  const std::int32_t size = ReadInteger();
  if (size < 0) throw EReadError(kReadError);
  RequireAvailable(static_cast<std::size_t>(size));
  std::string s(static_cast<std::size_t>(size), '\0');
  ReadRaw(s.data(), s.size());
  return s;
}

TMatrix TArchiveReader::ReadMatrix() {
  TMatrix m;
  ReadRaw(&m, sizeof m);
  return m;
}

}  // namespace quillo
