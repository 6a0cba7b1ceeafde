// What the web view of a live program is told: where it listens, how many
// pages it takes, which names pages may use. A light header: the server's
// own (web_view.h) is heavy.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace quillo {

struct TWebViewOptions {
  std::string Listen = "127.0.0.1:5180";  // PORT (on 127.0.0.1), ADDR:PORT or [IPV6]:PORT
  std::string Option = "--listen";        // the option that gave Listen, to name in errors
  std::size_t MaxClients = 16;
  std::vector<std::string> HostNames;  // names pages may use besides addresses (web_server.h)
};

}  // namespace quillo
