// The web view inside the viewer (quillo --web): the server of dollweb on a
// thread of its own, showing what the window shows. The window publishes a
// pose after every change (on its own thread); motor messages from pages are
// handed back to it through Fl::awake, to be applied as the link's are.
#pragma once

#include <boost/asio/io_context.hpp>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "doll/motor_link.h"
#include "web/pose_source.h"
#include "web/web_server.h"

namespace quillo {

class TGLBaseMesh;
class TMotorMap;

class TWebView {
 public:
  // Serves `model` (written as .glb now) on ADDR:PORT (a bare PORT: on
  // 127.0.0.1); off loopback, control needs the token Token() says.
  // `arrived` is called on the window's thread when pages sent motor
  // messages (Take them). Raises Exception when it cannot listen.
  TWebView(const std::string& listen, TGLBaseMesh& model, const TMotorMap& map, std::function<void()> arrived);
  ~TWebView();
  TWebView(const TWebView&) = delete;
  TWebView& operator=(const TWebView&) = delete;

  // Where pages open it (this machine's addresses when it listens on all).
  std::vector<std::string> Urls() const;
  const std::string& Token() const { return FOptions.Token; }
  // The model's pose now, for every page; `moved` the messages that made it.
  void Publish(const TGLBaseMesh& model, std::span<const TMotorMessage> moved,
               std::optional<TWebClock::time_point> arrival);
  // The messages pages sent since the last call.
  std::vector<TMotorMessage> Take();

 private:
  static void Awake(void* view);
  TWebServerOptions FOptions;
  TPoseSource FPoses;
  std::function<void()> FArrived;
  boost::asio::io_context FIo;
  std::unique_ptr<TWebServer> FServer;
  std::mutex FLock;
  std::vector<TMotorMessage> FFromPages;
  std::jthread FThread;
};

}  // namespace quillo
