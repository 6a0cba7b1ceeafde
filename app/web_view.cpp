#include "app/web_view.h"

#include <FL/Fl.H>

#include <boost/asio/post.hpp>
#include <atomic>
#include <sstream>

#include "base/exceptions.h"
#include "doll/motor_map.h"
#include "model/base_mesh.h"

namespace quillo {

bool ParseListen(const std::string& text, std::string& address, unsigned short& port) {
  const std::size_t colon = text.rfind(':');
  address = colon == std::string::npos ? "127.0.0.1" : text.substr(0, colon);
  if (address.size() >= 2 && address.front() == '[' && address.back() == ']') address = address.substr(1, address.size() - 2);
  const std::string digits = colon == std::string::npos ? text : text.substr(colon + 1);
  if (digits.empty() || digits.size() > 5 || digits.find_first_not_of("0123456789") != std::string::npos) return false;
  const int value = std::stoi(digits);
  if (value > 65535 || address.empty()) return false;
  port = static_cast<unsigned short>(value);
  if (address == "localhost") address = "127.0.0.1";
  return true;
}

namespace {

// The view Fl::awake's callbacks may still reach: one queued before a view
// was destroyed finds it gone.
std::atomic<TWebView*> gLiveView{nullptr};

}  // namespace

TWebView::TWebView(const std::string& listen, TGLBaseMesh& model, const TMotorMap& map,
                   std::function<void()> arrived)
    : FPoses(model), FArrived(std::move(arrived)) {
  if (!ParseListen(listen, FOptions.Address, FOptions.Port))
    throw Exception("--web takes PORT or ADDR:PORT, not '" + listen + "'");
  if (FOptions.Address != "127.0.0.1" && FOptions.Address != "::1") FOptions.Token = NewWebToken();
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

std::string TWebView::Url() const {
  const std::string host = FOptions.Address.find(':') != std::string::npos ? "[" + FOptions.Address + "]" : FOptions.Address;
  return "http://" + host + ":" + std::to_string(FServer->Port()) + "/";
}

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
