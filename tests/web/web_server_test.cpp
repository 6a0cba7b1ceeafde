// The web server in this process on a port of its own, with clients of the
// test's own (Boost.Beast, blocking, on the test's thread): every way a
// client leaves frees its slot, watchers leave the last slot to control, the
// token is compared, the map bounds the motors, headers must come in time,
// one address cannot take every connection.
#include "web/web_server.h"

#include <gtest/gtest.h>

#include <boost/asio/connect.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <future>
#include <nlohmann/json.hpp>
#include <random>
#include <thread>

#include <netinet/in.h>
#include <pthread.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

namespace quillo {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;
using namespace std::chrono_literals;
using nlohmann::json;

// A server on 127.0.0.1 (port chosen by the system) running on a thread.
class TServer {
 public:
  explicit TServer(TWebServerOptions options = {}, std::string model = "glTF model bytes") {
    options.Address = "127.0.0.1";
    options.Port = 0;
    TWebContent content;
    content.ModelGlb = std::move(model);
    content.Figure = R"({"bones":["root"],"motors":[{"motor":3,"label":"arm"},{"motor":12,"label":"leg"}]})";
    Server = std::make_unique<TWebServer>(Io, options, content, [this](const TMotorMessage& m) { Applied.push_back(m); });
    Server->Start();
    Port = Server->Port();
    auto frame = std::make_shared<TPoseFrame>();
    frame->Seq = 1;
    frame->Bones = {{{0, 0, 0}, {0, 0, 0, 1}}};
    Server->Publish(frame);
    Thread = std::thread([this] { Io.run(); });
  }
  // Runs `f` on the server's thread and returns what it returns.
  template <class F>
  auto On(F f) {
    std::packaged_task<decltype(f())()> task(std::move(f));
    auto result = task.get_future();
    asio::post(Io, [&task] { task(); });
    return result.get();
  }
  ~TServer() {
    On([this] { Server->Stop(); });
    Io.stop();
    Thread.join();
  }
  TWebStats Stats() { return On([this] { return Server->Stats(); }); }
  std::size_t Clients() { return On([this] { return Server->Stream().Clients(); }); }
  std::vector<TMotorMessage> AppliedNow() { return On([this] { return Applied; }); }
  // Waits (at most `limit`) until the server has `n` clients.
  bool ClientsBecome(std::size_t n, std::chrono::milliseconds limit = 3000ms) {
    for (auto end = std::chrono::steady_clock::now() + limit; std::chrono::steady_clock::now() < end;
         std::this_thread::sleep_for(10ms))
      if (Clients() == n) return true;
    return Clients() == n;
  }

  asio::io_context Io;
  asio::executor_work_guard<asio::io_context::executor_type> Work{Io.get_executor()};  // runs after a Stop
  std::unique_ptr<TWebServer> Server;
  std::vector<TMotorMessage> Applied;  // on the server's thread
  unsigned short Port = 0;
  std::thread Thread;
};

// A page's WebSocket, blocking.
struct TPage {
  asio::io_context Io;
  websocket::stream<tcp::socket> Ws{Io};
  json Hello;

  // Connects to /ws`query` from `from`; the handshake's HTTP status (101
  // when opened).
  int Open(unsigned short port, const std::string& query = "", const std::string& host = "",
           const std::string& from = "127.0.0.1") {
    tcp::socket& socket = Ws.next_layer();
    socket.open(tcp::v4());
    socket.bind(tcp::endpoint(asio::ip::make_address(from), 0));
    socket.connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), port));
    websocket::response_type response;
    beast::error_code error;
    Ws.handshake(response, host.empty() ? "127.0.0.1:" + std::to_string(port) : host, "/ws" + query, error);
    if (error) return -1;  // refused: UpgradeStatus says how
    Hello = Next("hello");
    return 101;
  }
  // The next message of `type` (others passed over).
  json Next(const std::string& type) {
    for (;;) {
      beast::flat_buffer buffer;
      Ws.read(buffer);
      json message = json::parse(beast::buffers_to_string(buffer.data()));
      if (message["type"] == type) return message;
    }
  }
  void Send(const std::string& text) { Ws.write(asio::buffer(text)); }
  // Reads to the server's close and answers it, as a browser does.
  void AnswerTheClose() {
    beast::error_code error;
    for (beast::flat_buffer buffer; !error; buffer.clear()) Ws.read(buffer, error);
  }
};

// Raw HTTP on a connection of its own: what was answered, and whether the
// server closed it within `wait`.
struct TExchange {
  std::string Answer;
  bool Closed = false;
};
// `trickled` follows `bytes` a byte every 20 ms.
TExchange Exchange(unsigned short port, const std::string& bytes, std::chrono::milliseconds wait,
                   const std::string& from = "127.0.0.1", const std::string& trickled = "") {
  asio::io_context io;
  tcp::socket socket(io);
  socket.open(tcp::v4());
  socket.bind(tcp::endpoint(asio::ip::make_address(from), 0));
  socket.connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), port));
  TExchange result;
  beast::error_code error;
  asio::write(socket, asio::buffer(bytes), error);
  for (const char c : trickled) {
    if (error) break;
    std::this_thread::sleep_for(20ms);
    asio::write(socket, asio::buffer(&c, 1), error);
  }
  socket.non_blocking(true);
  for (auto end = std::chrono::steady_clock::now() + wait; std::chrono::steady_clock::now() < end;) {
    char buffer[4096];
    const std::size_t n = socket.read_some(asio::buffer(buffer), error);
    if (error == asio::error::would_block) {
      std::this_thread::sleep_for(5ms);
      continue;
    }
    if (error) {
      result.Closed = true;
      break;
    }
    result.Answer.append(buffer, n);
  }
  return result;
}

// The status a WebSocket handshake on /ws`query` is answered with.
int UpgradeStatus(unsigned short port, const std::string& query = "") {
  const std::string request = "GET /ws" + query + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                              "\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n"
                              "Sec-WebSocket-Version: 13\r\n\r\n";
  const std::string answer = Exchange(port, request, std::chrono::milliseconds(300)).Answer;
  return answer.size() > 12 ? std::stoi(answer.substr(9, 3)) : 0;
}

TEST(WebServer, EveryWayAClientLeavesFreesItsSlot) {
  TWebServerOptions options;
  options.MaxClients = 1;
  options.MaxMessage = 256;
  options.Idle = 1s;
  options.CloseTime = 300ms;
  TServer server(options);
  struct TCase {
    const char* Name;
    std::function<void(TPage&)> Leave;
    bool Bad = false;  // counted as a bad message
  };
  const std::vector<TCase> cases = {
      {"a message not of the stream", [](TPage& p) { p.Send(R"({"type":"launch"})"); }, true},
      {"a motor out of range", [](TPage& p) { p.Send(R"({"type":"motor","motor":99999,"position":1})"); }, true},
      {"a position that is no number", [](TPage& p) { p.Send(R"({"type":"motor","motor":3,"position":"abc"})"); },
       true},
      {"a message above the size limit",
       [](TPage& p) {
         p.Send(std::string(1000, 'x'));
         p.AnswerTheClose();
       },
       true},
      {"a frame that breaks the protocol",
       [](TPage& p) {
         const unsigned char reserved[] = {0xf1, 0x80, 1, 2, 3, 4};
         asio::write(p.Ws.next_layer(), asio::buffer(reserved));
         p.AnswerTheClose();
       },
       true},
      {"a message above the size limit, the close not answered", [](TPage& p) { p.Send(std::string(1000, 'x')); }},
      {"the page's own close",
       [](TPage& p) {
         beast::error_code ignored;  // the server may have cut the connection by the time the close is answered
         p.Ws.close(websocket::close_code::normal, ignored);
       }},
      {"a page that goes away", [](TPage& p) { p.Ws.next_layer().close(); }},
      {"a page that stops reading (idle, its pings unanswered)", [](TPage&) {}},
  };
  for (int round = 0; round < 2; ++round) {
    for (const TCase& c : cases) {
      SCOPED_TRACE(c.Name);
      const std::uint64_t bad = server.Stats().BadMessages;
      TPage page;
      try {
        ASSERT_EQ(page.Open(server.Port), 101);
        EXPECT_EQ(server.Clients(), 1u);
        c.Leave(page);
      } catch (const std::exception& e) {
        ADD_FAILURE() << "round " << round << ": " << e.what();
      }
      // The server does not wait for the peer: the slot is free at once
      // (after the idle time for the silent one), while the page holds
      // its end of the connection.
      EXPECT_TRUE(server.ClientsBecome(0));
      EXPECT_EQ(server.Stats().BadMessages, bad + (c.Bad ? 1 : 0));
      TPage next;
      try {
        EXPECT_EQ(next.Open(server.Port), 101) << "the slot stayed taken";
      } catch (const std::exception& e) {
        ADD_FAILURE() << e.what();
      }
      next.Ws.next_layer().close();
      EXPECT_TRUE(server.ClientsBecome(0));
    }
  }
  EXPECT_EQ(server.Stats().ClientsRefused, 0u);
}

TEST(WebServer, StoppingTheServerFreesEverySlot) {
  TWebServerOptions options;
  options.MaxClients = 3;
  TServer server(options);
  std::vector<std::unique_ptr<TPage>> pages;
  for (int i = 0; i < 3; ++i) {
    pages.push_back(std::make_unique<TPage>());
    ASSERT_EQ(pages.back()->Open(server.Port), 101);
  }
  EXPECT_EQ(server.Clients(), 3u);
  server.On([&] { server.Server->Stop(); });
  EXPECT_TRUE(server.ClientsBecome(0));
}

TEST(WebServer, MaxClientsRefusesTheNextPageAndCountsIt) {
  TWebServerOptions options;
  options.MaxClients = 2;
  TServer server(options);
  TPage one, two, three;
  EXPECT_EQ(one.Open(server.Port), 101);
  EXPECT_EQ(two.Open(server.Port), 101);
  EXPECT_EQ(three.Open(server.Port), -1);
  EXPECT_EQ(UpgradeStatus(server.Port), 503);
  EXPECT_EQ(server.Stats().ClientsRefused, 2u);
  one.Ws.close(websocket::close_code::normal);
  EXPECT_TRUE(server.ClientsBecome(1));
  TPage four;
  EXPECT_EQ(four.Open(server.Port), 101);
}

// With a token, watchers can fill all but one slot: the page that has the
// token always gets in.
TEST(WebServer, WatchersLeaveTheLastSlotToAPageWithTheToken) {
  TWebServerOptions options;
  options.MaxClients = 3;
  options.Token = "secret";
  TServer server(options);
  std::vector<std::unique_ptr<TPage>> watchers;
  for (int i = 0; i < 2; ++i) {
    watchers.push_back(std::make_unique<TPage>());
    ASSERT_EQ(watchers.back()->Open(server.Port), 101);
    EXPECT_FALSE(watchers.back()->Hello["control"].get<bool>());
  }
  EXPECT_EQ(UpgradeStatus(server.Port), 503);
  EXPECT_EQ(server.Stats().Watchers, 2u);
  TPage controller;
  ASSERT_EQ(controller.Open(server.Port, "?token=secret"), 101);
  EXPECT_TRUE(controller.Hello["control"].get<bool>());
  EXPECT_EQ(UpgradeStatus(server.Port, "?token=secret"), 503);  // full now
  EXPECT_EQ(server.Stats().ClientsRefused, 2u);
}

TEST(WebServer, TheTokenIsComparedAndAWrongOneIsSaid) {
  TWebServerOptions options;
  options.Token = "secret";
  TServer server(options);
  TPage wrong;
  ASSERT_EQ(wrong.Open(server.Port, "?token=secreT"), 101);
  EXPECT_FALSE(wrong.Hello["control"].get<bool>());
  EXPECT_TRUE(wrong.Hello["tokenRefused"].get<bool>());
  wrong.Send(R"({"type":"motor","motor":3,"position":10})");
  EXPECT_NE(wrong.Next("error")["message"].get<std::string>().find("token"), std::string::npos);
  TPage none;
  ASSERT_EQ(none.Open(server.Port), 101);
  EXPECT_FALSE(none.Hello["tokenRefused"].get<bool>());
  TPage right;
  ASSERT_EQ(right.Open(server.Port, "?token=secret"), 101);
  right.Send(R"({"type":"motor","motor":3,"position":20})");
  for (int i = 0; i < 100 && server.AppliedNow().empty(); ++i) std::this_thread::sleep_for(10ms);
  const std::vector<TMotorMessage> applied = server.AppliedNow();
  ASSERT_EQ(applied.size(), 1u);  // the right token's message alone
  EXPECT_EQ(applied[0].Position, 20);
  EXPECT_EQ(server.Stats().ControlRefused, 1u);
  EXPECT_EQ(server.Stats().TokenRefused, 1u);
}

TEST(WebServer, MotorsTheMapDoesNotListAreCountedAndDropped) {
  TServer server;
  TPage page;
  ASSERT_EQ(page.Open(server.Port), 101);
  for (int motor = 1000; motor < 1100; ++motor)
    page.Send(R"({"type":"motor","motor":)" + std::to_string(motor) + R"(,"position":5})");
  page.Send(R"({"type":"motor","motor":12,"position":7})");
  for (int i = 0; i < 100 && server.AppliedNow().empty(); ++i) std::this_thread::sleep_for(10ms);
  ASSERT_EQ(server.AppliedNow().size(), 1u);
  EXPECT_EQ(server.AppliedNow()[0].Motor, 12u);
  EXPECT_EQ(server.Stats().UnknownMotors, 100u);
  EXPECT_EQ(server.Clients(), 1u);  // still connected: the page may be out of date, not hostile
}

// A page may send so many messages a second; beyond that the server reads
// it later, whatever it sends.
TEST(WebServer, AClientThatFloodsIsReadAtItsRate) {
  TWebServerOptions options;
  options.MaxClientMessages = 100;
  TServer server(options);
  TPage page;
  ASSERT_EQ(page.Open(server.Port), 101);
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < 300; ++i) page.Send(R"({"type":"shown","seq":1})");
  page.Send(R"({"type":"motor","motor":3,"position":9})");
  while (server.AppliedNow().empty() && std::chrono::steady_clock::now() - start < 10s) std::this_thread::sleep_for(10ms);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  ASSERT_EQ(server.AppliedNow().size(), 1u);
  EXPECT_GE(seconds, 1.5);  // 301 messages at 100 a second after a burst of 100
  EXPECT_GT(server.Stats().Throttled, 0u);
}

// Out of the box a page may send 200 messages a second: a slider dragged
// fast (150 messages at once) is read at once, nothing throttled; 450 at
// once are read in about a second and a quarter (200 at once, then 200 a
// second), not in the eight seconds a budget of 50 would take.
TEST(WebServer, APageMaySendTwoHundredMessagesASecond) {
  TServer server;
  const auto sendAndWait = [&server](int messages, std::size_t applied) {
    TPage page;
    EXPECT_EQ(page.Open(server.Port), 101);
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i + 1 < messages; ++i) page.Send(R"({"type":"shown","seq":1})");
    page.Send(R"({"type":"motor","motor":3,"position":9})");
    while (server.AppliedNow().size() < applied && std::chrono::steady_clock::now() - start < 20s)
      std::this_thread::sleep_for(5ms);
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  };
  const double drag = sendAndWait(150, 1);
  ASSERT_EQ(server.AppliedNow().size(), 1u);
  EXPECT_EQ(server.Stats().Throttled, 0u) << "150 messages took " << drag << " s";
  const double flood = sendAndWait(450, 2);
  ASSERT_EQ(server.AppliedNow().size(), 2u);
  EXPECT_GE(flood, 1.0);
  EXPECT_LT(flood, 4.0);
  EXPECT_GT(server.Stats().Throttled, 0u);
}

TEST(WebServer, AHeaderMustComeWithinItsTime) {
  TWebServerOptions options;
  options.HeaderTime = 300ms;
  TServer server(options);
  // Half a request, then nothing.
  const TExchange half = Exchange(server.Port, "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n", 2000ms);
  EXPECT_TRUE(half.Closed);
  EXPECT_TRUE(half.Answer.empty());
  // A kept-alive connection that trickles its second request.
  const std::string request = "GET /favicon.ico HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
  const TExchange trickled = Exchange(server.Port, request, 3000ms, "127.0.0.1", request);
  EXPECT_TRUE(trickled.Closed);
  EXPECT_EQ(trickled.Answer.find("HTTP/1.1 204"), 0u);  // the first was answered ...
  EXPECT_EQ(trickled.Answer.find("HTTP/1.1", 1), std::string::npos);  // ... the second not
  EXPECT_EQ(server.Stats().HeaderTimeouts, 2u);
  // One in time is answered.
  EXPECT_EQ(Exchange(server.Port, request, 500ms).Answer.find("HTTP/1.1 204"), 0u);
}

// `count` connections from `from` that say nothing, once the server has them.
std::vector<tcp::socket> Silent(asio::io_context& io, TServer& server, int count, const std::string& from) {
  std::vector<tcp::socket> sockets;
  for (int i = 0; i < count; ++i) {
    sockets.emplace_back(io);
    sockets.back().open(tcp::v4());
    sockets.back().bind(tcp::endpoint(asio::ip::make_address(from), 0));
    sockets.back().connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), server.Port));
  }
  std::this_thread::sleep_for(100ms);
  return sockets;
}

// An address's share (connections and WebSockets together) is full: its
// connection that made the least progress gives way to its newcomer; with
// only WebSockets to its name, the newcomer is refused. Other addresses
// are not touched.
TEST(WebServer, OneAddressCannotTakeEveryConnection) {
  TWebServerOptions options;
  options.MaxConnectionsPerAddress = 3;
  TServer server(options);
  asio::io_context io;
  std::vector<tcp::socket> held = Silent(io, server, 3, "127.0.0.9");
  std::vector<tcp::socket> others = Silent(io, server, 2, "127.0.0.1");
  const std::string request = "GET /favicon.ico HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
  EXPECT_EQ(Exchange(server.Port, request, 1000ms, "127.0.0.9").Answer.find("HTTP/1.1 204"), 0u);
  EXPECT_EQ(server.Stats().Evicted, 1u);
  char byte;
  beast::error_code error;
  held.front().read_some(asio::buffer(&byte, 1), error);  // its oldest silent one gave way
  EXPECT_TRUE(error);
  for (tcp::socket& other : others) {
    other.non_blocking(true);
    other.read_some(asio::buffer(&byte, 1), error);
    EXPECT_EQ(error, asio::error::would_block);  // the other address's are still open
  }
  held.clear();
  for (int i = 0; i < 100 && server.Stats().OpenConnections > 2; ++i) std::this_thread::sleep_for(10ms);
  // Three WebSockets of one address: its share is full, and nothing of it may give way.
  TPage pages[3];
  for (TPage& page : pages) ASSERT_EQ(page.Open(server.Port, "", "", "127.0.0.9"), 101);
  const TExchange fourth = Exchange(server.Port, request, 1000ms, "127.0.0.9");
  EXPECT_TRUE(fourth.Closed);
  EXPECT_TRUE(fourth.Answer.empty());
  EXPECT_EQ(server.Stats().AddressRefused, 1u);
  EXPECT_EQ(Exchange(server.Port, request, 1000ms, "127.0.0.1").Answer.find("HTTP/1.1 204"), 0u);
}

// A connection that asks and asks is answered at its rate: 20 at once,
// then 20 a second.
TEST(WebServer, AConnectionThatFloodsIsAnsweredAtItsRate) {
  TWebServerOptions options;
  options.MaxRequests = 20;
  TServer server(options);
  std::string requests;
  for (int i = 0; i < 59; ++i) requests += "GET /favicon.ico HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
  requests += "GET /favicon.ico HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
  const auto start = std::chrono::steady_clock::now();
  const TExchange exchange = Exchange(server.Port, requests, 10000ms);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::size_t answered = 0;
  for (std::size_t at = exchange.Answer.find("HTTP/1.1 204"); at != std::string::npos;
       at = exchange.Answer.find("HTTP/1.1 204", at + 1))
    ++answered;
  EXPECT_TRUE(exchange.Closed);
  EXPECT_EQ(answered, 60u);
  EXPECT_GE(seconds, 1.9);
  EXPECT_LT(seconds, 6.0);
  EXPECT_GT(server.Stats().Throttled, 0u);
}

// All connections taken by peers that say nothing: a new page still gets
// in, the one that waited longest giving way.
TEST(WebServer, ANewPageGetsInPastSilentConnections) {
  TWebServerOptions options;
  options.MaxConnections = 4;
  TServer server(options);
  asio::io_context io;
  std::vector<tcp::socket> silent = Silent(io, server, 4, "127.0.0.1");
  for (int i = 0; i < 100 && server.Stats().OpenConnections < 4; ++i) std::this_thread::sleep_for(10ms);
  const std::string request = "GET /favicon.ico HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
  EXPECT_EQ(Exchange(server.Port, request, 1000ms).Answer.find("HTTP/1.1 204"), 0u);
  EXPECT_EQ(server.Stats().Evicted, 1u);
  // The oldest silent one was closed.
  char byte;
  beast::error_code error;
  silent.front().read_some(asio::buffer(&byte, 1), error);
  EXPECT_TRUE(error);
}

// The one that gives way may be the newcomer's own address's last.
TEST(WebServer, AnAddressGivesWayToItself) {
  TWebServerOptions options;
  options.MaxConnections = 1;
  TServer server(options);
  asio::io_context io;
  std::vector<tcp::socket> silent = Silent(io, server, 1, "127.0.0.3");
  const std::string request = "GET /favicon.ico HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
  EXPECT_EQ(Exchange(server.Port, request, 1000ms, "127.0.0.3").Answer.find("HTTP/1.1 204"), 0u);
  EXPECT_EQ(server.Stats().Evicted, 1u);
  for (int i = 0; i < 100 && server.Stats().OpenConnections > 0; ++i) std::this_thread::sleep_for(10ms);
  EXPECT_EQ(server.Stats().OpenConnections, 0u);  // counted back to nothing, not below or above
  EXPECT_EQ(Exchange(server.Port, request, 1000ms, "127.0.0.3").Answer.find("HTTP/1.1 204"), 0u);
}

// /stats.json is made at most once a second however often it is asked for.
// What a parser would take but a proxy may read otherwise is refused: a
// header folded onto the line before, two Host lines, a Transfer-Encoding
// other than one "chunked", a WebSocket key that is not 16 bytes in base64.
TEST(WebServer, AmbiguousRequestsAreRefused) {
  TServer server;
  const std::string ws = "GET /ws HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                         "Sec-WebSocket-Version: 13\r\n";
  const struct {
    std::string Request;
    int Status;
  } cases[] = {
      {"GET /favicon.ico HTTP/1.1\r\nHost: 127.0.0.1\r\nX-A: a\r\n  folded\r\nConnection: close\r\n\r\n", 400},
      {"GET /favicon.ico HTTP/1.1\r\nHost: 127.0.0.1\r\nHost: evil.example\r\nConnection: close\r\n\r\n", 400},
      {"GET /favicon.ico HTTP/1.1\r\nHost: 127.0.0.1\r\nTransfer-Encoding: gzip\r\nConnection: close\r\n\r\n", 400},
      {"GET /favicon.ico HTTP/1.1\r\nHost: 127.0.0.1\r\nTransfer-Encoding: gzip, chunked\r\n\r\n0\r\n\r\n", 400},
      {"GET /favicon.ico HTTP/1.1\r\nHost: 127.0.0.1\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n0\r\n\r\n", 400},
      {ws + "Sec-WebSocket-Key: abc\r\n\r\n", 400},
      {ws + "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ=\r\n\r\n", 400},
      {ws + "\r\n", 400},
      {"GET /favicon.ico HTTP/1.1\r\nHost: 127.0.0.1\r\nX-A: a, b\r\nConnection: close\r\n\r\n", 204},
      {ws + "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n\r\n", 101},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Request);
    const std::string answer = Exchange(server.Port, c.Request, 500ms).Answer;
    ASSERT_GT(answer.size(), 12u);
    EXPECT_EQ(std::stoi(answer.substr(9, 3)), c.Status) << answer;
  }
}

// A close code no endpoint may send (5000 and above) drops the connection
// and is counted; one an application may send closes it as usual.
TEST(WebServer, ACloseCodeNoEndpointMaySendDropsTheConnection) {
  TServer server;
  for (const auto& [code, bad] : {std::pair{4000, 0u}, {5000, 1u}, {65535, 2u}}) {
    SCOPED_TRACE(code);
    TPage page;
    ASSERT_EQ(page.Open(server.Port), 101);
    beast::error_code error;
    page.Ws.close(websocket::close_reason(static_cast<std::uint16_t>(code)), error);
    EXPECT_EQ(!error, code < 5000) << error.message();  // answered in kind, or cut off
    EXPECT_TRUE(server.ClientsBecome(0));
    EXPECT_EQ(server.Stats().BadMessages, bad);
  }
}

// An answer is written as its reader takes it: a slow reader gets the whole
// of it, however long that takes (longer than the header's time); a reader
// that takes nothing for WriteStall is cut off and counted.
TEST(WebServer, AnAnswerIsCutOnlyWhenItsReaderStopsTakingIt) {
  TWebServerOptions options;
  options.HeaderTime = 300ms;
  options.WriteStall = 600ms;
  std::string model(std::size_t{24} << 20, '\0');
  std::mt19937 random(7);
  for (char& c : model) c = static_cast<char>(random());  // does not compress
  TServer server(options, model);
  const auto fetch = [&server](std::chrono::milliseconds pause, std::size_t stopAfter) {
    asio::io_context io;
    tcp::socket socket(io);
    socket.connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), server.Port));
    const std::string path = server.On([&server] { return server.Server->ModelPath(); });
    asio::write(socket, asio::buffer("GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n"));
    std::size_t got = 0;
    beast::error_code error;
    std::vector<char> buffer(1 << 20);
    while (!error && got < stopAfter) {
      got += socket.read_some(asio::buffer(buffer), error);
      std::this_thread::sleep_for(pause);
    }
    if (got >= stopAfter) {  // stops taking it
      std::this_thread::sleep_for(2000ms);
      socket.non_blocking(true);
      while (!error) {
        const std::size_t n = socket.read_some(asio::buffer(buffer), error);
        if (error == asio::error::would_block) break;
        got += n;
      }
    }
    return got;
  };
  const auto start = std::chrono::steady_clock::now();
  EXPECT_GT(fetch(100ms, std::size_t{1} << 40), model.size());  // the header and the whole body
  EXPECT_GT(std::chrono::steady_clock::now() - start, 500ms);
  EXPECT_EQ(server.Stats().WriteStalls, 0u);
  EXPECT_LT(fetch(0ms, std::size_t{1} << 20), model.size());
  for (int i = 0; i < 100 && server.Stats().WriteStalls == 0; ++i) std::this_thread::sleep_for(20ms);
  EXPECT_EQ(server.Stats().WriteStalls, 1u);
}

// Connections whose readers take nothing of a large answer hold every slot:
// the one that moved no byte for longest gives way to a new page.
TEST(WebServer, StuckReadersGiveWayToANewPage) {
  TWebServerOptions options;
  options.MaxConnections = 4;
  std::string model(std::size_t{24} << 20, '\0');
  std::mt19937 random(9);
  for (char& c : model) c = static_cast<char>(random());
  TServer server(options, model);
  const std::string path = server.On([&server] { return server.Server->ModelPath(); });
  asio::io_context io;
  std::vector<tcp::socket> stuck;
  for (int i = 0; i < 4; ++i) {
    stuck.emplace_back(io);
    stuck.back().connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), server.Port));
    asio::write(stuck.back(), asio::buffer("GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"));
    std::this_thread::sleep_for(50ms);
  }
  std::this_thread::sleep_for(200ms);
  const std::string request = "GET /favicon.ico HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
  EXPECT_EQ(Exchange(server.Port, request, 2000ms).Answer.find("HTTP/1.1 204"), 0u);
  EXPECT_EQ(server.Stats().Evicted, 1u);
}

// When the WebSockets are full and one address holds more than half of
// them, a page of another address gets in: the quietest of those gives way
// (1013). An address within its half is not moved for anyone.
TEST(WebServer, AnAddressHoldingMoreThanHalfTheSlotsMakesRoom) {
  TWebServerOptions options;
  options.MaxClients = 4;
  TServer server(options);
  TPage held[4];
  for (TPage& page : held) ASSERT_EQ(page.Open(server.Port, "", "", "127.0.0.9"), 101);
  TPage other;
  EXPECT_EQ(other.Open(server.Port, "", "", "127.0.0.10"), 101);
  EXPECT_EQ(server.Stats().ClientsEvicted, 1u);
  beast::error_code error;
  beast::flat_buffer buffer;
  held[0].Ws.read(buffer, error);
  for (; !error; buffer.clear()) held[0].Ws.read(buffer, error);
  EXPECT_EQ(held[0].Ws.reason().code, websocket::close_code::try_again_later);
  TPage two;
  EXPECT_EQ(two.Open(server.Port, "", "", "127.0.0.10"), 101);  // 127.0.0.9 had 3 of 4
  TPage three;
  EXPECT_EQ(three.Open(server.Port, "", "", "127.0.0.10"), -1);  // two each: full for everyone
  EXPECT_EQ(server.Stats().ClientsEvicted, 2u);
}

// Wrong tokens from one address: five a second are answered at once, then
// each waits twice as long as the one before; another address is not slowed.
TEST(WebServer, WrongTokensAreSlowedPerAddress) {
  TWebServerOptions options;
  options.Token = "secret";
  TServer server(options);
  const auto tryToken = [&server](const std::string& from) {
    TPage page;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(page.Open(server.Port, "?token=wrong", "", from), 101);
    EXPECT_TRUE(page.Hello["tokenRefused"].get<bool>());
    return std::chrono::steady_clock::now() - start;
  };
  std::chrono::steady_clock::duration slowest{};
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < 8; ++i) slowest = std::max(slowest, tryToken("127.0.0.9"));
  // Eight in a row: five at once, then 0.2 s, 0.4 s and 0.8 s.
  EXPECT_GE(std::chrono::steady_clock::now() - start, 1300ms);
  EXPECT_GE(slowest, 750ms);
  const std::uint64_t slowed = server.Stats().TokensSlowed;
  EXPECT_EQ(slowed, 3u);
  EXPECT_LT(tryToken("127.0.0.10"), 150ms);  // another address
  TPage right;
  const auto asked = std::chrono::steady_clock::now();
  EXPECT_EQ(right.Open(server.Port, "?token=secret", "", "127.0.0.9"), 101);  // the right one is never slowed
  EXPECT_LT(std::chrono::steady_clock::now() - asked, 150ms);
  EXPECT_TRUE(right.Hello["control"].get<bool>());
  EXPECT_EQ(server.Stats().TokensSlowed, slowed);
}

// When accepting fails (out of file descriptors, or as here a listening
// socket that was shut down), the server waits between tries instead of
// spinning on the error.
TEST(WebServer, AcceptingBacksOffWhenItFails) {
  TServer server;
  // The server's listening socket, found by its port.
  int listening = -1;
  for (int fd = 0; fd < 4096 && listening < 0; ++fd) {
    sockaddr_in address{};
    socklen_t size = sizeof address;
    int accepting = 0;
    socklen_t length = sizeof accepting;
    if (getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) == 0 && address.sin_family == AF_INET &&
        ntohs(address.sin_port) == server.Port &&
        getsockopt(fd, SOL_SOCKET, SO_ACCEPTCONN, &accepting, &length) == 0 && accepting != 0)
      listening = fd;
  }
  ASSERT_GE(listening, 0);
  const clockid_t clock = server.On([] {
    clockid_t id{};
    pthread_getcpuclockid(pthread_self(), &id);
    return id;
  });
  const auto cpu = [clock] {
    timespec t{};
    clock_gettime(clock, &t);
    return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
  };
  ASSERT_EQ(::shutdown(listening, SHUT_RD), 0);  // every accept fails from now on
  std::this_thread::sleep_for(200ms);
  const double before = cpu();
  std::this_thread::sleep_for(1000ms);
  const double used = cpu() - before;
  EXPECT_GT(server.Stats().AcceptFailures, 0u);
  EXPECT_LT(server.Stats().AcceptFailures, 30u);
  EXPECT_LT(used, 0.1) << "the server's thread used " << used << " s of CPU in a second";
}

TEST(WebServer, StatsAreMadeAtMostOnceASecond) {
  TServer server;
  const std::string request = "GET /stats.json HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
  const auto body = [&] {
    const std::string answer = Exchange(server.Port, request, 1000ms).Answer;
    return json::parse(answer.substr(answer.find("\r\n\r\n") + 4));
  };
  // Just after a second's tick, two answers in quick succession are one text.
  const std::uint64_t before = server.Stats().Requests;
  json first = body(), second = body();
  for (int i = 0; i < 5 && first != second; ++i) first = body(), second = body();
  EXPECT_EQ(first, second);
  EXPECT_GE(server.Stats().Requests, before + 2);
  std::this_thread::sleep_for(1100ms);
  EXPECT_GT(body()["counts"]["requests"].get<std::uint64_t>(), second["counts"]["requests"].get<std::uint64_t>());
}

}  // namespace
}  // namespace quillo
