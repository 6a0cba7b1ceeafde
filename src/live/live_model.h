// The live figure: the one path every program's motor messages take. A
// sender's burst of datagrams is gathered into one pose (doll/motor_burst.h);
// each batch is posed through the motor map (errors to the owner, a robot
// joint held at its limit noted once), recorded, and published to the web
// view. Pure apart from what it is given: the caller reads the link, keeps
// the timer and gives the clock.
#pragma once

#include <chrono>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "doll/motor_burst.h"
#include "doll/motor_link.h"
#include "doll/motor_recorder.h"

namespace quillo {

class TGLBaseMesh;
class TMotorMap;
class TWebView;

class TLiveModel {
 public:
  using TClock = std::chrono::steady_clock;
  // Motion: the figure posed by a motion's playhead (not recorded: the motion is kept as it is).
  enum class TSource : std::uint8_t { Link, Panel, Page, CommandLine, Motion };

  // What the owner is told; each may be left empty.
  struct TSinks {
    // An error posing a message (a bone the active frame lacks, say), each
    // time it happens; empty: the error is raised from Apply.
    std::function<void(const std::exception&)> Error;
    // A line said once for the figure's life (a joint held at its limit).
    std::function<void(const std::string&)> Note;
    // A batch is about to be posed (the viewer pauses an animation).
    std::function<void(std::span<const TMotorMessage>, TSource)> Applying;
    // Joint values were posed (a joint-state datagram, a typed value): the
    // values as asked, by name.
    std::function<void(std::span<const TJointValue>, TSource)> AppliedJoints;
  };

  // `model` and `map` (bound to it) outlive the live model.
  TLiveModel(TGLBaseMesh& model, const TMotorMap& map, TSinks sinks = {});

  // Messages the link read at `now`, added to the burst. Returns when the
  // burst is due (Settle then): `now` once it is long enough, else a little
  // later (a later read moves it).
  TClock::time_point Arrived(std::span<const TMotorMessage> messages, TClock::time_point now);
  // Applies the burst when it is due by `now` (its arrival: its first read)
  // and returns nothing; otherwise returns when it will be due. Nothing to
  // do: nothing.
  std::optional<TClock::time_point> Settle(TClock::time_point now);
  // Applies `messages` as one pose now (a slider, a page, the command line);
  // `arrival` is when they came.
  void Apply(std::span<const TMotorMessage> messages, TSource source, TClock::time_point arrival);
  // Applies joint values by name (a joint-state datagram) as one pose now:
  // the same sinks, limits and notes as motor messages, published to the
  // web view; not recorded (a recording holds motor positions).
  void ApplyJoints(std::span<const TJointValue> values, TSource source, TClock::time_point arrival);

  // Every message applied from now on is recorded (the recorder's clock
  // starts at the first).
  void Record(std::unique_ptr<TMotorRecorder> recorder) { FRecorder = std::move(recorder); }
  TMotorRecorder* Recorder() { return FRecorder.get(); }
  // Every pose from now on is published to `view` (not owned; nullptr: none).
  void PublishTo(TWebView* view) { FView = view; }
  // Publishes the pose as it is now, no message behind it (an animation's frame).
  void PublishPose();

  std::uint64_t Applied() const { return FApplied; }

 private:
  // Errors posing go to the Error sink, or are raised without one.
  std::function<void(const std::exception&)> ErrorSink();
  // The notes of the last batch to the Note sink.
  void SayNotes();

  TGLBaseMesh& FModel;
  const TMotorMap& FMap;
  TSinks FSinks;
  TMotorBurst FBurst;
  TClock::time_point FDue{};
  TJointLimitNotes FNotes;
  std::unique_ptr<TMotorRecorder> FRecorder;
  TWebView* FView = nullptr;
  std::uint64_t FApplied = 0;
};

}  // namespace quillo
