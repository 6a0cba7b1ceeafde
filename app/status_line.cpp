#include "app/status_line.h"

namespace quillo {

void TStatusLine::LinkMessages(std::span<const TMotorMessage> messages) {
  if (messages.empty()) return;
  FMessages += static_cast<long long>(messages.size());
  FLast = messages.back();
  FLastFromPanel = false;
}

void TStatusLine::PanelMessage(const TMotorMessage& message) {
  ++FMessages;
  FLast = message;
  FLastFromPanel = true;
}

std::string TStatusLine::Second() {
  std::string text = FListening + "\n" + std::to_string(FMessages) + " messages/s";
  if (FLast)
    text += ", last: motor " + std::to_string(FLast->Motor) + " = " + std::to_string(FLast->Position) +
            (FLastFromPanel ? " (panel)" : " (link)");
  text += "\n" + std::to_string(FIgnored) + " datagrams ignored";
  FMessages = 0;
  return text;
}

}  // namespace quillo
