/*
 * Counts messages between two calls of Second, which reports the count with the last message and
 * its source.
 */
#include "app/status_line.h"

namespace quillo {

void TStatusLine::LinkMessages(std::span<const TMotorMessage> messages) {
  if (messages.empty()) return;
  FMessages += static_cast<long long>(messages.size());
  FLast = messages.back();
  // Either FLast or FLastJoint describes the last message, so setting one clears the other.
  FLastJoint.clear();
  FLastFromPanel = false;
}

void TStatusLine::JointMessages(std::size_t count, std::string lastShown, bool fromPanel) {
  if (count == 0) return;
  FMessages += static_cast<long long>(count);
  // Second looks at FLast first; left set, it would hide the joint.
  FLast.reset();
  FLastJoint = std::move(lastShown);
  FLastFromPanel = fromPanel;
}

void TStatusLine::PanelMessage(const TMotorMessage& message) {
  ++FMessages;
  FLast = message;
  FLastJoint.clear();
  FLastFromPanel = true;
}

std::string TStatusLine::Second() {
  std::string text = FListening + "\n" + std::to_string(FMessages) + " messages/s";
  if (FLast)
    text += ", last: motor " + std::to_string(FLast->Motor) + " = " + std::to_string(FLast->Position) +
            (FLastFromPanel ? " (panel)" : " (link)");
  else if (!FLastJoint.empty())
    text += ", last: " + FLastJoint + (FLastFromPanel ? " (panel)" : " (link)");
  text += "\n" + std::to_string(FIgnored) + " datagrams ignored";
  // Only the count restarts: a quiet second still names the last message.
  FMessages = 0;
  return text;
}

}  // namespace quillo
