// The web view of a live figure: the web server (web/web_server.h) on a
// thread of its own, serving the figure as it was at start and every pose
// published after. Motor messages pages send are kept until the owner takes
// them (Take), on its own thread: `arrived` tells it, from the server's.
#pragma once

#include <boost/asio/io_context.hpp>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "doll/motor_link.h"
#include "live/web_view_options.h"
#include "web/pose_source.h"
#include "web/web_server.h"

namespace quillo {

class TGLBaseMesh;
class TMotorMap;

class TWebView {
 public:
  // Serves `model` (written as .glb now, hence not const) where `options` say; off loopback,
  // control needs the token Token() says. `arrived` is called on the
  // server's thread when pages sent motor messages. `model` and `map` must
  // outlive the view. Raises Exception when the address is not one
  // (CheckListen's message) or cannot be listened on ("OPTION ADDR:PORT:
  // reason").
  TWebView(const TWebViewOptions& options, TGLBaseMesh& model, const TMotorMap& map, std::function<void()> arrived);
  ~TWebView();  // Stop
  TWebView(const TWebView&) = delete;
  TWebView& operator=(const TWebView&) = delete;

  // Where pages open it (this machine's addresses when it listens on all).
  std::vector<std::string> Urls() const;
  const std::string& Token() const { return FServerOptions.Token; }
  // The model's pose now, for every page; `moved` the messages that made it,
  // `arrival` when the newest of them was read (none: an animation's frame).
  void Publish(const TGLBaseMesh& model, std::span<const TMotorMessage> moved,
               std::optional<TWebClock::time_point> arrival);
  // The messages pages sent since the last call.
  std::vector<TMotorMessage> Take();
  // Closes every page and stops the server's thread; then StatsJson tells
  // what the server saw.
  void Stop();
  std::string StatsJson() const;

 private:
  TWebServerOptions FServerOptions;
  TPoseSource FPoses;
  std::function<void()> FArrived;
  boost::asio::io_context FIo;
  std::unique_ptr<TWebServer> FServer;
  std::mutex FLock;
  std::vector<TMotorMessage> FFromPages;
  std::jthread FThread;
};

}  // namespace quillo
