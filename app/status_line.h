// The motor panel's status line, made once a second: where the viewer
// listens, motor messages a second (from the link and from the panel's
// sliders alike), the last message and where it came from, and how many
// datagrams were ignored. A pure class: the window tells it what happened.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "doll/motor_link.h"

namespace quillo {

class TStatusLine {
 public:
  // Where the link listens ("UDP port 5121 (loopback)"), or why it does not.
  void SetListening(std::string where) { FListening = std::move(where); }
  // Messages that arrived over the link, in order.
  void LinkMessages(std::span<const TMotorMessage> messages);
  // A message a slider (or "Centre") applied.
  void PanelMessage(const TMotorMessage& message);
  // Joint values that arrived (a joint-state datagram) or were typed, the
  // last as shown ("elbow = -12.5°").
  void JointMessages(std::size_t count, std::string lastShown, bool fromPanel);
  // The link's count of datagrams ignored so far.
  void SetIgnored(long long ignored) { FIgnored = ignored; }

  // The text for the second that ends now (three lines); the message count
  // starts again.
  std::string Second();

 private:
  std::string FListening = "Not listening";
  long long FMessages = 0;
  std::optional<TMotorMessage> FLast;
  std::string FLastJoint;  // shown, when the last was a joint's
  bool FLastFromPanel = false;
  long long FIgnored = 0;
};

}  // namespace quillo
