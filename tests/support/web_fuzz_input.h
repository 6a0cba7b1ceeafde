// One input of the web fuzzer, for the fuzzer and for the test that replays
// its corpus: the routes of a server with a token and a small model, under
// a load the input's length picks (room, one slot left, full).
#pragma once

#include <string_view>
#include <variant>

#include "web/client_message.h"
#include "web/web_routes.h"
#include "web/web_server.h"

namespace quillo {

inline void FeedWebInput(std::string_view bytes) {
  static const TWebServerOptions options = [] {
    TWebServerOptions o;
    o.Address = "127.0.0.2";
    o.Token = "0123456789abcdef0123456789abcdef";
    o.MaxClients = 4;
    o.HostNames = {"doll.example"};
    return o;
  }();
  static const TWebRoutes routes(options, TWebContent{"glTF model bytes", R"({"bones":[],"motors":[]})"});
  static TWebStats stats;
  boost::beast::error_code error;
  if (const std::optional<TWebRequest> request = ReadWebRequest(bytes, error)) {
    const TWebLoad load{bytes.size() % 5, bytes.size() % 3, nullptr};
    const auto routed = routes.Route(*request, load, stats);
    if (const auto* answer = std::get_if<TWebAnswer>(&routed)) {
      // The body is the routes' own or the answer's: both readable.
      volatile char sink = 0;
      if (!answer->Body.empty()) sink = answer->Body.front() ^ answer->Body.back();
      (void)sink;
    }
  }
  (void)ReadClientMessage(bytes);
}

}  // namespace quillo
