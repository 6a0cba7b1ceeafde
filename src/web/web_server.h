// The web view's server: HTTP for the page, its scripts and the model (.glb),
// and a WebSocket that streams the pose (pose_stream.h) and takes motor
// messages back. Boost.Beast over Boost.Asio; everything runs on the
// io_context it is given (one thread), so no locks.
//
// Served (GET or HEAD only):
//   /, /index.html, /page.js      the page (built into the program)
//   /three/...                    three.js and the two add-ons the page uses
//   /model.glb                    the model as our glTF writer wrote it
//   /stats.json                   clients, refusals, latency (p50, p99)
//   /ws                           the WebSocket: see the README for its messages
//
// Hostile input: a request whose header is above 8 KiB, with a body, or that
// does not parse gets 400 and the connection is closed; other methods 405,
// other paths 404. At most MaxConnections connections at once (the next are
// closed at once) and MaxClients WebSockets (the next get 503). A WebSocket
// whose Origin is not this server's gets 403. A WebSocket message above
// MaxMessage bytes, or not one of the messages the README lists, closes that
// socket (1009 or 1003); a motor message from a client without control is
// answered with an error and applied to nothing. Connections quiet for Idle
// are closed (WebSockets are pinged first; a connection's first request has
// 5 seconds at most). Everything refused is counted in
// Stats; no client waits on another.
#pragma once

#include <boost/asio/io_context.hpp>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "doll/motor_link.h"
#include "web/pose_stream.h"

namespace quillo {

struct TWebServerOptions {
  std::string Address = "127.0.0.1";
  unsigned short Port = 5180;
  // Needed (as ?token=...) to move motors; empty: every client may.
  std::string Token;
  std::size_t MaxClients = 16;
  std::size_t MaxConnections = 64;
  std::size_t MaxMessage = 4096;
  std::chrono::seconds Idle{30};
  double MaxRate = 60;  // pose messages a second per client
};

// What is served, fixed at start.
struct TWebContent {
  std::string ModelGlb;
  // The model's bones and the motor panel's rows, as the "hello" message
  // gives them: {"bones":[NAME,...],"motors":[{"motor":M,"label":L},...]}
  std::string Figure;
};

struct TWebStats {
  std::uint64_t Requests = 0, BadRequests = 0, NotFound = 0, WrongMethod = 0;
  std::uint64_t Connections = 0, ConnectionsRefused = 0;
  std::uint64_t Clients = 0, ClientsRefused = 0, OriginRefused = 0;
  std::uint64_t BadMessages = 0, MotorMessages = 0, ControlRefused = 0;
  std::size_t OpenConnections = 0;
};

class TWebServer {
 public:
  // `onMotor` is called (on the io_context's thread) for each motor message
  // a client with control sends.
  TWebServer(boost::asio::io_context& io, TWebServerOptions options, TWebContent content,
             std::function<void(const TMotorMessage&)> onMotor);
  ~TWebServer();
  TWebServer(const TWebServer&) = delete;
  TWebServer& operator=(const TWebServer&) = delete;

  // Binds and starts accepting. Raises Exception "ADDR:PORT: reason" when it
  // cannot listen there.
  void Start();
  // The port it listens on (the options' or, for port 0, the one given).
  unsigned short Port() const;
  // Stops accepting and closes every connection.
  void Stop();

  // The newest pose, for every client (on the io_context's thread).
  void Publish(std::shared_ptr<const TPoseFrame> frame);
  const TWebStats& Stats() const;
  const TPoseStream& Stream() const;
  // /stats.json's text.
  std::string StatsJson() const;

  class TImpl;

 private:
  std::shared_ptr<TImpl> FImpl;
};

// A token of 32 hexadecimal digits from the system's random source.
std::string NewWebToken();

}  // namespace quillo
