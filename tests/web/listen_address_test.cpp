// Where the web view listens, as quillo --web and dollweb read it, and the
// addresses a page is opened at.
#include "web/listen_address.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace quillo {
namespace {

TEST(ListenAddress, TheFormsItTakes) {
  struct TCase {
    const char* Text;
    bool Read;
    const char* Address;
    unsigned short Port;
  };
  const TCase cases[] = {
      {"5180", true, "127.0.0.1", 5180},       {"0.0.0.0:80", true, "0.0.0.0", 80},
      {"localhost:0", true, "127.0.0.1", 0},   {"[::1]:65535", true, "::1", 65535},
      {"65536", false, "", 0},                 {"127.0.0.1:", false, "", 0},
      {":5180", false, "", 0},                 {"127.0.0.1:51a0", false, "", 0},
      {"", false, "", 0},                      {"127.0.0.1:-1", false, "", 0},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Text);
    const std::optional<TListenAddress> listen = ParseListen(c.Text);
    ASSERT_EQ(listen.has_value(), c.Read);
    if (!listen) continue;
    EXPECT_EQ(listen->Address, c.Address);
    EXPECT_EQ(listen->Port, c.Port);
  }
}

TEST(ListenAddress, OnlyTheTwoLoopbackAddressesAreThisMachineAlone) {
  EXPECT_TRUE(IsLocalOnly("127.0.0.1"));
  EXPECT_TRUE(IsLocalOnly("::1"));
  EXPECT_FALSE(IsLocalOnly("127.0.0.2"));
  EXPECT_FALSE(IsLocalOnly("0.0.0.0"));
  EXPECT_FALSE(IsLocalOnly("localhost"));  // a name: read as 127.0.0.1 before it gets here
}

// On every address: the machine's own, loopback last, never a placeholder.
TEST(ListenAddress, AWildcardIsOpenedAtTheMachinesAddresses) {
  const std::vector<std::string> urls = PageUrls("0.0.0.0", 5180);
  ASSERT_FALSE(urls.empty());
  for (const std::string& url : urls) {
    EXPECT_TRUE(url.starts_with("http://")) << url;
    EXPECT_TRUE(url.ends_with(":5180/")) << url;
    EXPECT_EQ(url.find("0.0.0.0"), std::string::npos) << url;
  }
  EXPECT_EQ(urls.back(), "http://127.0.0.1:5180/");
  // The IPv6 wildcard takes IPv4 too: the interfaces were read (loopback's
  // 127.0.0.1 among them), not a fallback of ::1 alone.
  const std::vector<std::string> any = PageUrls("::", 80);
  EXPECT_NE(std::find(any.begin(), any.end(), "http://127.0.0.1:80/"), any.end());
  EXPECT_EQ(PageUrls("::1", 80), std::vector<std::string>{"http://[::1]:80/"});
  EXPECT_EQ(PageUrls("127.0.0.2", 81), std::vector<std::string>{"http://127.0.0.2:81/"});
}

}  // namespace
}  // namespace quillo
