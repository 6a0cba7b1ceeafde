// The web view's server: HTTP for the page, its scripts and the model (.glb),
// and a WebSocket that streams the pose (pose_stream.h) and takes motor
// messages back. Boost.Beast over Boost.Asio; everything runs on the
// io_context it is given (one thread), so no locks. What each request is
// answered is web_routes.h's; what a page may send, client_message.h's.
//
// Served (GET or HEAD only):
//   /, /index.html, /page.js      the page (built into the program)
//   /three/...                    three.js and the two add-ons the page uses
//   /model/HASH.glb, /model.glb   the model as our glTF writer wrote it
//   /stats.json                   clients, refusals, latency (p50, p99),
//                                 made at most once a second
//   /ws                           the WebSocket: see the README for its messages
//
// Hostile input, and what bounds each client's share of the one thread:
// - A request whose header is above 8 KiB, with a body, or that does not
//   parse gets 400 and the connection is closed; a Host that is not this
//   server's 403; other methods 405, other paths 404.
// - A header folded onto the line before (obs-fold), two Host lines, a
//   Transfer-Encoding other than one "chunked" or a WebSocket key that is not
//   16 bytes in base64: 400.
// - At most MaxConnections HTTP connections at once, and
//   MaxConnectionsPerAddress connections (HTTP and WebSockets together)
//   from one address. When either is full, the HTTP connection that has made
//   the least progress (moved no byte for longest: a trickling or silent
//   header, an idle keep-alive, an answer its reader does not take) is closed
//   to make room for the newcomer; with none to close, the newcomer is.
//   Each request's header must arrive within HeaderTime of the connection's
//   opening or of the previous answer, so a connection that trickles bytes
//   holds a slot for that long at most. An answer is written as its reader
//   takes it: it is cut only when the reader takes nothing for WriteStall (a
//   slow link loads the page). A connection may send MaxRequests requests a
//   second: beyond that the next is read later. Accepting backs off while
//   the process is out of file descriptors.
// - At most MaxClients WebSockets (the next get 503); while a token is set
//   the last is kept for a page with it. When they are full, a page from an
//   address holding fewer than half of them makes room: the WebSocket of the
//   address holding the most that was quiet longest is closed (1013). A
//   WebSocket whose Origin is not this server's gets 403. Wrong tokens are
//   answered at once WrongTokens a second from one address; past that, each
//   waits twice as long as the one before (from 0.2 s, at most 30 s) until
//   the address has tried none for 10 s. A right token never waits.
// - "hello" is always a client's first message. A close frame with a code no
//   endpoint may send (5000 and above) drops the connection.
// - A WebSocket message above MaxMessage bytes, or not one of the messages
//   the README lists, closes that socket (1009 or 1003); its slot is free at
//   once, and a peer that does not answer the close is cut off after
//   CloseTime. A motor message from a client without control, or for a motor
//   the figure's map does not list, is answered with an error, counted and
//   applied to nothing. A client may send MaxClientMessages messages a
//   second: beyond that its socket is read later (the rest wait in TCP).
// - A "shown" report counts towards the latency only for a pose that client
//   was sent, once, and only for poses from after it connected.
// - Connections quiet for Idle are closed (WebSockets are pinged first).
// Every close path frees its slot; everything refused is counted in Stats;
// no client waits on another.
#pragma once

#include <boost/asio/io_context.hpp>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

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
  std::size_t MaxConnectionsPerAddress = 16;
  std::size_t MaxMessage = 4096;
  std::chrono::seconds Idle{30};
  std::chrono::milliseconds HeaderTime{5000};
  std::chrono::milliseconds CloseTime{2000};
  std::chrono::milliseconds WriteStall{10000};  // an answer's reader taking nothing this long: cut
  double WrongTokens = 5;                       // wrong tokens a second from one address, answered at once
  double MaxRate = 60;               // pose messages a second per client
  double MaxClientMessages = 200;    // messages a second a client may send
  double MaxRequests = 50;           // HTTP requests a second one connection may send
  // Names the server answers to besides address literals, "localhost" and,
  // off loopback, this machine's name (as when it is reached by another).
  std::vector<std::string> HostNames;
};

// What is served, fixed at start.
struct TWebContent {
  std::string ModelGlb;
  // The model's bones and the motor panel's rows, as the "hello" message
  // gives them: {"bones":[NAME,...],"motors":[{"motor":M,"label":L},...]}
  std::string Figure;
};

struct TWebStats {
  std::uint64_t Requests = 0, BadRequests = 0, NotFound = 0, WrongMethod = 0, HostRefused = 0;
  std::uint64_t Connections = 0, ConnectionsRefused = 0, AddressRefused = 0, HeaderTimeouts = 0, Evicted = 0;
  std::uint64_t Clients = 0, ClientsRefused = 0, OriginRefused = 0, TokenRefused = 0;
  std::uint64_t BadMessages = 0, MotorMessages = 0, ControlRefused = 0, UnknownMotors = 0, Throttled = 0;
  std::uint64_t WriteStalls = 0, ClientsEvicted = 0, TokensSlowed = 0, AcceptFailures = 0;
  std::size_t OpenConnections = 0;
  std::size_t Watchers = 0;  // WebSockets open without control
};

class TWebServer {
 public:
  // `onMotor` is called (on the io_context's thread) for each motor message
  // a client with control sends for a motor of the figure's map.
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
  // /stats.json's text, made now.
  std::string StatsJson() const;
  // The model's address ("/model/HASH.glb").
  const std::string& ModelPath() const;

  class TImpl;

 private:
  std::shared_ptr<TImpl> FImpl;
};

// A token of 32 hexadecimal digits from the system's random source.
std::string NewWebToken();

}  // namespace quillo
