#include "app/web_view.h"

#include <FL/Fl.H>

#include <boost/asio/post.hpp>
#include <atomic>
#include <sstream>

#include "base/exceptions.h"
#include "doll/motor_map.h"
#include "model/base_mesh.h"
#include "web/listen_address.h"

namespace quillo {

namespace {

// The view Fl::awake's callbacks may still reach: one queued before a view
// was destroyed finds it gone.
std::atomic<TWebView*> gLiveView{nullptr};

}  // namespace

TWebView::TWebView(const std::string& listen, TGLBaseMesh& model, const TMotorMap& map,
                   std::function<void()> arrived)
    : FPoses(model, map), FArrived(std::move(arrived)) {
  const std::optional<TListenAddress> where = ParseListen(listen);
  if (!where) throw Exception("--web takes PORT or ADDR:PORT, not '" + listen + "'");
  FOptions.Address = where->Address;
  FOptions.Port = where->Port;
  if (!IsLocalOnly(FOptions.Address)) FOptions.Token = NewWebToken();
  TWebContent content;
  std::ostringstream glb;
  model.SaveModelStream("model.glb", glb);
  content.ModelGlb = glb.str();
  content.Figure = FPoses.Figure(model, map);
  FServer = std::make_unique<TWebServer>(FIo, FOptions, std::move(content), [this](const TMotorMessage& message) {
    {
      const std::lock_guard<std::mutex> hold(FLock);
      FFromPages.push_back(message);
    }
    Fl::awake(Awake, this);
  });
  FServer->Start();
  FServer->Publish(FPoses.Frame(model, std::nullopt));
  gLiveView = this;
  FThread = std::jthread([this] { FIo.run(); });
}

TWebView::~TWebView() {
  gLiveView = nullptr;
  boost::asio::post(FIo, [this] {
    FServer->Stop();
    FIo.stop();
  });
  if (FThread.joinable()) FThread.join();
  FServer.reset();
}

std::vector<std::string> TWebView::Urls() const { return PageUrls(FOptions.Address, FServer->Port()); }

void TWebView::Publish(const TGLBaseMesh& model, std::span<const TMotorMessage> moved,
                       std::optional<TWebClock::time_point> arrival) {
  FPoses.Moved(moved);
  std::shared_ptr<const TPoseFrame> frame = FPoses.Frame(model, arrival);
  boost::asio::post(FIo, [server = FServer.get(), frame = std::move(frame)]() mutable { server->Publish(std::move(frame)); });
}

std::vector<TMotorMessage> TWebView::Take() {
  const std::lock_guard<std::mutex> hold(FLock);
  std::vector<TMotorMessage> messages;
  messages.swap(FFromPages);
  return messages;
}

void TWebView::Awake(void* view) {
  auto* self = static_cast<TWebView*>(view);
  if (gLiveView.load() == self && self->FArrived) self->FArrived();
}

}  // namespace quillo
