// The text rules of the SMD format: lines, fields and numbers.
#pragma once

#include <cstdint>
#include <deque>
#include <istream>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace quillo {

// Raises EListError "List index out of bounds (i)".
[[noreturn]] void RaiseIndex(int i);

// The whole text of a stream from its current position, held once and cut
// into lines: CR, LF and CR LF end a line (LF CR is two breaks); a NUL byte
// ends the text; a break at the very end adds no empty line.
class TTextLines {
 public:
  explicit TTextLines(std::istream& stream);
  explicit TTextLines(std::string text);

  int Count() const { return static_cast<int>(FLines.size()); }
  // Line i; EListError "List index out of bounds (i)" when there is none.
  std::string_view Line(int i) const {
    if (static_cast<unsigned>(i) >= FLines.size()) RaiseIndex(i);
    return FLines[static_cast<std::size_t>(i)];
  }

 private:
  void Split();

  std::unique_ptr<char[]> FOwned;  // the text when it had to be copied, not zero-filled first
  const char* FText = nullptr;     // the text: FOwned, or a memory stream's bytes read in place
  std::size_t FSize = 0;
  std::vector<std::string_view> FLines;  // views into FText
};

// Cuts a line into fields. Bytes 1 to 32 are blanks. A field that begins with
// a double quote runs to the next one ("" inside stands for one quote);
// any other field runs to the next blank or comma. After a field, blanks and
// then one comma with the blanks after it are skipped; a comma at the end of
// the line adds an empty last field. The fields are valid until the next Split.
class TFieldSplitter {
 public:
  // Raises Exception for a quoted field without its closing quote.
  void Split(std::string_view line);
  int Count() const { return static_cast<int>(FFields.size()); }
  // Field i; EListError "List index out of bounds (i)" when there is none.
  std::string_view Field(int i) const {
    if (static_cast<unsigned>(i) >= FFields.size()) RaiseIndex(i);
    return FFields[static_cast<std::size_t>(i)];
  }

 private:
  std::vector<std::string_view> FFields;
  // Texts of fields that held doubled quotes; reused from line to line.
  std::deque<std::string> FUnquoted;
  std::size_t FUnquotedUsed = 0;
};

// Decimal integer with an optional sign, in the 32-bit range; otherwise
// EConvertError "'<text>' is not a valid integer value".
std::int32_t StrToInt(std::string_view text);

// The SMD real scan: digits with one "." or "," separator, a leading sign,
// leading spaces while the value is still 0, trailing spaces cut, and an
// exponent after "E" or "e". The value is v * 10^(e - f) computed as
// exp((e - f) ln 10) in extended precision; a leading "-" negates (so "-0"
// is negative zero). False when the text is not such a number.
bool TryParseFloat(std::string_view text, long double& value);
// The value of TryParseFloat, or `fallback` when it fails.
long double ParseFloatOr(std::string_view text, long double fallback);
// ParseFloatOr (text, 0) stored as a 32-bit float, as the reader keeps reals.
float ParseFloatField(std::string_view text);

// The reader's quick path through a line: reads one plain field at p, a
// decimal [+-]digits[.digits] of at most 19 digits that ends at a blank (bytes
// 1 to 32) or at the end, and moves p past it and the blanks after it. False
// (p unchanged) for anything else, which the field rule and the full scan
// then handle; when true, the value is the one ParseFloatField gives.
bool QuickDecimalField(const char*& p, const char* end, float& value);
// The same for an integer field: [+-]digits in the 32-bit range.
bool QuickIntegerField(const char*& p, const char* end, std::int32_t& value);
// A vertex line in the usual 9-field form, read in one pass: bone, position,
// normal and texture coordinates. False for any other line, which then goes
// through the field rule (with the very same results for lines this accepts).
bool QuickVertexLine(std::string_view line, std::int32_t& bone, float (&values)[8]);

}  // namespace quillo
