#include "live/live_model.h"

#include "doll/motor_map.h"
#include "live/web_view.h"
#include "model/base_mesh.h"

namespace quillo {

TLiveModel::TLiveModel(TGLBaseMesh& model, const TMotorMap& map, TSinks sinks)
    : FModel(model), FMap(map), FSinks(std::move(sinks)) {}

TLiveModel::TClock::time_point TLiveModel::Arrived(std::span<const TMotorMessage> messages, TClock::time_point now) {
  FBurst.Batch.insert(FBurst.Batch.end(), messages.begin(), messages.end());
  FDue = FBurst.Read(now);
  return FDue;
}

std::optional<TLiveModel::TClock::time_point> TLiveModel::Settle(TClock::time_point now) {
  if (FBurst.Batch.empty()) {
    FBurst.Clear();
    return std::nullopt;
  }
  if (now < FDue) return FDue;
  const TClock::time_point first = FBurst.First().value_or(now);
  Apply(FBurst.Batch, TSource::Link, first);
  FBurst.Clear();
  return std::nullopt;
}

void TLiveModel::Apply(std::span<const TMotorMessage> messages, TSource source, TClock::time_point arrival) {
  if (messages.empty()) return;
  if (FSinks.Applying) FSinks.Applying(messages, source);
  WMMotorBatch(FModel, FMap, messages, ErrorSink(), &FNotes);
  SayNotes();
  FApplied += messages.size();
  if (FRecorder && source != TSource::Motion) {
    const TClock::time_point now = TClock::now();
    for (const TMotorMessage& message : messages) FRecorder->Append(message, now);
  }
  if (FView) FView->Publish(FModel, messages, arrival);
}

void TLiveModel::ApplyJoints(std::span<const TJointValue> values, TSource source, TClock::time_point arrival) {
  if (values.empty()) return;
  if (FSinks.Applying) FSinks.Applying({}, source);
  WMJointBatch(FModel, values, ErrorSink(), &FNotes);
  if (FSinks.AppliedJoints) FSinks.AppliedJoints(values, source);
  SayNotes();
  FApplied += values.size();
  if (FView) FView->Publish(FModel, {}, arrival);
}

std::function<void(const std::exception&)> TLiveModel::ErrorSink() {
  return [this](const std::exception& e) {
    if (!FSinks.Error) throw;
    FSinks.Error(e);
  };
}

void TLiveModel::SayNotes() {
  for (const std::string& line : FNotes.Take())
    if (FSinks.Note) FSinks.Note(line);
}

void TLiveModel::PublishPose() {
  if (FView) FView->Publish(FModel, {}, std::nullopt);
}

}  // namespace quillo
