#include "web/web_server.h"

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>

#include <algorithm>
#include <cstdio>
#include <deque>
#include <map>
#include <nlohmann/json.hpp>
#include <random>
#include <set>
#include <string_view>

#include "base/exceptions.h"
#include "web/client_message.h"
#include "web/rate_budget.h"
#include "web/web_routes.h"

namespace quillo {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;

namespace {

constexpr std::size_t kMaxOutbox = 8;  // control messages waiting for one client (hello, stats, errors)

// The latency figures, made at most once a second.
struct TLatencyFigures {
  double P50 = 0, P99 = 0;
  std::size_t Samples = 0;
};

TLatencyFigures Figures(const TLatencyWindow& window) {
  return {window.Percentile(50), window.Percentile(99), window.Size()};
}

// The motors a figure's map lists, from its "hello" text.
std::set<std::uint32_t> MapMotors(const std::string& figure) {
  std::set<std::uint32_t> motors;
  const nlohmann::json j = nlohmann::json::parse(figure, nullptr, false);
  if (j.is_object() && j.contains("motors") && j["motors"].is_array())
    for (const nlohmann::json& row : j["motors"])
      if (row.is_object() && row.contains("motor") && row["motor"].is_number_unsigned())
        motors.insert(row["motor"].get<std::uint32_t>());
  return motors;
}

}  // namespace

class TWsSession;
class THttpSession;

class TWebServer::TImpl : public std::enable_shared_from_this<TWebServer::TImpl> {
 public:
  TImpl(asio::io_context& io, TWebServerOptions options, TWebContent content,
        std::function<void(const TMotorMessage&)> onMotor)
      : Io(io),
        Options(std::move(options)),
        Content(std::move(content)),
        Routes(Options, Content),
        Motors(MapMotors(Content.Figure)),
        OnMotor(std::move(onMotor)),
        Stream(Options.MaxRate),
        Acceptor(io),
        StatsTimer(io) {
    Content.ModelGlb.clear();  // the routes keep their own
  }

  void Start();
  void Accept();
  void EvictOldestWaiting();
  void TickStats();
  void Publish(std::shared_ptr<const TPoseFrame> frame);
  void Stop();
  std::string StatsJson() const;
  // The figures and /stats.json's text, made again when a second old.
  void Refresh(TWebClock::time_point now, bool force = false);
  TWebLoad Load(TWebClock::time_point now) {
    Refresh(now);
    return {Stream.Clients(), Stats.Watchers, StatsText};
  }

  asio::io_context& Io;
  TWebServerOptions Options;
  TWebContent Content;
  TWebRoutes Routes;
  std::set<std::uint32_t> Motors;
  std::function<void(const TMotorMessage&)> OnMotor;
  TPoseStream Stream;
  TWebStats Stats;
  tcp::acceptor Acceptor;
  asio::steady_timer StatsTimer;
  std::map<int, std::weak_ptr<TWsSession>> Clients;
  std::map<int, std::weak_ptr<THttpSession>> Connections;
  std::map<asio::ip::address, std::size_t> PerAddress;  // open HTTP connections by peer
  int NextId = 1;
  bool Stopped = false;
  std::uint64_t MessagesThisSecond = 0, MessagesLastSecond = 0;
  TLatencyFigures Shown, Sent;
  std::shared_ptr<const std::string> StatsText;
  std::optional<TWebClock::time_point> Made;
};

// ---- WebSocket clients

class TWsSession : public std::enable_shared_from_this<TWsSession> {
 public:
  TWsSession(std::shared_ptr<TWebServer::TImpl> server, tcp::socket socket, TWebUpgrade upgrade, int id)
      : Server(std::move(server)),
        Socket(std::move(socket)),
        Timer(Socket.get_executor()),
        ReadTimer(Socket.get_executor()),
        Control(upgrade.Control),
        TokenRefused(upgrade.TokenRefused),
        Id(id),
        Budget(Server->Options.MaxClientMessages, TWebClock::now()) {}

  // Takes its slot now: a handshake under way counts as a client.
  template <class Request>
  void Run(Request request) {
    const TWebClock::time_point now = TWebClock::now();
    Server->Stream.AddClient(Id, now);
    if (!Control) ++Server->Stats.Watchers;
    Joined = true;
    // Quiet for Idle: closed (pinged at half of it); the handshake and a
    // close the peer does not answer: CloseTime.
    Socket.set_option(websocket::stream_base::timeout{
        Server->Options.CloseTime, std::chrono::duration_cast<TWebClock::duration>(Server->Options.Idle), true});
    Socket.read_message_max(Server->Options.MaxMessage);
    Socket.async_accept(request, [self = shared_from_this()](beast::error_code error) { self->Accepted(error); });
  }

  void Pump();
  void Say(std::string message) {
    if (Outbox.size() >= kMaxOutbox) return;  // a client that reads nothing is not queued for
    Outbox.push_back(std::move(message));
    Pump();
  }
  // Refuses the client: its slot is free now; the peer has CloseTime to
  // answer the close before the connection is cut.
  void Close(websocket::close_code code, const std::string& reason) {
    if (Closing) return;
    Closing = true;
    Gone();
    Socket.async_close(websocket::close_reason(code, reason), [self = shared_from_this()](beast::error_code) {
      self->Timer.cancel();
    });
    Timer.expires_after(Server->Options.CloseTime);
    Timer.async_wait([self = shared_from_this()](beast::error_code error) {
      if (!error) self->Cancel();
    });
  }
  void Cancel() {
    beast::error_code ignored;
    beast::get_lowest_layer(Socket).socket().close(ignored);
    Timer.cancel();
    ReadTimer.cancel();
  }

 private:
  void Accepted(beast::error_code error) {
    if (error) return Gone();
    Open = true;
    nlohmann::json hello = nlohmann::json::parse(Server->Content.Figure);
    hello["type"] = "hello";
    hello["control"] = Control;
    hello["tokenRefused"] = TokenRefused;
    hello["model"] = Server->Routes.ModelPath();
    Say(hello.dump());
    Read();
  }
  void Read() {
    if (Closing) return;
    Socket.async_read(Buffer, [self = shared_from_this()](beast::error_code error, std::size_t) { self->Got(error); });
  }
  void Got(beast::error_code error) {
    if (error == websocket::error::message_too_big) {
      ++Server->Stats.BadMessages;
      return Close(websocket::close_code::too_big, "a message above " + std::to_string(Server->Options.MaxMessage) + " bytes");
    }
    if (error) {
      // A frame that breaks the protocol is counted; a close, a timeout, our
      // own stop or a connection the peer dropped (reset, not connected) is not.
      if (error == websocket::condition::protocol_violation) ++Server->Stats.BadMessages;
      return Gone();
    }
    const std::string_view text(static_cast<const char*>(Buffer.data().data()), Buffer.size());
    const bool ours = Handle(ReadClientMessage(text));
    Buffer.consume(Buffer.size());
    if (!ours) {
      ++Server->Stats.BadMessages;
      return Close(websocket::close_code::unknown_data, "not a message of this stream (see the README)");
    }
    ReadWithin();
  }
  // The next read, now or, for a client past its messages a second, when
  // its budget allows one more.
  void ReadWithin() {
    const TWebClock::duration wait = Budget.Take(TWebClock::now());
    if (wait == TWebClock::duration::zero()) return Read();
    ++Server->Stats.Throttled;
    ReadTimer.expires_after(wait);
    ReadTimer.async_wait([self = shared_from_this()](beast::error_code error) {
      if (!error) self->Read();
    });
  }
  // One message from the client; false when it is not one of ours.
  bool Handle(const TClientMessage& message) {
    if (const auto* motor = std::get_if<TClientMotor>(&message)) {
      if (!Control) {
        ++Server->Stats.ControlRefused;
        Say(TokenRefused ? R"({"type":"error","message":"the token was not accepted: this page may watch, not move"})"
                         : R"({"type":"error","message":"this page may watch, not move: open it with ?token=... as the server printed it"})");
        return true;
      }
      if (!Server->Motors.contains(motor->Motor)) {
        ++Server->Stats.UnknownMotors;
        Say(R"({"type":"error","message":"motor )" + std::to_string(motor->Motor) + R"( is not in this figure's map"})");
        return true;
      }
      ++Server->Stats.MotorMessages;
      Server->OnMotor({motor->Motor, motor->Position});
      return true;
    }
    if (const auto* shown = std::get_if<TClientShown>(&message)) {
      Server->Stream.Shown(Id, shown->Seq, TWebClock::now());
      return true;
    }
    return false;
  }
  void Gone() {
    if (Joined) {
      Server->Stream.RemoveClient(Id);
      if (!Control && Server->Stats.Watchers > 0) --Server->Stats.Watchers;
    }
    Joined = false;
    if (!Closing) Timer.cancel();
    ReadTimer.cancel();
  }
  void Write(std::shared_ptr<const std::string> message, bool pose) {
    Writing = true;
    Out = std::move(message);
    Socket.text(true);
    Socket.async_write(asio::buffer(*Out), [self = shared_from_this(), pose](beast::error_code error, std::size_t) {
      self->Writing = false;
      if (pose) self->Server->Stream.Written(self->Id, TWebClock::now());
      if (error) return self->Gone();
      self->Pump();
    });
  }

  std::shared_ptr<TWebServer::TImpl> Server;
  websocket::stream<beast::tcp_stream> Socket;
  asio::steady_timer Timer, ReadTimer;
  beast::flat_buffer Buffer;
  std::deque<std::string> Outbox;
  std::shared_ptr<const std::string> Out;  // being written (a pose's text may be shared by other clients)
  bool Control, TokenRefused, Joined = false, Open = false, Writing = false, Closing = false, Waiting = false;
  int Id;
  TRateBudget Budget;  // of the messages it sends
  friend class TWebServer::TImpl;
};

void TWsSession::Pump() {
  if (!Joined || !Open || Writing || Closing) return;
  if (!Outbox.empty()) {
    auto message = std::make_shared<const std::string>(std::move(Outbox.front()));
    Outbox.pop_front();
    return Write(std::move(message), false);
  }
  const TWebClock::time_point now = TWebClock::now();
  if (std::shared_ptr<const std::string> pose = Server->Stream.Next(Id, now)) return Write(std::move(pose), true);
  const std::optional<TWebClock::time_point> due = Server->Stream.Due(Id);
  if (!due || Waiting) return;
  Waiting = true;
  Timer.expires_at(*due);
  Timer.async_wait([self = shared_from_this()](beast::error_code error) {
    self->Waiting = false;
    if (!error) self->Pump();
  });
}

// ---- HTTP connections

class THttpSession : public std::enable_shared_from_this<THttpSession> {
 public:
  THttpSession(std::shared_ptr<TWebServer::TImpl> server, tcp::socket socket, asio::ip::address peer, int id)
      : Server(std::move(server)),
        Stream(std::move(socket)),
        Timer(Stream.get_executor()),
        Peer(peer),
        Id(id),
        Budget(Server->Options.MaxRequests, TWebClock::now()) {}
  ~THttpSession() { Release(); }

  // Gives its place back (once): the counts, its address's share.
  void Release() {
    if (Released) return;
    Released = true;
    if (Server->Stats.OpenConnections > 0) --Server->Stats.OpenConnections;
    if (const auto found = Server->PerAddress.find(Peer); found != Server->PerAddress.end() && --found->second == 0)
      Server->PerAddress.erase(found);
    Server->Connections.erase(Id);
  }

  void Run() { Read(); }
  void Cancel() {
    beast::error_code ignored;
    Stream.socket().close(ignored);
    Timer.cancel();
  }
  bool Waiting() const { return FWaiting; }

 private:
  void Read() {
    FWaiting = true;
    Parser.emplace();
    LimitRequestParser(*Parser);
    // The whole header within HeaderTime, on a new connection and between
    // kept-alive requests alike: a peer that trickles bytes is cut off.
    Stream.expires_after(Server->Options.HeaderTime);
    http::async_read(Stream, Buffer, *Parser,
                     [self = shared_from_this()](beast::error_code error, std::size_t) { self->Got(error); });
  }

  // The next request now or, on a connection past its requests a second,
  // when its budget allows one more (the header's time starts then).
  void ReadWithin() {
    const TWebClock::duration wait = Budget.Take(TWebClock::now());
    if (wait == TWebClock::duration::zero()) return Read();
    ++Server->Stats.Throttled;
    FWaiting = true;  // may give way to a new connection meanwhile
    Timer.expires_after(wait);
    Timer.async_wait([self = shared_from_this()](beast::error_code error) {
      if (!error) self->Read();
    });
  }

  void Got(beast::error_code error) {
    FWaiting = false;
    if (error == beast::error::timeout) ++Server->Stats.HeaderTimeouts;
    if (error == http::error::end_of_stream || error == beast::error::timeout || error == asio::error::operation_aborted)
      return Shut();
    if (error) {
      ++Server->Stats.BadRequests;
      return Answer(TextAnswer(http::status::bad_request,
                               std::string("a request this server cannot read: ") + error.message() + "\n"));
    }
    http::request<http::empty_body> request = Parser->release();
    auto routed = Server->Routes.Route(request, Server->Load(TWebClock::now()), Server->Stats);
    if (auto* upgrade = std::get_if<TWebUpgrade>(&routed)) return Upgrade(std::move(request), *upgrade);
    Answer(std::move(std::get<TWebAnswer>(routed)));
  }

  void Upgrade(http::request<http::empty_body> request, TWebUpgrade upgrade) {
    ++Server->Stats.Clients;
    if (upgrade.TokenRefused) ++Server->Stats.TokenRefused;
    const int id = Server->NextId++;
    Stream.expires_never();
    auto session = std::make_shared<TWsSession>(Server, Stream.release_socket(), upgrade, id);
    Server->Clients[id] = session;
    session->Run(std::move(request));
  }

  void Answer(TWebAnswer answer) {
    auto response = std::make_shared<http::response<http::span_body<const char>>>(answer.Status, 11);
    response->set(http::field::server, "dollweb");
    const auto text = [](std::string_view v) { return beast::string_view(v.data(), v.size()); };
    response->set(http::field::content_type, text(answer.Type));
    response->set(http::field::cache_control, text(answer.CacheControl));
    if (!answer.ETag.empty()) response->set(http::field::etag, text(answer.ETag));
    if (!answer.Encoding.empty()) response->set(http::field::content_encoding, text(answer.Encoding));
    if (answer.Vary) response->set(http::field::vary, "Accept-Encoding");
    response->keep_alive(answer.KeepAlive);
    response->body() = {answer.Body.data(), answer.Body.size()};
    response->prepare_payload();
    if (answer.Head) response->body() = {};
    http::async_write(Stream, *response,
                      [self = shared_from_this(), response, owned = std::move(answer.Owned)](beast::error_code error,
                                                                                             std::size_t) {
                        if (error || !response->keep_alive()) return self->Shut();
                        self->ReadWithin();
                      });
  }

  void Shut() {
    beast::error_code ignored;
    Stream.socket().shutdown(tcp::socket::shutdown_send, ignored);
  }

  std::shared_ptr<TWebServer::TImpl> Server;
  beast::tcp_stream Stream;
  beast::flat_buffer Buffer;
  std::optional<http::request_parser<http::empty_body>> Parser;
  asio::steady_timer Timer;
  asio::ip::address Peer;
  int Id;
  TRateBudget Budget;  // of the requests it sends
  bool FWaiting = false;  // for a request's header
  bool Released = false;
};

// ---- The server

void TWebServer::TImpl::Start() {
  beast::error_code error;
  const asio::ip::address address = asio::ip::make_address(Options.Address, error);
  const std::string where = Options.Address + ":" + std::to_string(Options.Port);
  if (error) throw Exception(where + ": " + Options.Address + " is not an address (give one as 127.0.0.1 or ::1)");
  const tcp::endpoint endpoint(address, Options.Port);
  Acceptor.open(endpoint.protocol(), error);
  if (!error) Acceptor.set_option(asio::socket_base::reuse_address(true), error);
  if (!error) Acceptor.bind(endpoint, error);
  if (!error) Acceptor.listen(asio::socket_base::max_listen_connections, error);
  if (error) throw Exception(where + ": cannot listen there: " + error.message());
  Accept();
  TickStats();
}

void TWebServer::TImpl::Accept() {
  Acceptor.async_accept([self = shared_from_this()](beast::error_code error, tcp::socket socket) {
    if (self->Stopped) return;
    if (!error) {
      beast::error_code unknown;
      const asio::ip::address peer = socket.remote_endpoint(unknown).address();
      // Looked up each time: making room may close this address's last.
      const auto fromPeer = [&] {
        const auto found = self->PerAddress.find(peer);
        return found == self->PerAddress.end() ? std::size_t{0} : found->second;
      };
      beast::error_code ignored;
      // Full: the connection that has waited longest for a request makes
      // room (a page sends its request at once; a silent flood waits).
      if (self->Stats.OpenConnections >= self->Options.MaxConnections &&
          fromPeer() < self->Options.MaxConnectionsPerAddress)
        self->EvictOldestWaiting();
      if (self->Stats.OpenConnections >= self->Options.MaxConnections) {
        ++self->Stats.ConnectionsRefused;
        socket.close(ignored);
      } else if (fromPeer() >= self->Options.MaxConnectionsPerAddress) {
        ++self->Stats.ConnectionsRefused;
        ++self->Stats.AddressRefused;
        socket.close(ignored);
      } else {
        ++self->Stats.Connections;
        ++self->Stats.OpenConnections;
        ++self->PerAddress[peer];
        const int id = self->NextId++;
        auto session = std::make_shared<THttpSession>(self, std::move(socket), peer, id);
        self->Connections[id] = session;
        session->Run();
      }
    }
    self->Accept();
  });
}

void TWebServer::TImpl::EvictOldestWaiting() {
  // Ids rise: the first waiting one is the oldest.
  for (const auto& [id, weak] : Connections) {
    const std::shared_ptr<THttpSession> connection = weak.lock();
    if (!connection || !connection->Waiting()) continue;
    ++Stats.Evicted;
    connection->Cancel();
    connection->Release();  // free now; the session ends when its read sees the close
    return;
  }
}

// Once a second: the figures are made again, every client hears them (for
// the page's status line), and the sessions gone are forgotten.
void TWebServer::TImpl::TickStats() {
  StatsTimer.expires_after(std::chrono::seconds(1));
  StatsTimer.async_wait([self = shared_from_this()](beast::error_code error) {
    if (error || self->Stopped) return;
    self->MessagesLastSecond = self->MessagesThisSecond;
    self->MessagesThisSecond = 0;
    self->Refresh(TWebClock::now(), true);
    char text[160];
    std::snprintf(text, sizeof text,
                  R"({"type":"stats","messagesPerSecond":%llu,"latencyP50":%.1f,"latencyP99":%.1f,"clients":%zu})",
                  static_cast<unsigned long long>(self->MessagesLastSecond), self->Shown.P50, self->Shown.P99,
                  self->Stream.Clients());
    for (auto it = self->Clients.begin(); it != self->Clients.end();) {
      if (auto client = it->second.lock()) {
        client->Say(text);
        ++it;
      } else {
        it = self->Clients.erase(it);
      }
    }
    self->TickStats();
  });
}

void TWebServer::TImpl::Refresh(TWebClock::time_point now, bool force) {
  if (!force && Made && now - *Made < std::chrono::seconds(1)) return;
  Made = now;
  Shown = Figures(Stream.ShownLatency());
  Sent = Figures(Stream.SentLatency());
  StatsText = std::make_shared<const std::string>(StatsJson());
}

void TWebServer::TImpl::Publish(std::shared_ptr<const TPoseFrame> frame) {
  ++MessagesThisSecond;
  Stream.Publish(std::move(frame));
  for (const auto& [id, weak] : Clients)
    if (auto client = weak.lock()) client->Pump();
}

void TWebServer::TImpl::Stop() {
  Stopped = true;
  beast::error_code ignored;
  Acceptor.close(ignored);
  StatsTimer.cancel();
  for (const auto& [id, weak] : Clients)
    if (auto client = weak.lock()) client->Cancel();
  for (const auto& [id, weak] : Connections)
    if (auto connection = weak.lock()) connection->Cancel();
}

namespace {
nlohmann::ordered_json Latency(const TLatencyFigures& figures) {
  return {{"p50", figures.P50}, {"p99", figures.P99}, {"samples", figures.Samples}};
}
}  // namespace

std::string TWebServer::TImpl::StatsJson() const {
  nlohmann::ordered_json j = {
      {"clients", Stream.Clients()},
      {"watchers", Stats.Watchers},
      {"connections", Stats.OpenConnections},
      {"latency", Latency(Shown)},
      {"sentLatency", Latency(Sent)},
      {"messagesPerSecond", MessagesLastSecond},
      {"counts",
       {{"requests", Stats.Requests},
        {"badRequests", Stats.BadRequests},
        {"notFound", Stats.NotFound},
        {"wrongMethod", Stats.WrongMethod},
        {"hostRefused", Stats.HostRefused},
        {"connections", Stats.Connections},
        {"connectionsRefused", Stats.ConnectionsRefused},
        {"addressRefused", Stats.AddressRefused},
        {"evicted", Stats.Evicted},
        {"headerTimeouts", Stats.HeaderTimeouts},
        {"clients", Stats.Clients},
        {"clientsRefused", Stats.ClientsRefused},
        {"originRefused", Stats.OriginRefused},
        {"tokenRefused", Stats.TokenRefused},
        {"badMessages", Stats.BadMessages},
        {"motorMessages", Stats.MotorMessages},
        {"controlRefused", Stats.ControlRefused},
        {"unknownMotors", Stats.UnknownMotors},
        {"throttled", Stats.Throttled}}}};
  return j.dump() + "\n";
}

TWebServer::TWebServer(asio::io_context& io, TWebServerOptions options, TWebContent content,
                       std::function<void(const TMotorMessage&)> onMotor)
    : FImpl(std::make_shared<TImpl>(io, std::move(options), std::move(content), std::move(onMotor))) {}

TWebServer::~TWebServer() { FImpl->Stop(); }

void TWebServer::Start() { FImpl->Start(); }

unsigned short TWebServer::Port() const {
  beast::error_code error;
  const tcp::endpoint endpoint = FImpl->Acceptor.local_endpoint(error);
  return error ? FImpl->Options.Port : endpoint.port();
}

void TWebServer::Stop() { FImpl->Stop(); }

void TWebServer::Publish(std::shared_ptr<const TPoseFrame> frame) { FImpl->Publish(std::move(frame)); }

const TWebStats& TWebServer::Stats() const { return FImpl->Stats; }

const TPoseStream& TWebServer::Stream() const { return FImpl->Stream; }

std::string TWebServer::StatsJson() const {
  FImpl->Refresh(TWebClock::now(), true);
  return *FImpl->StatsText;
}

const std::string& TWebServer::ModelPath() const { return FImpl->Routes.ModelPath(); }

std::string NewWebToken() {
  std::random_device source;
  char text[33];
  for (int i = 0; i < 4; ++i) std::snprintf(text + 8 * i, 9, "%08x", static_cast<unsigned>(source()));
  return std::string(text, 32);
}

}  // namespace quillo
