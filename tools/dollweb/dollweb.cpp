// dollweb: the doll (or any model) live in a browser. Listens for motor
// messages as the viewer does, poses the model through the same live path,
// and serves the page, the model as .glb and the pose stream. Needs no
// display and no OpenGL.
#include <unistd.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/posix/stream_descriptor.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/signal_set.hpp>
#include <boost/asio/steady_timer.hpp>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "live/command_line.h"
#include "live/error_throttle.h"
#include "live/figure_start.h"
#include "live/live_session.h"
#include "live/web_view.h"
#include "model/actor.h"
#include "model/material_library.h"
#include "tool_main.h"
#include "web/listen_address.h"

namespace {

using namespace quillo;
namespace asio = boost::asio;

constexpr const char* kSynopsis =
    "usage: dollweb [--listen ADDR:PORT] [--port N] [--host-name NAME ...] [--model FILE] [--add FILE ...] "
    "[--motor-map MAP]\n"
    "               [--max-clients N] [--tolerate-missing-textures] [--strict] [--package-path DIR ...]";
constexpr const char* kDescription =
    "Shows the doll (or --model) live in a web browser: listens for motor\n"
    "messages as the viewer does (UDP on 127.0.0.1, --port), poses the model\n"
    "and serves a page with the model, a motor panel and the pose stream over\n"
    "HTTP and WebSocket. Open http://ADDR:PORT/ in a browser.";
constexpr const char* kFooter =
    "By default only this machine can open the page (127.0.0.1:5180). With\n"
    "--listen 0.0.0.0:5180 (or an address of this machine) other devices can\n"
    "watch; moving motors from a page then needs the token printed at start\n"
    "(open the page as http://ADDR:PORT/?token=...). The motor messages may come\n"
    "from dollmotor or the controlling program, as for the viewer.\n"
    "On a start-up error the message is on stderr and the exit status is 1.";

struct TOptions {
  int Port = 5121;
  TWebViewOptions Web;
  TModelOptions Model;
};

std::unique_ptr<CLI::App> CommandLine(TOptions& options) {
  std::unique_ptr<CLI::App> app = MakeCommandLine("dollweb", kSynopsis, kDescription, kFooter);
  CheckEach(*app->add_option("--listen", options.Web.Listen,
                             "where the page is served: ADDR:PORT (default 127.0.0.1:5180; another address opens it "
                             "to a network, and then moving motors needs the token)")
                 ->type_name("ADDR:PORT"),
            [](const std::string& text) { return CheckListen("--listen", text); });
  app->add_option("--port", options.Port, "the UDP port motor messages arrive on (default 5121, as the viewer's)")
      ->type_name("N")
      ->check(CLI::Range(1, 65535));
  app->add_option("--max-clients", options.Web.MaxClients, "pages connected at once (default 16)")
      ->type_name("N")
      ->check(CLI::Range(1, 1024));
  app->add_option("--host-name", options.Web.HostNames,
                  "a name the page is opened by besides its address, localhost and this machine's name (as behind "
                  "a proxy); requests naming any other are refused")
      ->type_name("NAME");
  AddModelOptions(*app, options.Model, moModel | moAdd | moMotorMap | moReading);
  return app;
}

int Run(const TOptions& o) {
  const auto say = [](const std::string& line) { std::fprintf(stderr, "dollweb: %s\n", line.c_str()); };
  TGLMaterialLibrary library;
  TGLActor actor;
  actor.SetMaterialLibrary(&library);
  TStartedFigure figure = StartFigure(actor, ProgramFigureStart(o.Model));
  for (const std::string& line : figure.Lines()) say(line);

  asio::io_context io;
  // An error that every message repeats (a motor the model cannot follow) is
  // said once a second at most, with its count.
  TErrorThrottle errors;
  TLiveModel::TSinks sinks;
  sinks.Error = [&](const std::exception& e) {
    if (const auto line = errors.Report(e.what(), TErrorThrottle::TClock::now())) say(*line);
  };
  sinks.Note = say;
  TLiveSessionOptions options;
  options.Port = o.Port;
  options.Web = o.Web;
  TLiveSession session(options);
  session.Start(actor, std::move(figure), sinks,
                [&io, &session] { asio::post(io, [&session] { session.PageMessages(TLiveSession::TClock::now()); }); });
  actor.MeshObjects.Clear();  // the page has the model; posing needs the skeleton alone

  asio::steady_timer errorTick(io);
  std::function<void()> tickErrors = [&] {
    errorTick.expires_after(std::chrono::seconds(1));
    errorTick.async_wait([&](const boost::system::error_code& cancelled) {
      if (cancelled) return;
      for (const std::string& line : errors.Flush(TErrorThrottle::TClock::now())) say(line);
      tickErrors();
    });
  };
  tickErrors();

  // The motor link: each burst is one pose, applied when it is due.
  asio::steady_timer settle(io);
  std::function<void()> settleWhenDue = [&] {
    if (const auto due = session.Live().Settle(TLiveSession::TClock::now())) {
      settle.expires_at(*due);
      settle.async_wait([&](const boost::system::error_code& cancelled) {
        if (!cancelled) settleWhenDue();
      });
    }
  };
  std::vector<std::unique_ptr<asio::posix::stream_descriptor>> links;
  std::function<void(asio::posix::stream_descriptor&, int)> wait = [&](asio::posix::stream_descriptor& link, int fd) {
    link.async_wait(asio::posix::stream_descriptor::wait_read, [&, fd](const boost::system::error_code& error) {
      if (error) return;
      session.Readable(fd, TLiveSession::TClock::now());
      settle.cancel();
      settleWhenDue();
      wait(link, fd);
    });
  };
  for (const int fd : session.Link().Descriptors()) {
    links.push_back(std::make_unique<asio::posix::stream_descriptor>(io, ::dup(fd)));
    wait(*links.back(), fd);
  }
  asio::signal_set stop(io, SIGINT, SIGTERM);
  stop.async_wait([&](const boost::system::error_code&, int) {
    settle.cancel();
    errorTick.cancel();
    for (auto& link : links) link->cancel();
    io.stop();
  });

  for (const std::string& line : session.Lines()) std::printf("dollweb: %s\n", line.c_str());
  std::fflush(stdout);
  io.run();
  session.Web()->Stop();
  std::fprintf(stderr, "dollweb: %s", session.Web()->StatsJson().c_str());
  actor.SetMaterialLibrary(nullptr);
  return 0;
}

}  // namespace

int main(int argc, char** argv) { return quillo::RunTool(argc, argv, CommandLine, Run); }
