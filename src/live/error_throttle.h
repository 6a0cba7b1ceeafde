// Which reports of an error reach the user: an error that repeats many times
// a second (every frame, every motor message) is said once, then counted, and
// raises no alert after alert.
#pragma once

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace quillo {

class TErrorThrottle {
 public:
  using TClock = std::chrono::steady_clock;
  // How long after its alert was dismissed the same message raises none.
  static constexpr std::chrono::seconds AlertQuiet{5};

  // An error with this message happened at `now`. Returns the line to print
  // now: the message itself when it is new (or was quiet for a second since
  // it was last said), "<message> (repeated N times)" when it repeated N more
  // times and its last line is a second old; nothing otherwise, and the
  // repeat is counted.
  std::optional<std::string> Report(const std::string& message, TClock::time_point now);
  // The counted repeats whose last line is a second old, as lines; call about
  // once a second, so that a storm that ended is still counted.
  std::vector<std::string> Flush(TClock::time_point now);

  // Whether an alert for this message may be raised now: none is up, and
  // this message's alert was not dismissed within AlertQuiet.
  bool MayAlert(const std::string& message, TClock::time_point now) const;
  void AlertRaised() { FAlertUp = true; }
  void AlertDismissed(const std::string& message, TClock::time_point now);

 private:
  struct TEntry {
    TClock::time_point LastLine;
    long long Repeats = 0;  // since LastLine
  };
  static std::string RepeatedLine(const std::string& message, long long repeats);

  std::map<std::string, TEntry> FEntries;  // bounded: entries quiet for a minute go
  bool FAlertUp = false;
  std::string FDismissed;
  TClock::time_point FDismissedAt;
};

}  // namespace quillo
