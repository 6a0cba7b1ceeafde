/*
 * Limits how often the same error text is printed and whether an alert may come up. Report and
 * Flush share one entry per message, with the time of its last line and the repeats since, so a
 * repeat is told by whichever is called first after a second; the alert state is kept apart from
 * both.
 */
#include "live/error_throttle.h"

namespace quillo {

namespace {

constexpr std::chrono::seconds kLineInterval{1};
constexpr std::chrono::seconds kForgetAfter{60};

}  // namespace

std::string TErrorThrottle::RepeatedLine(const std::string& message, long long repeats) {
  return message + " (repeated " + std::to_string(repeats) + (repeats == 1 ? " time)" : " times)");
}

std::optional<std::string> TErrorThrottle::Report(const std::string& message, TClock::time_point now) {
  const auto [at, isNew] = FEntries.try_emplace(message);
  TEntry& entry = at->second;
  if (isNew || (entry.Repeats == 0 && now - entry.LastLine >= kLineInterval)) {
    entry.LastLine = now;
    entry.Repeats = 0;
    return message;
  }
  // Errors at 0, 0.3, 0.6 and 1.1 s print the message at 0 and "(repeated 3 times)" at 1.1.
  ++entry.Repeats;
  if (now - entry.LastLine < kLineInterval) return std::nullopt;
  std::string line = RepeatedLine(message, entry.Repeats);
  entry.LastLine = now;
  entry.Repeats = 0;
  return line;
}

std::vector<std::string> TErrorThrottle::Flush(TClock::time_point now) {
  std::vector<std::string> lines;
  for (auto at = FEntries.begin(); at != FEntries.end();) {
    TEntry& entry = at->second;
    if (entry.Repeats > 0 && now - entry.LastLine >= kLineInterval) {
      lines.push_back(RepeatedLine(at->first, entry.Repeats));
      entry.LastLine = now;
      entry.Repeats = 0;
    }
    // An entry with repeats still to tell is kept, so no count is lost.
    if (entry.Repeats == 0 && now - entry.LastLine >= kForgetAfter)
      at = FEntries.erase(at);
    else
      ++at;
  }
  return lines;
}

bool TErrorThrottle::MayAlert(const std::string& message, TClock::time_point now) const {
  if (FAlertUp) return false;
  return !(message == FDismissed && now - FDismissedAt < AlertQuiet);
}

void TErrorThrottle::AlertDismissed(const std::string& message, TClock::time_point now) {
  FAlertUp = false;
  FDismissed = message;
  FDismissedAt = now;
}

}  // namespace quillo
