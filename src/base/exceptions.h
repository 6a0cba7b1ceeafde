// Error types of the library. Every failure is an exception that carries the
// message the user is shown; none of them stops the program.
#pragma once

#include <stdexcept>
#include <string>

namespace quillo {

// printf-style formatting into a std::string (the C locale's number format is
// not involved: only %d, %u and %s are used with it for messages).
[[gnu::format(printf, 1, 2)]] std::string Format(const char* fmt, ...);

// Base of every error the library raises. A reader of text may note the
// line (1-based) it stopped on; the message itself stays as raised.
class Exception : public std::runtime_error {
 public:
  explicit Exception(const std::string& message) : std::runtime_error(message) {}
  int TextLine() const { return FTextLine; }
  void SetTextLine(int line) { FTextLine = line; }

 private:
  int FTextLine = 0;  // 0: not from a line of text
};

// Internal consistency check failed: "Assertion failure (unit, line N)".
class EAssertionFailed : public Exception {
 public:
  using Exception::Exception;
};

// Index outside a list: "List index out of bounds (%d)".
class EListError : public Exception {
 public:
  using Exception::Exception;
  static EListError IndexOutOfBounds(long long index);
};

// A text that is not a number, or an impossible assignment.
class EConvertError : public Exception {
 public:
  using Exception::Exception;
};

// An object is not of the class a cast needs: "Invalid class typecast".
class EInvalidCast : public Exception {
 public:
  using Exception::Exception;
};

// Archive reading or writing failed (versions, signatures, broken records).
class EFilerError : public Exception {
 public:
  using Exception::Exception;
};

// The stream ended before the archive did.
class EReadError : public EFilerError {
 public:
  using EFilerError::EFilerError;
};

// An operation that a class declares but does not implement was called.
class EAbstractError : public Exception {
 public:
  using Exception::Exception;
};

// Raises EAssertionFailed naming the source unit and line.
[[noreturn]] void RaiseAssertion(const char* unit, int line);

}  // namespace quillo

// A consistency check that failed unconditionally (an impossible case).
#define QUILLO_ASSERT_FAIL() ::quillo::RaiseAssertion(__FILE__, __LINE__)

// Consistency check that raises an error (never aborts) when `cond` is false.
#define QUILLO_ASSERT(cond)                                    \
  do {                                                         \
    if (!(cond)) ::quillo::RaiseAssertion(__FILE__, __LINE__); \
  } while (false)
