// Where the web view listens, as its options say it, and where a page can
// be opened from then.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quillo {

struct TListenAddress {
  std::string Address = "127.0.0.1";  // an address literal; "localhost" reads as 127.0.0.1
  unsigned short Port = 0;
};

// "PORT" (on 127.0.0.1), "ADDR:PORT" or "[IPV6]:PORT", the port 0 to 65535;
// nothing when the text is none of these.
std::optional<TListenAddress> ParseListen(std::string_view text);

// "" for a text ParseListen takes, else the message for `option`:
// "--web takes PORT or ADDR:PORT (port 0 to 65535), not 'x'".
std::string CheckListen(const std::string& option, const std::string& text);

// Whether `address` is 127.0.0.1 or ::1, where only this machine can open
// the page (no token needed). Any other address, the rest of 127.0.0.0/8
// too, is treated as a network's: tests stand in for one with 127.0.0.2.
bool IsLocalOnly(const std::string& address);

// The addresses to open the page at ("http://ADDR:PORT/"): for a wildcard
// address (0.0.0.0, ::) this machine's own, as its interfaces have them
// (loopback last), else the one it listens on.
std::vector<std::string> PageUrls(const std::string& address, unsigned short port);

}  // namespace quillo
