// The text rules of the SMD format: lines, fields and numbers.
#pragma once

#include <cstdint>
#include <cstring>
#include <deque>
#include <istream>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/stream_bytes.h"
#include "base/vector_types.h"

namespace quillo {

// Raises EListError "List index out of bounds (i)".
[[noreturn]] void RaiseIndex(int i);

// The whole text of a stream from its current position, held once
// (base/stream_bytes.h). A NUL byte ends the text.
class TStreamText {
 public:
  explicit TStreamText(std::istream& stream);

  std::string_view Text() const { return FBytes.Bytes().substr(0, FSize); }

 private:
  void CutAtNul();

  TStreamBytes FBytes;
  std::size_t FSize;  // up to the first NUL
};

// Walks the lines of a text one after another, as views into it: CR, LF and
// CR LF end a line (LF CR is two breaks); a break at the very end adds no
// empty line. The text must outlive the cursor; copies walk on their own.
class TLineCursor {
 public:
  explicit TLineCursor(std::string_view text)
      : FText(text.data()), FStart(text.data()), FEnd(text.data() + text.size()) {}

  // True past the last line.
  bool AtEnd() const { return FStart == FEnd; }
  // The current line; EListError "List index out of bounds (n)" past the last.
  std::string_view Line() {
    if (FStop == nullptr) FindStop();
    return {FStart, static_cast<std::size_t>(FStop - FStart)};
  }
  // When the current line is `text` (which holds no line break), compared in
  // place, moves to the next line and gives true; false otherwise and past
  // the last line.
  bool NextIfLine(std::string_view text) {
    if (FStart == FEnd || static_cast<std::size_t>(FEnd - FStart) < text.size() ||
        std::memcmp(FStart, text.data(), text.size()) != 0)
      return false;
    const char* after = FStart + text.size();
    if (after != FEnd && *after != '\r' && *after != '\n') return false;
    NextAfter(after);
    return true;
  }
  // The current line's number, 1-based (one past the last line at the end).
  int LineNumber() const { return FIndex + 1; }
  // Moves to the next line (also past the last one, which Line then reports).
  void Next() {
    if (FStop == nullptr) FindStop();
    NextAfter(FStop);
  }
  // Moves to the next line when the caller walked the current one itself:
  // `stop` is where the line ends, at its break or at the end of the text.
  void NextAfter(const char* stop) {
    if (stop == FEnd) {
      FStart = FEnd;
    } else {
      FStart = stop + 1 + (*stop == '\r' && stop + 1 != FEnd && stop[1] == '\n');  // CR LF is one break
    }
    FStop = nullptr;
    ++FIndex;
  }
  // The current line's first byte, the text's first byte and its end, for
  // readers that walk a line themselves.
  const char* Start() const { return FStart; }
  const char* TextBegin() const { return FText; }
  const char* TextEnd() const { return FEnd; }

 private:
  void FindStop();

  const char* FText;
  const char* FStart;
  const char* FEnd;
  const char* FStop = nullptr;  // the current line's end once found
  int FIndex = 0;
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
// Fields first, first + 1 and first + 2 as ParseFloatField reads them;
// EListError when the line has fewer fields.
TAffineVector ParseVectorFields(const TFieldSplitter& fields, int first);

// How the reader takes a line's fields: exactly as the format's own rules
// (a real field that is no number reads as 0, a missing field is an
// EListError), or checked, as the compatible reading does (each is an error
// that says what is wrong).
enum class TFieldCheck { Exact, Checked };

// A real field as ParseFloatField reads it, or, when checked, EConvertError
// "'<text>' is not a valid number" for a field TryParseFloat refuses or whose
// value is no finite 32-bit float ("nan", "1e999").
float ParseFloatField(std::string_view text, TFieldCheck check);
TAffineVector ParseVectorFields(const TFieldSplitter& fields, int first, TFieldCheck check);
// When checked and the line has fewer than `count` fields, Exception
// "a <what> needs <count> fields, found <n>"; nothing otherwise.
void RequireFields(const TFieldSplitter& fields, int count, const char* what, TFieldCheck check);

}  // namespace quillo
