/*
 * Turns a page's JSON text into one of the typed messages by checking the shape first, then the
 * type name, then that type's fields. Each failed check returns TNotOurs at once, and extra fields
 * are ignored.
 */
#include "web/client_message.h"

#include <nlohmann/json.hpp>

namespace quillo {

TClientMessage ReadClientMessage(std::string_view text) {
  // With exceptions off, bad JSON yields a discarded value, which is not an object and so fails
  // the next test.
  const nlohmann::json message = nlohmann::json::parse(text, nullptr, false);
  if (!message.is_object()) return TNotOurs{};
  const auto type = message.find("type");
  if (type == message.end() || !type->is_string()) return TNotOurs{};
  const std::string& name = type->get_ref<const std::string&>();
  if (name == "motor") {
    const auto motor = message.find("motor"), position = message.find("position");
    // Numbers written with a fraction, such as 3.0, are not integers to the parser and are
    // refused.
    if (motor == message.end() || position == message.end() || !motor->is_number_integer() ||
        !position->is_number_integer())
      return TNotOurs{};
    // Unsigned values above INT64_MAX read as negative here and are refused.
    const std::int64_t m = motor->get<std::int64_t>(), p = position->get<std::int64_t>();
    if (motor->is_number_unsigned() && motor->get<std::uint64_t>() > 65535) return TNotOurs{};
    if (position->is_number_unsigned() && position->get<std::uint64_t>() > INT32_MAX) return TNotOurs{};
    if (m < 0 || m > 65535 || p < INT32_MIN || p > INT32_MAX) return TNotOurs{};
    // The range checks above make both casts lossless: motor 3 with position -40 arrives as
    // exactly those values.
    return TClientMotor{static_cast<std::uint32_t>(m), static_cast<std::int32_t>(p)};
  }
  if (name == "shown") {
    const auto seq = message.find("seq");
    // The parser stores non-negative integers as unsigned, so this one test refuses negative
    // numbers as well as fractions and strings.
    if (seq == message.end() || !seq->is_number_unsigned()) return TNotOurs{};
    return TClientShown{seq->get<std::uint64_t>()};
  }
  return TNotOurs{};
}

}  // namespace quillo
