// A live program's session, opened once the figure is started
// (figure_start.h): the motor link (UDP on loopback), the live model, the
// recording and the web view, as the program's options say. The viewer and
// dollweb run on it; the owner reads the link's sockets when they are
// readable (Link().Descriptors()) and keeps the burst's timer.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "live/figure_start.h"
#include "live/live_model.h"
#include "live/motor_socket.h"
#include "live/web_view_options.h"

namespace quillo {

class TWebView;

struct TLiveSessionOptions {
  int Port = 5121;                     // the motor link's UDP port
  std::string Record;                  // a file every message applied goes to; empty: none
  bool RecordOverwrite = false;        // an existing Record file is replaced (when the session finishes)
  std::optional<TWebViewOptions> Web;  // the web view, when served
};

class TLiveSession {
 public:
  using TClock = TLiveModel::TClock;

  // Opens what a program needs before its figure: the recording (when asked
  // for) and the motor link. Raises Exception for what stops a program: a
  // recording that exists, a port neither loopback address can bind.
  explicit TLiveSession(const TLiveSessionOptions& options);
  ~TLiveSession();
  TLiveSession(const TLiveSession&) = delete;
  TLiveSession& operator=(const TLiveSession&) = delete;
  // Starts the session on `model`, started as `figure` says (its map is
  // kept here; the live model poses through it), and serves the web view
  // when asked for. `pageArrived` is called on the web server's thread when
  // pages sent motor messages (then PageMessages on the owner's). Raises
  // Exception for a web address that cannot be listened on. Once only;
  // Live() and Figure() are there after it.
  void Start(TGLBaseMesh& model, TStartedFigure figure, TLiveModel::TSinks sinks,
             std::function<void()> pageArrived = {});
  bool Started() const { return FLive.has_value(); }

  const TStartedFigure& Figure() const { return FFigure; }
  const TMotorMap& Map() const { return FFigure.Map; }
  TLiveModel& Live() { return *FLive; }
  TMotorSocket& Link() { return *FLink; }
  TWebView* Web() { return FWeb.get(); }
  // What to say once the session is open: the link's warnings, where the
  // recording goes, where the web view is and its token.
  const std::vector<std::string>& Lines() const { return FLines; }

  // Reads what waits on the link's `socket` at `now` into the burst; the
  // messages read (for the owner's counts), and when the burst is due
  // (Settle then). Joint-state datagrams are applied at once.
  struct TRead {
    std::span<const TMotorMessage> Messages;
    TClock::time_point Due;
  };
  TRead Readable(int socket, TClock::time_point now);
  // The messages pages sent, applied now; what was applied.
  std::vector<TMotorMessage> PageMessages(TClock::time_point now);
  // Once a second: the recording written out. Raises its error.
  void EverySecond();
  // The recording finished (a replaced file takes its new contents now).
  // Raises its error; called again, does nothing.
  void Finish();

 private:
  TLiveSessionOptions FOptions;
  TStartedFigure FFigure;
  std::unique_ptr<TMotorRecorder> FRecorder;  // until Start hands it to the live model
  std::optional<TLiveModel> FLive;
  std::unique_ptr<TMotorSocket> FLink;
  std::unique_ptr<TWebView> FWeb;
  std::vector<TMotorMessage> FRead;
  std::vector<TJointValue> FJoints;
  std::vector<std::string> FLines;
};

}  // namespace quillo
