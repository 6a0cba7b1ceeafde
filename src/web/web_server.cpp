#include "web/web_server.h"

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>

#include <cstdio>
#include <deque>
#include <map>
#include <nlohmann/json.hpp>
#include <random>
#include <string_view>

#include "base/embedded_file.h"
#include "base/exceptions.h"

namespace quillo {
namespace {

QUILLO_EMBED(quillo_web_index, QUILLO_WEB_PAGE_DIR "/index.html")
QUILLO_EMBED(quillo_web_page, QUILLO_WEB_PAGE_DIR "/page.js")
QUILLO_EMBED(quillo_web_three, QUILLO_THREE_DIR "/build/three.module.js")
QUILLO_EMBED(quillo_web_three_core, QUILLO_THREE_DIR "/build/three.core.js")
QUILLO_EMBED(quillo_web_orbit, QUILLO_THREE_DIR "/examples/jsm/controls/OrbitControls.js")
QUILLO_EMBED(quillo_web_gltf, QUILLO_THREE_DIR "/examples/jsm/loaders/GLTFLoader.js")
QUILLO_EMBED(quillo_web_geometry, QUILLO_THREE_DIR "/examples/jsm/utils/BufferGeometryUtils.js")
QUILLO_EMBED(quillo_web_skeleton, QUILLO_THREE_DIR "/examples/jsm/utils/SkeletonUtils.js")

}  // namespace
}  // namespace quillo

#define QUILLO_WEB_FILE(symbol)                                                                       \
  extern "C" const unsigned char symbol##_data[], symbol##_end[];                                   \
  static std::string_view symbol##_view() {                                                          \
    return {reinterpret_cast<const char*>(symbol##_data), static_cast<std::size_t>(symbol##_end - symbol##_data)}; \
  }
QUILLO_WEB_FILE(quillo_web_index)
QUILLO_WEB_FILE(quillo_web_page)
QUILLO_WEB_FILE(quillo_web_three)
QUILLO_WEB_FILE(quillo_web_three_core)
QUILLO_WEB_FILE(quillo_web_orbit)
QUILLO_WEB_FILE(quillo_web_gltf)
QUILLO_WEB_FILE(quillo_web_geometry)
QUILLO_WEB_FILE(quillo_web_skeleton)

namespace quillo {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;

namespace {

constexpr std::size_t kMaxHeader = 8192;
constexpr std::size_t kMaxOutbox = 8;  // control messages waiting for one client (hello, stats, errors)

struct TFile {
  std::string_view Body;
  const char* Type;
};

const std::map<std::string_view, TFile>& Files() {
  static const std::map<std::string_view, TFile> files = {
      {"/", {quillo_web_index_view(), "text/html; charset=utf-8"}},
      {"/index.html", {quillo_web_index_view(), "text/html; charset=utf-8"}},
      {"/page.js", {quillo_web_page_view(), "text/javascript; charset=utf-8"}},
      {"/three/three.module.js", {quillo_web_three_view(), "text/javascript; charset=utf-8"}},
      {"/three/three.core.js", {quillo_web_three_core_view(), "text/javascript; charset=utf-8"}},
      {"/three/addons/controls/OrbitControls.js", {quillo_web_orbit_view(), "text/javascript; charset=utf-8"}},
      {"/three/addons/loaders/GLTFLoader.js", {quillo_web_gltf_view(), "text/javascript; charset=utf-8"}},
      {"/three/addons/utils/BufferGeometryUtils.js", {quillo_web_geometry_view(), "text/javascript; charset=utf-8"}},
      {"/three/addons/utils/SkeletonUtils.js", {quillo_web_skeleton_view(), "text/javascript; charset=utf-8"}},
  };
  return files;
}

// The query parameter `name` of a target ("/ws?token=abc"), or nothing.
std::optional<std::string> QueryValue(std::string_view target, std::string_view name) {
  const std::size_t question = target.find('?');
  if (question == std::string_view::npos) return std::nullopt;
  std::string_view query = target.substr(question + 1);
  while (!query.empty()) {
    const std::size_t amp = query.find('&');
    const std::string_view pair = query.substr(0, amp);
    const std::size_t equals = pair.find('=');
    if (pair.substr(0, equals) == name) return std::string(equals == std::string_view::npos ? "" : pair.substr(equals + 1));
    if (amp == std::string_view::npos) break;
    query.remove_prefix(amp + 1);
  }
  return std::nullopt;
}

std::string_view PathOf(std::string_view target) { return target.substr(0, target.find('?')); }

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
        OnMotor(std::move(onMotor)),
        Stream(Options.MaxRate),
        Acceptor(io),
        StatsTimer(io) {}

  void Start();
  void Accept();
  void TickStats();
  void Publish(std::shared_ptr<const TPoseFrame> frame);
  void Stop();
  std::string StatsJson() const;

  asio::io_context& Io;
  TWebServerOptions Options;
  TWebContent Content;
  std::function<void(const TMotorMessage&)> OnMotor;
  TPoseStream Stream;
  TWebStats Stats;
  tcp::acceptor Acceptor;
  asio::steady_timer StatsTimer;
  std::map<int, std::weak_ptr<TWsSession>> Clients;
  std::map<int, std::weak_ptr<THttpSession>> Connections;
  int NextId = 1;
  bool Stopped = false;
  std::uint64_t MessagesThisSecond = 0, MessagesLastSecond = 0;
};

// ---- WebSocket clients

class TWsSession : public std::enable_shared_from_this<TWsSession> {
 public:
  TWsSession(std::shared_ptr<TWebServer::TImpl> server, tcp::socket socket, bool control, int id)
      : Server(std::move(server)), Socket(std::move(socket)), Timer(Socket.get_executor()), Control(control), Id(id) {}

  template <class Request>
  void Run(Request request) {
    Socket.set_option(websocket::stream_base::timeout{Server->Options.Idle, Server->Options.Idle / 2, true});
    Socket.read_message_max(Server->Options.MaxMessage);
    Socket.async_accept(request, [self = shared_from_this()](beast::error_code error) { self->Accepted(error); });
  }

  void Pump();
  void Say(std::string message) {
    if (Outbox.size() >= kMaxOutbox) return;  // a client that reads nothing is not queued for
    Outbox.push_back(std::move(message));
    Pump();
  }
  void Close(websocket::close_code code, const std::string& reason) {
    if (Closing) return;
    Closing = true;
    Socket.async_close(websocket::close_reason(code, reason), [self = shared_from_this()](beast::error_code) {});
  }
  void Cancel() {
    beast::error_code ignored;
    beast::get_lowest_layer(Socket).socket().close(ignored);
    Timer.cancel();
  }

 private:
  void Accepted(beast::error_code error) {
    if (error) return Gone();
    Server->Stream.AddClient(Id);
    Joined = true;
    nlohmann::json hello = nlohmann::json::parse(Server->Content.Figure);
    hello["type"] = "hello";
    hello["control"] = Control;
    hello["model"] = "/model.glb";
    Say(hello.dump());
    Read();
  }
  void Read() {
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
    const std::string text = beast::buffers_to_string(Buffer.data());
    Buffer.consume(Buffer.size());
    if (!Handle(text)) {
      ++Server->Stats.BadMessages;
      return Close(websocket::close_code::unknown_data, "not a message of this stream (see the README)");
    }
    Read();
  }
  // One message from the client; false when it is not one of ours.
  bool Handle(const std::string& text) {
    const nlohmann::json message = nlohmann::json::parse(text, nullptr, false);
    if (!message.is_object() || !message.contains("type") || !message["type"].is_string()) return false;
    const std::string& type = message["type"].get_ref<const std::string&>();
    if (type == "motor") {
      const auto motor = message.find("motor"), position = message.find("position");
      if (motor == message.end() || position == message.end() || !motor->is_number_integer() ||
          !position->is_number_integer() || motor->get<std::int64_t>() < 0 || motor->get<std::int64_t>() > 65535 ||
          position->get<std::int64_t>() < INT32_MIN || position->get<std::int64_t>() > INT32_MAX)
        return false;
      if (!Control) {
        ++Server->Stats.ControlRefused;
        Say(R"({"type":"error","message":"this page may watch, not move: open it with ?token=... as the server printed it"})");
        return true;
      }
      ++Server->Stats.MotorMessages;
      Server->OnMotor({static_cast<std::uint32_t>(motor->get<std::int64_t>()),
                       static_cast<std::int32_t>(position->get<std::int64_t>())});
      return true;
    }
    if (type == "shown") {
      const auto seq = message.find("seq");
      if (seq == message.end() || !seq->is_number_unsigned()) return false;
      Server->Stream.Shown(seq->get<std::uint64_t>(), TWebClock::now());
      return true;
    }
    return false;
  }
  void Gone() {
    if (Joined) Server->Stream.RemoveClient(Id);
    Joined = false;
    Timer.cancel();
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
  asio::steady_timer Timer;
  beast::flat_buffer Buffer;
  std::deque<std::string> Outbox;
  std::shared_ptr<const std::string> Out;  // being written (a pose's text may be shared by other clients)
  bool Control, Joined = false, Writing = false, Closing = false, Waiting = false;
  int Id;
  friend class TWebServer::TImpl;
};

void TWsSession::Pump() {
  if (!Joined || Writing || Closing) return;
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
  THttpSession(std::shared_ptr<TWebServer::TImpl> server, tcp::socket socket, int id)
      : Server(std::move(server)), Stream(std::move(socket)), Id(id) {}
  ~THttpSession() {
    if (Server->Stats.OpenConnections > 0) --Server->Stats.OpenConnections;
    Server->Connections.erase(Id);
  }

  void Run() { Read(); }
  void Cancel() {
    beast::error_code ignored;
    Stream.socket().close(ignored);
  }

 private:
  void Read() {
    Parser.emplace();
    Parser->header_limit(kMaxHeader);
    Parser->body_limit(0);
    // A connection that sends nothing holds a slot only briefly: the first
    // request has 5 seconds, a kept-alive one the idle time.
    Stream.expires_after(Served == 0 ? std::min<std::chrono::seconds>(Server->Options.Idle, std::chrono::seconds(5))
                                     : Server->Options.Idle);
    http::async_read(Stream, Buffer, *Parser,
                     [self = shared_from_this()](beast::error_code error, std::size_t) { self->Got(error); });
  }

  void Got(beast::error_code error) {
    if (error == http::error::end_of_stream || error == beast::error::timeout || error == asio::error::operation_aborted)
      return Shut();
    if (error) {
      ++Server->Stats.BadRequests;
      return Answer(http::status::bad_request, "text/plain", std::string("a request this server cannot read: ") +
                                                                 error.message() + "\n", false);
    }
    ++Server->Stats.Requests;
    ++Served;
    http::request<http::empty_body> request = Parser->release();
    const std::string_view target(request.target().data(), request.target().size());
    if (websocket::is_upgrade(request)) return Upgrade(std::move(request), target);
    if (request.method() != http::verb::get && request.method() != http::verb::head) {
      ++Server->Stats.WrongMethod;
      return Answer(http::status::method_not_allowed, "text/plain", "only GET and HEAD\n", request.keep_alive(),
                    request.method() == http::verb::head);
    }
    const std::string_view path = PathOf(target);
    const bool head = request.method() == http::verb::head;
    if (path == "/favicon.ico") return Answer(http::status::no_content, "text/plain", "", request.keep_alive(), head);
    if (path == "/model.glb")
      return Answer(http::status::ok, "model/gltf-binary", Server->Content.ModelGlb, request.keep_alive(), head);
    if (path == "/stats.json")
      return Answer(http::status::ok, "application/json", Server->StatsJson(), request.keep_alive(), head);
    const auto file = Files().find(path);
    if (file == Files().end()) {
      ++Server->Stats.NotFound;
      return Answer(http::status::not_found, "text/plain", "not here\n", request.keep_alive(), head);
    }
    Answer(http::status::ok, file->second.Type, std::string(file->second.Body), request.keep_alive(), head);
  }

  void Upgrade(http::request<http::empty_body> request, std::string_view target) {
    if (PathOf(target) != "/ws") {
      ++Server->Stats.NotFound;
      return Answer(http::status::not_found, "text/plain", "the stream is at /ws\n", false);
    }
    // A page of another site may not open our stream: the Origin, where a
    // browser sends one, must be this server.
    const auto origin = request.find(http::field::origin);
    const auto host = request.find(http::field::host);
    if (origin != request.end() &&
        (host == request.end() || std::string_view(origin->value().data(), origin->value().size()) !=
                                      "http://" + std::string(host->value().data(), host->value().size()))) {
      ++Server->Stats.OriginRefused;
      return Answer(http::status::forbidden, "text/plain", "a page of another origin may not open the stream\n", false);
    }
    if (Server->Stream.Clients() >= Server->Options.MaxClients) {
      ++Server->Stats.ClientsRefused;
      return Answer(http::status::service_unavailable, "text/plain",
                    "the server has " + std::to_string(Server->Options.MaxClients) + " clients already\n", false);
    }
    const std::optional<std::string> token = QueryValue(target, "token");
    const bool control = Server->Options.Token.empty() || (token && *token == Server->Options.Token);
    ++Server->Stats.Clients;
    const int id = Server->NextId++;
    Stream.expires_never();
    auto session = std::make_shared<TWsSession>(Server, Stream.release_socket(), control, id);
    Server->Clients[id] = session;
    session->Run(std::move(request));
  }

  void Answer(http::status status, const char* type, std::string body, bool keepAlive, bool head = false) {
    auto response = std::make_shared<http::response<http::string_body>>(status, 11);
    response->set(http::field::server, "dollweb");
    response->set(http::field::content_type, type);
    response->set(http::field::cache_control, "no-store");
    response->keep_alive(keepAlive);
    response->body() = std::move(body);
    response->prepare_payload();
    if (head) response->body().clear();
    http::async_write(Stream, *response, [self = shared_from_this(), response](beast::error_code error, std::size_t) {
      if (error || !response->keep_alive()) return self->Shut();
      self->Read();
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
  int Id;
  std::size_t Served = 0;  // requests answered on this connection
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
      if (self->Stats.OpenConnections >= self->Options.MaxConnections) {
        ++self->Stats.ConnectionsRefused;
        beast::error_code ignored;
        socket.close(ignored);
      } else {
        ++self->Stats.Connections;
        ++self->Stats.OpenConnections;
        const int id = self->NextId++;
        auto session = std::make_shared<THttpSession>(self, std::move(socket), id);
        self->Connections[id] = session;
        session->Run();
      }
    }
    self->Accept();
  });
}

// Once a second: every client hears the stream's figures (for the page's
// status line), and the sessions gone are forgotten.
void TWebServer::TImpl::TickStats() {
  StatsTimer.expires_after(std::chrono::seconds(1));
  StatsTimer.async_wait([self = shared_from_this()](beast::error_code error) {
    if (error || self->Stopped) return;
    self->MessagesLastSecond = self->MessagesThisSecond;
    self->MessagesThisSecond = 0;
    char text[160];
    std::snprintf(text, sizeof text,
                  R"({"type":"stats","messagesPerSecond":%llu,"latencyP50":%.1f,"latencyP99":%.1f,"clients":%zu})",
                  static_cast<unsigned long long>(self->MessagesLastSecond), self->Stream.ShownLatency().Percentile(50),
                  self->Stream.ShownLatency().Percentile(99), self->Stream.Clients());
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
nlohmann::ordered_json Latency(const TLatencyWindow& window) {
  return {{"p50", window.Percentile(50)}, {"p99", window.Percentile(99)}, {"samples", window.Size()}};
}
}  // namespace

std::string TWebServer::TImpl::StatsJson() const {
  nlohmann::ordered_json j = {
      {"clients", Stream.Clients()},
      {"connections", Stats.OpenConnections},
      {"latency", Latency(Stream.ShownLatency())},
      {"sentLatency", Latency(Stream.SentLatency())},
      {"messagesPerSecond", MessagesLastSecond},
      {"counts",
       {{"requests", Stats.Requests},
        {"badRequests", Stats.BadRequests},
        {"notFound", Stats.NotFound},
        {"wrongMethod", Stats.WrongMethod},
        {"connections", Stats.Connections},
        {"connectionsRefused", Stats.ConnectionsRefused},
        {"clients", Stats.Clients},
        {"clientsRefused", Stats.ClientsRefused},
        {"originRefused", Stats.OriginRefused},
        {"badMessages", Stats.BadMessages},
        {"motorMessages", Stats.MotorMessages},
        {"controlRefused", Stats.ControlRefused}}}};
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

std::string TWebServer::StatsJson() const { return FImpl->StatsJson(); }

std::string NewWebToken() {
  std::random_device source;
  char text[33];
  for (int i = 0; i < 4; ++i) std::snprintf(text + 8 * i, 9, "%08x", static_cast<unsigned>(source()));
  return std::string(text, 32);
}

}  // namespace quillo
