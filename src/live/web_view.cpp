#include "live/web_view.h"

#include <boost/asio/post.hpp>
#include <sstream>

#include "base/exceptions.h"
#include "doll/motor_map.h"
#include "model/base_mesh.h"
#include "web/listen_address.h"

namespace quillo {

TWebView::TWebView(const TWebViewOptions& options, TGLBaseMesh& model, const TMotorMap& map,
                   std::function<void()> arrived)
    : FPoses(model, map), FArrived(std::move(arrived)) {
  const std::optional<TListenAddress> where = ParseListen(options.Listen);
  if (!where) throw Exception(CheckListen(options.Option, options.Listen));
  FServerOptions.Address = where->Address;
  FServerOptions.Port = where->Port;
  FServerOptions.MaxClients = options.MaxClients;
  FServerOptions.HostNames = options.HostNames;
  if (!IsLocalOnly(FServerOptions.Address)) FServerOptions.Token = NewWebToken();
  TWebContent content;
  std::ostringstream glb;
  model.SaveModelStream("model.glb", glb);
  content.ModelGlb = glb.str();
  content.Figure = FPoses.Figure(model, map);
  FServer = std::make_unique<TWebServer>(FIo, FServerOptions, std::move(content), [this](const TMotorMessage& message) {
    {
      const std::lock_guard<std::mutex> hold(FLock);
      FFromPages.push_back(message);
    }
    if (FArrived) FArrived();
  });
  try {
    FServer->Start();
  } catch (const std::exception& e) {
    throw Exception(options.Option + " " + e.what());
  }
  FServer->Publish(FPoses.Frame(model, std::nullopt));
  FThread = std::jthread([this] { FIo.run(); });
}

TWebView::~TWebView() { Stop(); }

void TWebView::Stop() {
  if (!FThread.joinable()) return;
  boost::asio::post(FIo, [this] {
    FServer->Stop();
    FIo.stop();
  });
  FThread.join();
}

std::string TWebView::StatsJson() const { return FServer->StatsJson(); }

std::vector<std::string> TWebView::Urls() const { return PageUrls(FServerOptions.Address, FServer->Port()); }

void TWebView::Publish(const TGLBaseMesh& model, std::span<const TMotorMessage> moved,
                       std::optional<TWebClock::time_point> arrival) {
  FPoses.Moved(moved);
  std::shared_ptr<const TPoseFrame> frame = FPoses.Frame(model, arrival);
  boost::asio::post(
      FIo, [server = FServer.get(), frame = std::move(frame)]() mutable { server->Publish(std::move(frame)); });
}

std::vector<TMotorMessage> TWebView::Take() {
  const std::lock_guard<std::mutex> hold(FLock);
  std::vector<TMotorMessage> messages;
  messages.swap(FFromPages);
  return messages;
}

}  // namespace quillo
