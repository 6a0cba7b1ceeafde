#include "live/live_session.h"

#include "live/web_view.h"

namespace quillo {

TLiveSession::TLiveSession(const TLiveSessionOptions& options) : FOptions(options) {
  FLink = std::make_unique<TMotorSocket>(options.Port);  // first: a port taken leaves no recording behind
  FLines.insert(FLines.end(), FLink->Warnings().begin(), FLink->Warnings().end());
  if (!options.Record.empty()) {
    FRecorder = std::make_unique<TMotorRecorder>(options.Record, options.RecordOverwrite);
    FLines.push_back("recording the motor messages into " + options.Record);
  }
}

void TLiveSession::Start(TGLBaseMesh& model, TStartedFigure figure, TLiveModel::TSinks sinks,
                         std::function<void()> pageArrived) {
  FFigure = std::move(figure);
  FLive.emplace(model, FFigure.Map, std::move(sinks));
  if (FRecorder) FLive->Record(std::move(FRecorder));
  if (!FOptions.Web) return;
  FWeb = std::make_unique<TWebView>(*FOptions.Web, model, FFigure.Map, std::move(pageArrived));
  FLive->PublishTo(FWeb.get());
  const std::vector<std::string> urls = FWeb->Urls();
  for (const std::string& url : urls)
    FLines.push_back("serving the web view at " + url + " (motor messages on UDP port " +
                     std::to_string(FLink->Port()) + ")");
  if (!FWeb->Token().empty())
    FLines.push_back("to move motors from a page, open " + urls.front() + "?token=" + FWeb->Token() +
                     " (without it a page only watches)");
}

TLiveSession::~TLiveSession() {
  if (FLive) FLive->PublishTo(nullptr);
  FWeb.reset();
}

TLiveSession::TRead TLiveSession::Readable(int socket, TClock::time_point now) {
  FRead.clear();
  FJoints.clear();
  FLink->Drain(socket, FRead, FJoints);
  if (FLive) FLive->ApplyJoints(FJoints, TLiveModel::TSource::Link, now);  // each datagram a whole pose
  const TClock::time_point due = FRead.empty() || !FLive ? now : FLive->Arrived(FRead, now);
  return {FRead, due};
}

std::vector<TMotorMessage> TLiveSession::PageMessages(TClock::time_point now) {
  std::vector<TMotorMessage> messages = FWeb ? FWeb->Take() : std::vector<TMotorMessage>{};
  if (FLive) FLive->Apply(messages, TLiveModel::TSource::Page, now);
  return messages;
}

void TLiveSession::EverySecond() {
  if (TMotorRecorder* recorder = FLive ? FLive->Recorder() : FRecorder.get()) recorder->Flush();
}

void TLiveSession::Finish() {
  if (TMotorRecorder* recorder = FLive ? FLive->Recorder() : FRecorder.get()) recorder->Finish();
}

}  // namespace quillo
