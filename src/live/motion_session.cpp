#include "live/motion_session.h"

#include <climits>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <utility>

#include "base/exceptions.h"
#include "doll/key_reduction.h"
#include "doll/motor_link.h"
#include "doll/motor_recording.h"

namespace quillo {

namespace {

// The bones of a pose as lines, for the ghost.
class TBoneLines : public TBoneOverlaySink {
 public:
  explicit TBoneLines(std::vector<std::pair<TAffineVector, TAffineVector>>& lines) : FLines(lines) { FLines.clear(); }
  void BeginOverlay() override {}
  void EndOverlay() override {}
  void BonePoint(const TAffineVector&, std::uint32_t) override {}
  void BoneLine(const TAffineVector& from, const TAffineVector& to) override { FLines.emplace_back(from, to); }

 private:
  std::vector<std::pair<TAffineVector, TAffineVector>>& FLines;
};

std::string Seconds(double seconds) {
  char text[32];
  std::snprintf(text, sizeof text, "%.2f s", seconds);
  return text;
}

std::string Count(std::size_t n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

}  // namespace

TMotionSession::TStart TMotionSession::StartMotion(const std::string& file) {
  if (file.empty()) return {};
  constexpr std::string_view kAutosave = ".autosave";
  std::error_code error;
  if (!std::filesystem::exists(file, error)) {
    if (!IsMotionFileName(file)) throw Exception(file + ": no such file (a new motion's file name ends .motion)");
    TMotion motion;
    motion.Name = std::filesystem::path(file).stem().string();
    return {std::move(motion), file, false};
  }
  if (IsMotionFileName(file)) return {ReadMotionFile(file), file, false};
  if (file.size() > kAutosave.size() && file.ends_with(kAutosave) &&
      IsMotionFileName(file.substr(0, file.size() - kAutosave.size())))
    return {ReadMotionFile(file), file.substr(0, file.size() - kAutosave.size()), true};
  std::ifstream in(file, std::ios::binary);
  if (!in) throw Exception(file + ": cannot be read");
  return {ReduceRecording(ReadMotorRecording(in, file), 1, std::filesystem::path(file).stem().string()),
          file + ".motion", true};
}

std::string TMotionSession::AutosaveFile(const std::string& file, const std::string& untitled) {
  return file.empty() ? untitled : file + ".autosave";
}

std::string TMotionSession::UntitledAutosave(std::string_view stateHome, std::string_view home) {
  const std::filesystem::path folder = !stateHome.empty() ? std::filesystem::path(stateHome)
                                       : !home.empty()    ? std::filesystem::path(home) / ".local/state"
                                                          : std::filesystem::temp_directory_path();
  return (folder / "quillo" / "untitled.motion.autosave").string();
}

TMotionSession::TMotionSession(TLiveModel& live, TGLActor& actor, const TMotorMap& map, const std::string& send)
    : FLive(live), FActor(actor), FMap(map), FEditor(map) {
  if (!send.empty()) {
    std::string host;
    int port = 0;
    if (!ParseDestination(send, host, port)) throw Exception("--send: '" + send + "' is not HOST:PORT");
    FSender = std::make_unique<TMotorSender>(host, port);
  }
}

void TMotionSession::Open(TMotion motion, std::string file, std::string untitledAutosave, bool unsaved) {
  FUntitledAutosave = std::move(untitledAutosave);
  FAutosave = AutosaveFile(file, FUntitledAutosave);
  FEditor.Open(std::move(motion), std::move(file));
  if (unsaved) FEditor.MarkModified();
  FSaidShortfall.clear();
  FSaidAt.reset();
  FAutosaved = false;
}

std::string TMotionSession::PoseAtPlayhead(TClock::time_point now) {
  // Where the servos cannot follow, the ghost: the figure's bones as the
  // servos pose it, over the figure as the curves pose it.
  const TServoShortfall* shortfall = FEditor.ShortfallAtPlayhead();
  if (shortfall != nullptr) {
    const std::span<const TMotorMessage> servos = FEditor.ServoPositionsAtPlayhead();
    FGhostPose.assign(servos.begin(), servos.end());
    WMMotorBatch(FActor, FMap, FGhostPose, [](const std::exception&) {});
    FActor.Skeleton.RootBoneList.UpdateAbsoluteMatrices();
    TBoneLines lines(FActor.GhostBones);
    FActor.Skeleton.RootBoneList.DrawBones(lines);
  } else {
    FActor.GhostBones.clear();
  }
  FLive.Apply(FEditor.PositionsAtPlayhead(), TLiveModel::TSource::Motion, now);
  // Said once, on entering its stretch, and again when an edit changes it;
  // on leaving it (or an edit ending it) what was said is out of date. The
  // text is made only when the stretch or the motion changed.
  const auto here = shortfall != nullptr ? std::optional(std::pair(shortfall->Motor, shortfall->Start)) : std::nullopt;
  std::string said;
  if (here != FSaidAt || FEditor.Revision() != FSaidRevision) {
    FSaidAt = here;
    FSaidRevision = FEditor.Revision();
    std::string text = here ? FEditor.ShortfallsAtPlayheadText() : std::string();
    if (text != FSaidShortfall) {
      if (!FSaidShortfall.empty()) FOutdated = FSaidShortfall;
      FSaidShortfall = text;
      said = std::move(text);
    }
  }
  TSaid sent;
  Send(false, now, &sent);
  return sent.Text.empty() ? said : sent.Text;
}

std::string TMotionSession::TakeOutdated() { return std::exchange(FOutdated, std::string()); }

bool TMotionSession::Advance(double seconds, TClock::time_point now) {
  if (!FEditor.Advance(seconds)) return false;
  PoseAtPlayhead(now);
  return true;
}

TMotionSession::TSaid TMotionSession::SetKeys() {
  const std::size_t keys = FEditor.SetKeys();
  if (keys == 0) return {"No key set: no motor moved since the last keys (move a slider or the doll first)", true, false};
  return {"Keys set for " + Count(keys, "motor", "motors") + " at " + Seconds(FEditor.Playhead()), false, true};
}

TMotionSession::TSaid TMotionSession::DeleteSelected() {
  const std::size_t keys = FEditor.DeleteSelected();
  if (keys == 0) return {"Nothing deleted: no key is selected (click a key first)", true, false};
  return {"Deleted " + Count(keys, "key", "keys") + (keys == 1 ? " (Ctrl+Z brings it back)" : " (Ctrl+Z brings them back)"),
          false, true};
}

TMotionSession::TSaid TMotionSession::MoveSelected(double seconds) {
  if (FEditor.Selected().empty() || seconds == 0) return {};
  if (!FEditor.MoveSelected(seconds))
    return {"Keys not moved: a key would land on another key of its track (drag less far, or delete that key first)",
            true, false};
  return {"Moved " + Count(FEditor.Selected().size(), "key", "keys") + " by " + Seconds(seconds), false, true};
}

TMotionSession::TSaid TMotionSession::Undo() {
  if (!FEditor.Undo()) return {"Nothing to undo", true, false};
  return {"Undid the last change to the motion (Ctrl+Shift+Z redoes it)", false, true};
}

TMotionSession::TSaid TMotionSession::Redo() {
  if (!FEditor.Redo()) return {"Nothing to redo", true, false};
  return {"Redid the change to the motion", false, true};
}

TMotionSession::TSaid TMotionSession::PlayPause() {
  if (!FEditor.Playing() && !(FEditor.Motion().Length > 0))
    return {"Nothing to play: the motion is 0 s long (set keys at two times first)", true, false};
  FEditor.SetPlaying(!FEditor.Playing());
  return {FEditor.Playing() ? "Playing the motion in a loop (Space pauses)" : "Paused at " + Seconds(FEditor.Playhead()),
          false, true};
}

TMotionSession::TSaid TMotionSession::Save(const std::string& file) {
  if (file.empty() && FEditor.File().empty())
    return {"Not saved: the motion has no file yet (Save As, Ctrl+Shift+S, gives it one)", true, false};
  FEditor.Save(file);  // raises "FILE: reason", nothing marked saved
  std::error_code ignored;
  if (!FAutosave.empty()) std::filesystem::remove(FAutosave, ignored);
  FAutosave = AutosaveFile(FEditor.File(), FUntitledAutosave);
  std::filesystem::remove(FAutosave, ignored);
  FAutosaved = false;
  return {"Saved " + FEditor.File(), false, true};
}

void TMotionSession::OpenAutosave() {
  Open(ReadMotionFile(FAutosave), FEditor.File(), FUntitledAutosave, true);
  FAutosaved = true;  // it holds this
}

std::string TMotionSession::Autosave() {
  if (!FEditor.Modified() || FAutosaved || FAutosave.empty()) return "";
  std::error_code ignored;
  std::filesystem::create_directories(std::filesystem::path(FAutosave).parent_path(), ignored);
  WriteMotionFile(FEditor.Motion(), FAutosave);
  FAutosaved = true;
  return "Autosaved the unsaved motion to " + FAutosave;
}

TMotionSession::TSaid TMotionSession::ToggleArm(TClock::time_point now) {
  if (FArmed) {
    FArmed = false;
    return {"Disarmed: nothing is sent", false, false};
  }
  if (!FSender) return {"Not armed: nothing to send to (start the viewer with --send HOST:PORT)", true, false};
  if (FEditor.Motion().Tracks.empty()) return {"Not armed: the motion has no track to send (set keys first)", true, false};
  FArmed = true;
  FSent.clear();
  TSaid said{"Armed: the servos' positions go to " + FSender->Where() + " as the playhead moves (A disarms)", false, false};
  Send(true, now, &said);
  return said;
}

// While armed, the servos' positions at the playhead: at most 50 updates a
// second, each motor when what it is sent changes (`all`: every motor, as
// when arming). A send that fails disarms and says why.
void TMotionSession::Send(bool all, TClock::time_point now, TSaid* said) {
  if (!FArmed || !FSender) return;
  if (!all && now - FLastSend < std::chrono::milliseconds(20)) return;
  FLastSend = now;
  const TServoMotion& servos = FEditor.Servos();
  if (FSent.size() != servos.TrackCount()) FSent.assign(servos.TrackCount(), INT32_MIN);
  const double playhead = FEditor.Playhead();
  for (std::size_t track = 0; track < servos.TrackCount(); ++track) {
    if (std::isnan(servos.Position(track, playhead))) continue;
    const std::int32_t position = servos.Sent(track, playhead);
    if (!all && FSent[track] == position) continue;
    FSent[track] = position;
    if (const int error = FSender->Send(servos.Motor(track), position)) {
      FArmed = false;
      *said = {"Disarmed: " + FSender->Why(error), true, false};
      return;
    }
  }
}

}  // namespace quillo
