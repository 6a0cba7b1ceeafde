#include "app/status_line.h"

#include <gtest/gtest.h>

namespace quillo {
namespace {

// Messages from the link and the panel count alike, and the last one says
// where it came from.
TEST(StatusLine, LinkAndPanelMessagesAlike) {
  TStatusLine status;
  status.SetListening("Listening on UDP port 5121 (loopback)");
  EXPECT_EQ(status.Second(), "Listening on UDP port 5121 (loopback)\n0 messages/s\n0 datagrams ignored");
  const TMotorMessage batch[] = {{6, 200}, {12, 255}};
  status.LinkMessages(batch);
  status.PanelMessage({3, 90});
  status.SetIgnored(4);
  EXPECT_EQ(status.Second(),
            "Listening on UDP port 5121 (loopback)\n3 messages/s, last: motor 3 = 90 (panel)\n4 datagrams ignored");
  status.LinkMessages(batch);
  EXPECT_EQ(status.Second(),
            "Listening on UDP port 5121 (loopback)\n2 messages/s, last: motor 12 = 255 (link)\n4 datagrams ignored");
  EXPECT_EQ(status.Second(),
            "Listening on UDP port 5121 (loopback)\n0 messages/s, last: motor 12 = 255 (link)\n4 datagrams ignored");
}

}  // namespace
}  // namespace quillo
