// What the server answers to a request, without a socket: the names it
// answers to, compression, validators, the model's address, the WebSocket's
// refusals.
#include "web/web_routes.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include "web/web_server.h"

namespace quillo {
namespace {

namespace http = boost::beast::http;

// The 11 is Beast's form of HTTP/1.1. An empty host leaves the Host header out altogether instead
// of sending an empty one, which is how the tests ask without a Host.
TWebRequest Get(const std::string& target, const std::string& host = "127.0.0.1:5180") {
  TWebRequest request(http::verb::get, target, 11);
  if (!host.empty()) request.set(http::field::host, host);
  return request;
}

// Starts from Get and adds what a WebSocket handshake needs, so a test can spoil one part and know
// that part caused the refusal. An empty origin sends no Origin header, as a client that is not a
// browser would.
TWebRequest Upgrade(const std::string& host, const std::string& origin, const std::string& target = "/ws") {
  TWebRequest request = Get(target, host);
  request.set(http::field::connection, "Upgrade");
  request.set(http::field::upgrade, "websocket");
  request.set(http::field::sec_websocket_key, "dGhlIHNhbXBsZSBub25jZQ==");
  request.set(http::field::sec_websocket_version, "13");
  if (!origin.empty()) request.set(http::field::origin, origin);
  return request;
}

// Undoes a gzip body in one call. The window bits are 15 for the largest window, plus 16 so that
// zlib accepts a gzip wrapper and nothing else; a raw or zlib stream would fail here.
std::string Gunzip(std::string_view bytes) {
  z_stream z{};
  EXPECT_EQ(inflateInit2(&z, 15 + 16), Z_OK);
  // The output room is fixed in advance: 1000 bytes in give 21024 bytes of room. Z_FINISH reports
  // Z_STREAM_END only when the whole result fits, so a body that shrank much beyond twenty to one
  // would fail the check below and need a larger factor.
  std::string out(bytes.size() * 20 + 1024, '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
  z.avail_in = static_cast<uInt>(bytes.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  EXPECT_EQ(inflate(&z, Z_FINISH), Z_STREAM_END);
  out.resize(z.total_out);
  inflateEnd(&z);
  return out;
}

// The routes with their options, content and counters, one set per test. Routes is built last,
// from Options and Content already filled, so changing either afterwards is no way to set up a
// case. MaxClients is 4, which the loads in TheStreamsRefusals count on, and doll.example is the
// one extra host name.
struct TRoutes {
  explicit TRoutes(std::string model = std::string(50000, 'm'), std::string address = "127.0.0.1",
                   std::string token = "") {
    Options.Address = std::move(address);
    Options.Token = std::move(token);
    Options.MaxClients = 4;
    Options.HostNames = {"doll.example"};
    Content.ModelGlb = std::move(model);
    Content.Figure = R"({"bones":[],"motors":[]})";
    Routes = std::make_unique<TWebRoutes>(Options, Content);
  }
  // For requests that must be answered, not upgraded. If the route opens a stream instead, the
  // test fails and an empty answer comes back, so the caller's checks go on without std::get
  // throwing. Counts add up in Stats over all calls on the same fixture.
  TWebAnswer Answer(const TWebRequest& request, const TWebLoad& load = {}) {
    auto routed = Routes->Route(request, load, Stats);
    EXPECT_TRUE(std::holds_alternative<TWebAnswer>(routed));
    return std::holds_alternative<TWebAnswer>(routed) ? std::get<TWebAnswer>(routed) : TWebAnswer{};
  }
  TWebServerOptions Options;
  TWebContent Content;
  TWebStats Stats;
  std::unique_ptr<TWebRoutes> Routes;
};

// A page of another site whose name was pointed at this machine (DNS
// rebinding) names its own host: refused, the stream above all.
TEST(WebRoutes, TheHostMustBeANameThisServerAnswersTo) {
  TRoutes routes;
  struct TCase {
    const char* Host;
    bool Allowed;
  };
  const TCase cases[] = {
      {"127.0.0.1:5180", true},   {"127.0.0.1", true},          {"localhost:5180", true},
      {"LocalHost", true},        {"[::1]:5180", true},         {"192.168.1.20:5180", true},
      {"doll.example:80", true},  {"attacker.example:5180", false}, {"127.0.0.1.attacker.example", false},
      {"localhost.attacker.example", false}, {"2130706433:5180", false}, {"", false},
      {"[::1", false},            {"doll.example.evil", false},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Host);
    EXPECT_EQ(routes.Routes->HostAllowed(c.Host), c.Allowed);
    const TWebAnswer page = routes.Answer(Get("/", c.Host));
    // Compares two truths, so it fails both when a refused host gets the page and when an allowed
    // one is forbidden.
    EXPECT_EQ(page.Status == http::status::forbidden, !c.Allowed);
  }
  // The stream from a rebound name, its Origin matching: no control, no stream.
  auto routed = routes.Routes->Route(Upgrade("attacker.example:5180", "http://attacker.example:5180"), {}, routes.Stats);
  ASSERT_TRUE(std::holds_alternative<TWebAnswer>(routed));
  EXPECT_EQ(std::get<TWebAnswer>(routed).Status, http::status::forbidden);
  // Seven rows of the table are refused, each counted once by its page request; asking HostAllowed
  // directly does not count. The eighth is the upgrade above. The request without a Host comes
  // after this check and so is not in the sum.
  EXPECT_EQ(routes.Stats.HostRefused, 7u + 1u);
  // A request without a Host at all.
  EXPECT_EQ(routes.Answer(Get("/", "")).Status, http::status::forbidden);
}

TEST(WebRoutes, FilesAreCompressedForClientsThatTakeGzip) {
  TRoutes routes;
  TWebRequest request = Get("/three/three.core.js");
  const TWebAnswer plain = routes.Answer(request);
  ASSERT_EQ(plain.Status, http::status::ok);
  EXPECT_TRUE(plain.Encoding.empty());
  // The plain form must say Vary too: a cache that stored it without that could hand it to clients
  // whose Accept-Encoding would have got the other form.
  EXPECT_TRUE(plain.Vary);
  struct TCase {
    const char* Accept;
    bool Gzip;
  };
  // The coding is matched as a whole word in any case, so gzipx does not count. A star takes gzip
  // in, and q=0 is an explicit no although the name is there.
  for (const TCase c : {TCase{"gzip, deflate, br", true}, TCase{"br;q=1.0, gzip;q=0.8", true}, TCase{"GZIP", true},
                        TCase{"*", true}, TCase{"gzip;q=0", false}, TCase{"deflate", false}, TCase{"gzipx", false}}) {
    SCOPED_TRACE(c.Accept);
    request.set(http::field::accept_encoding, c.Accept);
    const TWebAnswer answer = routes.Answer(request);
    EXPECT_EQ(answer.Encoding == "gzip", c.Gzip);
    if (c.Gzip) {
      EXPECT_LT(answer.Body.size(), plain.Body.size() / 3);
      EXPECT_EQ(Gunzip(answer.Body), plain.Body);
      EXPECT_NE(answer.ETag, plain.ETag);  // a validator per form
    }
  }
}

// What gzip cannot shrink by a tenth (a model of pictures, say) is sent as
// it is, to every client.
TEST(WebRoutes, WhatDoesNotCompressIsSentAsItIs) {
  std::string noise(20000, '\0');
  std::uint64_t x = 88172645463325252ull;
  // A xorshift generator, its steps run left to right by the comma operators, with the low byte of
  // each state kept. The fixed start makes the same noise on every run; it must not be zero, or
  // every byte would be zero and compress very well.
  for (char& c : noise) x ^= x << 13, x ^= x >> 7, x ^= x << 17, c = static_cast<char>(x);
  for (const bool compressible : {false, true}) {
    SCOPED_TRACE(compressible);
    // Both models are 20000 bytes long, so only their content can decide whether gzip is used.
    TRoutes routes(compressible ? std::string(20000, 'm') : noise);
    TWebRequest request = Get(routes.Routes->ModelPath());
    request.set(http::field::accept_encoding, "gzip");
    const TWebAnswer answer = routes.Answer(request);
    EXPECT_EQ(answer.Encoding == "gzip", compressible);
    // With a single form for every client there is nothing to vary on, so the header is left out.
    EXPECT_EQ(answer.Vary, compressible);
    if (!compressible) {
      EXPECT_EQ(answer.Body, noise);
    }
  }
}

// A reload asks with the validator it has: nothing is sent again.
TEST(WebRoutes, AKnownETagIsAnsweredNotModified) {
  TRoutes routes;
  for (const char* accept : {"", "gzip"}) {
    TWebRequest request = Get("/page.js");
    if (*accept) request.set(http::field::accept_encoding, accept);
    const TWebAnswer first = routes.Answer(request);
    ASSERT_FALSE(first.ETag.empty());
    EXPECT_EQ(first.CacheControl, "no-cache");
    // The known validator stands second in the list, so the server has to look through the whole
    // list and not just at its start. The request keeps its Accept-Encoding, because the gzip form
    // has an ETag of its own.
    request.set(http::field::if_none_match, "\"other\", " + std::string(first.ETag));
    const TWebAnswer again = routes.Answer(request);
    EXPECT_EQ(again.Status, http::status::not_modified);
    EXPECT_TRUE(again.Body.empty());
    request.set(http::field::if_none_match, "\"other\"");
    EXPECT_EQ(routes.Answer(request).Status, http::status::ok);
  }
}

// The model's address follows its bytes: a page that reconnects to a server
// with another model sees another address (and may keep each for good).
TEST(WebRoutes, TheModelsAddressChangesWithTheModel) {
  // Two instances with equal bytes show that the address depends on the content alone and not on
  // the instance; the third has the same length, so length cannot be what tells them apart.
  TRoutes one(std::string(1000, 'a')), same(std::string(1000, 'a')), other(std::string(1000, 'b'));
  EXPECT_EQ(one.Routes->ModelPath(), same.Routes->ModelPath());
  EXPECT_NE(one.Routes->ModelPath(), other.Routes->ModelPath());
  EXPECT_TRUE(one.Routes->ModelPath().starts_with("/model/"));
  const TWebAnswer model = one.Answer(Get(one.Routes->ModelPath()));
  EXPECT_EQ(model.Status, http::status::ok);
  EXPECT_EQ(model.Body, std::string(1000, 'a'));
  EXPECT_NE(model.CacheControl.find("immutable"), std::string_view::npos);
  // An address made for other bytes is not found, rather than answered with this model, which a
  // browser would then keep under the wrong address for good.
  EXPECT_EQ(one.Answer(Get(other.Routes->ModelPath())).Status, http::status::not_found);
  EXPECT_EQ(one.Answer(Get("/model.glb")).CacheControl, "no-cache");  // the plain address: revalidated
}

TEST(WebRoutes, TheStreamsRefusals) {
  TRoutes routes(std::string(100, 'm'), "127.0.0.2", "secret");
  const std::string host = "127.0.0.2:5180";
  struct TCase {
    const char* Name;
    TWebRequest Request;
    TWebLoad Load;
    http::status Status;  // ok: opened
    bool Control;
  };
  // The first number of a load is the clients already open, out of 4. At 3 a watcher is refused
  // and the token still gets in; at 4 the token is refused as well. Control is compared only for
  // rows that open, so its value in a refused row has no effect.
  const TCase cases[] = {
      {"a watcher", Upgrade(host, "http://" + host), {}, http::status::ok, false},
      {"with the token", Upgrade(host, "http://" + host, "/ws?token=secret"), {}, http::status::ok, true},
      {"no Origin (not a browser)", Upgrade(host, ""), {}, http::status::ok, false},
      {"another origin", Upgrade(host, "http://evil.example"), {}, http::status::forbidden, false},
      {"another path", Upgrade(host, "http://" + host, "/other"), {}, http::status::not_found, false},
      {"a watcher when one slot is left", Upgrade(host, ""), {3, 3, nullptr}, http::status::service_unavailable, false},
      {"the token when one slot is left", Upgrade(host, "", "/ws?token=secret"), {3, 3, nullptr}, http::status::ok, true},
      {"the token when full", Upgrade(host, "", "/ws?token=secret"), {4, 3, nullptr}, http::status::service_unavailable,
       true},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    auto routed = routes.Routes->Route(c.Request, c.Load, routes.Stats);
    if (c.Status == http::status::ok) {
      ASSERT_TRUE(std::holds_alternative<TWebUpgrade>(routed));
      EXPECT_EQ(std::get<TWebUpgrade>(routed).Control, c.Control);
    } else {
      ASSERT_TRUE(std::holds_alternative<TWebAnswer>(routed));
      EXPECT_EQ(std::get<TWebAnswer>(routed).Status, c.Status);
    }
  }
  // The two are the watcher at 3 clients and the token at 4. The wrong path and the foreign origin
  // are not counted as refused clients.
  EXPECT_EQ(routes.Stats.ClientsRefused, 2u);
  EXPECT_EQ(routes.Stats.OriginRefused, 1u);
}

// What a request's raw header may not hold: each fault said, and what is
// fine passes (lines are CRLF or bare LF ended; names in any case).
TEST(WebRoutes, RawHeaderFaults) {
  // An empty fault means the header passes. The Host row differs in case to show that repeats are
  // found whatever their spelling, and a repeated chunked is a fault both on two lines and within
  // one.
  const struct {
    const char* Header;
    const char* Fault;
  } cases[] = {
      {"GET / HTTP/1.1\r\nHost: a\r\n\r\n", ""},
      {"GET / HTTP/1.1\r\nHost: a\r\nTransfer-Encoding: Chunked \r\n\r\n", ""},
      {"GET / HTTP/1.1\nHost: a\nX: b\n\n", ""},
      {"GET / HTTP/1.1\r\nHost: a\r\nX: b\r\n c\r\n\r\n", "a header line folded onto the one before (obs-fold)"},
      {"GET / HTTP/1.1\r\nHost: a\r\n\tc\r\n\r\n", "a header line folded onto the one before (obs-fold)"},
      {"GET / HTTP/1.1\r\nHost: a\r\nhOST: b\r\n\r\n", "more than one Host header"},
      {"GET / HTTP/1.1\r\nHost: a\r\nTransfer-Encoding: gzip\r\n\r\n",
       "a Transfer-Encoding other than one \"chunked\""},
      {"GET / HTTP/1.1\r\nHost: a\r\nTransfer-Encoding: chunked\r\nTransfer-Encoding: chunked\r\n\r\n",
       "a Transfer-Encoding other than one \"chunked\""},
      {"GET / HTTP/1.1\r\nHost: a\r\nTransfer-Encoding: chunked, chunked\r\n\r\n",
       "a Transfer-Encoding other than one \"chunked\""},
  };
  for (const auto& c : cases) EXPECT_EQ(RequestHeaderFault(c.Header), c.Fault) << c.Header;
  boost::beast::error_code error;
  // The reader refuses such a header too, and reports it as bad_field.
  EXPECT_FALSE(ReadWebRequest("GET / HTTP/1.1\r\nHost: a\r\nHost: b\r\n\r\n", error));
  EXPECT_EQ(error, http::error::bad_field);
  EXPECT_TRUE(ReadWebRequest("GET / HTTP/1.1\r\nHost: a\r\n\r\n", error));
}

// A WebSocket key must be 16 bytes in base64.
TEST(WebRoutes, TheWebSocketKeyIsSixteenBytes) {
  TRoutes routes(std::string(100, 'm'), "127.0.0.2", "");
  const std::string host = "127.0.0.2:5180";
  // Sixteen bytes make 24 characters: fifteen bytes fill 20, and the last takes two more and two
  // equals signs. One sign gives 23 characters and three give 25, while the key with an
  // exclamation mark has the right length but a character outside the alphabet.
  for (const auto& [key, good] : {std::pair<const char*, bool>{"dGhlIHNhbXBsZSBub25jZQ==", true},
                                  {"AAAAAAAAAAAAAAAAAAAAAA==", true},
                                  {"abc", false},
                                  {"dGhlIHNhbXBsZSBub25jZQ=", false},
                                  {"dGhlIHNhbXBsZSBub25jZQ===", false},
                                  {"dGhlIHNhbXBsZSBub25jZ!==", false},
                                  {"", false}}) {
    SCOPED_TRACE(key);
    // No Origin and no token, so the key is the only thing that can be refused.
    TWebRequest request = Upgrade(host, "");
    request.set(http::field::sec_websocket_key, key);
    const auto routed = routes.Routes->Route(request, {}, routes.Stats);
    EXPECT_EQ(std::holds_alternative<TWebUpgrade>(routed), good);
    if (!good) {
      EXPECT_EQ(std::get<TWebAnswer>(routed).Status, http::status::bad_request);
    }
  }
}

TEST(WebRoutes, MethodsPathsAndHead) {
  TRoutes routes;
  TWebRequest post = Get("/");
  post.method(http::verb::post);
  EXPECT_EQ(routes.Answer(post).Status, http::status::method_not_allowed);
  EXPECT_EQ(routes.Answer(Get("/../../etc/passwd")).Status, http::status::not_found);
  // The query is not part of the path that is looked up.
  EXPECT_EQ(routes.Answer(Get("/index.html?x=1")).Status, http::status::ok);
  TWebRequest head = Get("/");
  head.method(http::verb::head);
  const TWebAnswer answer = routes.Answer(head);
  EXPECT_TRUE(answer.Head);
  EXPECT_FALSE(answer.Body.empty());  // its length is said; the server sends no body
  // The counters cover the whole test: one POST and one unknown path. HEAD is an allowed method
  // and adds to neither.
  EXPECT_EQ(routes.Stats.WrongMethod, 1u);
  EXPECT_EQ(routes.Stats.NotFound, 1u);
}

}  // namespace
}  // namespace quillo
