// dollweb: the doll (or any model) live in a browser. Listens for motor
// messages as the viewer does, poses the model through the same library
// path, and serves the page, the model as .glb and the pose stream. Needs no
// display and no OpenGL.
#include <sys/resource.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/posix/stream_descriptor.hpp>
#include <boost/asio/signal_set.hpp>
#include <boost/asio/steady_timer.hpp>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "live/command_line.h"
#include "live/error_throttle.h"
#include "live/motor_socket.h"
#include "base/application_file_io.h"
#include "base/exceptions.h"
#include "base/memory_stream.h"
#include "doll/doll_files.h"
#include "doll/motor_burst.h"
#include "doll/motor_link.h"
#include "doll/motor_map.h"
#include "model/actor.h"
#include "model/material_library.h"
#include "model/model_files.h"
#include "tool_main.h"
#include "web/listen_address.h"
#include "web/pose_source.h"
#include "web/web_server.h"

namespace {

using namespace quillo;
namespace asio = boost::asio;

constexpr const char* kSynopsis =
    "usage: dollweb [--listen ADDR:PORT] [--port N] [--host-name NAME ...] [--model FILE] [--add FILE ...] [--motor-map MAP]\n"
    "               [--max-clients N] [--tolerate-missing-textures] [--strict] [--package-path DIR ...]";
constexpr const char* kDescription =
    "Shows the doll (or --model) live in a web browser: listens for motor\n"
    "messages as the viewer does (UDP on 127.0.0.1, --port), poses the model\n"
    "and serves a page with the model, a motor panel and the pose stream over\n"
    "HTTP and WebSocket. Open http://ADDR:PORT/ in a browser.";
constexpr const char* kFooter =
    "By default only this machine can open the page (127.0.0.1:5180). With\n"
    "--listen 0.0.0.0:5180 (or an address of this machine) other devices can\n"
    "watch; moving motors from the page then needs the token printed at start\n"
    "(open the page as http://ADDR:PORT/?token=...). The motor messages may come\n"
    "from dollmotor or the controlling program, as for the viewer.\n"
    "On a start-up error the message is on stderr and the exit status is 1.";

struct TOptions {
  std::string Listen = "127.0.0.1:5180";
  int Port = 5121;
  std::size_t MaxClients = 16;
  std::vector<std::string> HostNames;
  TModelOptions Model;
};

std::unique_ptr<CLI::App> CommandLine(TOptions& options) {
  std::unique_ptr<CLI::App> app = MakeCommandLine("dollweb", kSynopsis, kDescription, kFooter);
  app->add_option("--listen", options.Listen,
                  "where the page is served: ADDR:PORT (default 127.0.0.1:5180; another address opens it to a "
                  "network, and then moving motors needs the token)")
      ->type_name("ADDR:PORT");
  app->add_option("--port", options.Port, "the UDP port motor messages arrive on (default 5121, as the viewer's)")
      ->type_name("N")
      ->check(CLI::Range(1, 65535));
  app->add_option("--max-clients", options.MaxClients, "pages connected at once (default 16)")
      ->type_name("N")
      ->check(CLI::Range(1, 1024));
  app->add_option("--host-name", options.HostNames,
                  "a name the page is opened by besides its address, localhost and this machine's name (as behind "
                  "a proxy); requests naming any other are refused")
      ->type_name("NAME");
  AddModelOptions(*app, options.Model, moModel | moAdd | moMotorMap | moReading);
  return app;
}

int Run(const TOptions& o) {
  const std::optional<TListenAddress> listen = ParseListen(o.Listen);
  if (!listen) throw TUsageError{"--listen takes ADDR:PORT or PORT (port 0 to 65535), not '" + o.Listen + "'"};

  // The model, as the viewer reads it.
  TGLMaterialLibrary library;
  TGLActor actor;
  actor.SetMaterialLibrary(&library);
  TModelReadOptions read = o.Model.ReadOptions(!o.Model.Model.empty(), std::getenv("ROS_PACKAGE_PATH"));
  TModelReadReport report;
  if (o.Model.Model.empty()) {
    TModelReadOptions exact = read;
    exact.Compatible = false;
    exact.Folder = ProgramFolder();  // the doll's texture bitmaps are files beside the program
    TMemoryStream kelmar(DollModelSmd().data(), DollModelSmd().size());
    report = actor.LoadModelStream("kelmar.smd", kelmar, exact);
    TMemoryStream walkhm(DollWalkSmd().data(), DollWalkSmd().size());
    report.Append(actor.AddModelStream("walkhm.smd", walkhm, exact));
  } else {
    report = ReadModelFile(actor, o.Model.Model, TModelRead::Load, read);
  }
  for (const std::string& add : o.Model.Adds) report.Append(ReadModelFile(actor, add, TModelRead::Add, read));
  for (const std::string& skipped : report.SkippedPictures)
    std::fprintf(stderr, "dollweb: %s; the model is shown without that texture\n", skipped.c_str());
  for (const std::string& skipped : report.SkippedMeshes)
    std::fprintf(stderr, "dollweb: %s; the model is shown without that mesh\n", skipped.c_str());
  for (const std::string& warning : report.Warnings) std::fprintf(stderr, "dollweb: %s\n", warning.c_str());
  const TMotorMap map = LoadMotorMap(o.Model.MotorMap, actor.Skeleton);
  if (const std::string note = MotorsWithoutJointNote(actor.Skeleton, map); !note.empty())
    std::fprintf(stderr, "dollweb: %s\n", note.c_str());

  // The model as the page loads it, written once; posing then needs the
  // skeleton alone.
  TWebContent content;
  std::ostringstream glb;
  actor.SaveModelStream("model.glb", glb);
  content.ModelGlb = glb.str();
  TPoseSource poses(actor, map);
  content.Figure = poses.Figure(actor, map);
  actor.MeshObjects.Clear();

  TWebServerOptions web;
  web.Address = listen->Address;
  web.Port = listen->Port;
  web.MaxClients = o.MaxClients;
  web.HostNames = o.HostNames;
  if (!IsLocalOnly(web.Address)) web.Token = NewWebToken();

  asio::io_context io;
  TJointLimitNotes notes;
  std::unique_ptr<TWebServer> server;
  // An error that every message repeats (a motor the model cannot follow) is
  // said once a second at most, with its count.
  TErrorThrottle errors;
  const auto say = [](const std::string& line) { std::fprintf(stderr, "dollweb: %s\n", line.c_str()); };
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
  const auto apply = [&](std::span<const TMotorMessage> messages, TWebClock::time_point arrival) {
    WMMotorBatch(
        actor, map, messages,
        [&](const std::exception& e) {
          if (const auto line = errors.Report(e.what(), TErrorThrottle::TClock::now())) say(*line);
        },
        &notes);
    for (const std::string& line : notes.Take()) std::fprintf(stderr, "dollweb: %s\n", line.c_str());
    poses.Moved(messages);
    server->Publish(poses.Frame(actor, arrival));
  };
  server = std::make_unique<TWebServer>(io, web, std::move(content), [&](const TMotorMessage& message) {
    apply(std::span(&message, 1), TWebClock::now());
  });
  TMotorSocket socket(o.Port);
  for (const std::string& warning : socket.Warnings()) std::fprintf(stderr, "dollweb: %s\n", warning.c_str());
  server->Start();
  server->Publish(poses.Frame(actor, std::nullopt));

  // The motor link: a sender's burst of datagrams is one pose (motor_burst.h);
  // the pose's arrival is the burst's first read.
  std::vector<std::unique_ptr<asio::posix::stream_descriptor>> links;
  TMotorBurst burst;
  asio::steady_timer settle(io);
  const auto flush = [&] {
    if (!burst.Batch.empty()) apply(burst.Batch, *burst.First());
    burst.Clear();
  };
  std::function<void(asio::posix::stream_descriptor&, int)> wait = [&](asio::posix::stream_descriptor& link, int fd) {
    link.async_wait(asio::posix::stream_descriptor::wait_read, [&, fd](const boost::system::error_code& error) {
      if (error) return;
      const TWebClock::time_point now = TWebClock::now();
      socket.Drain(fd, burst.Batch);
      const TWebClock::time_point due = burst.Read(now);
      if (due <= now) {
        settle.cancel();
        flush();
      } else {
        settle.expires_at(due);
        settle.async_wait([&](const boost::system::error_code& cancelled) {
          if (!cancelled) flush();
        });
      }
      wait(link, fd);
    });
  };
  for (const int fd : socket.Descriptors()) {
    links.push_back(std::make_unique<asio::posix::stream_descriptor>(io, ::dup(fd)));
    wait(*links.back(), fd);
  }
  asio::signal_set stop(io, SIGINT, SIGTERM);
  stop.async_wait([&](const boost::system::error_code&, int) {
    server->Stop();
    settle.cancel();
    errorTick.cancel();
    for (auto& link : links) link->cancel();
    io.stop();
  });

  const std::vector<std::string> urls = PageUrls(web.Address, server->Port());
  for (const std::string& url : urls)
    std::printf("dollweb: serving %s (motor messages on UDP port %d)\n", url.c_str(), socket.Port());
  if (!web.Token.empty())
    std::printf("dollweb: to move motors from a page, open %s?token=%s (without it a page only watches)\n",
                urls.front().c_str(), web.Token.c_str());
  std::fflush(stdout);
  io.run();
  std::fprintf(stderr, "dollweb: %s", server->StatsJson().c_str());
  actor.SetMaterialLibrary(nullptr);
  return 0;
}

}  // namespace

int main(int argc, char** argv) { return quillo::RunTool(argc, argv, CommandLine, Run); }
