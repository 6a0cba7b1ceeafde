#include "base/exceptions.h"

#include <cstdarg>
#include <cstdio>

namespace quillo {

std::string Format(const char* fmt, ...) {
  va_list args;
  va_start(args, fmt);
  va_list again;
  va_copy(again, args);
  const int size = std::vsnprintf(nullptr, 0, fmt, args);
  va_end(args);
  std::string text;
  if (size > 0) {
    text.resize(static_cast<std::size_t>(size));
    std::vsnprintf(text.data(), text.size() + 1, fmt, again);
  }
  va_end(again);
  return text;
}

EListError EListError::IndexOutOfBounds(long long index) {
  return EListError(Format("List index out of bounds (%lld)", index));
}

void RaiseAssertion(const char* unit, int line) {
  throw EAssertionFailed(Format("%s (%s, line %d)", "Assertion failure", unit, line));
}

}  // namespace quillo
