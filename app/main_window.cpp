#include "app/main_window.h"

#include <FL/Fl.H>
#include <FL/Fl_Button.H>
#include <FL/fl_ask.H>
#include <FL/fl_draw.H>
#include <FL/x.H>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>

#include "base/exceptions.h"
#include "doll/key_reduction.h"
#include "doll/motor_recording.h"

namespace quillo {

namespace {

// The start-up layout: the window's client size, the side panel's width and
// the bottom panel's height (the view takes the rest).
constexpr int kDesignWidth = 515, kDesignHeight = 418, kSideWidth = TSidePanel::Width,
              kBottomHeight = TBottomPanel::Height;
// The least size: a view beside the side panel, and with the inspector room
// for its controls (its Apply button ends 330 pixels down).
constexpr int kLeastWidth = 320, kLeastHeight = 240, kLeastHeightWithInspector = 340 + kBottomHeight;

// The windows alive, on the UI thread: a wake-up queued for a window that is
// gone finds it missing.
std::set<TFormZELK001*>& LiveForms() {
  static std::set<TFormZELK001*> forms;
  return forms;
}

}  // namespace

// ---- Start-up

TFormZELK001::TFormZELK001(const TViewerOptions& options)
    : Fl_Double_Window(237, 105, kDesignWidth, kDesignHeight, "FormZELK001"),
      FOptions(options),
      FClock(options.MaxFps, std::chrono::steady_clock::now()) {
  xclass("TFormZELK001");
  LiveForms().insert(this);
  FViewer.Camera = &FScene.GLCamera1;
  FViewer.OnInvalidate = [this] { Invalidate(); };
  std::optional<TStartedFigure> figure = Start();  // first: the built-in doll is read while the window is made
  BuildControls();
  if (FOptions.MotorPanel) size(w() + TMotorPanel::Width, h());  // the panel's room, whenever it comes
  if (FStartError.empty() && figure) Connect(std::move(*figure));
}

std::optional<TStartedFigure> TFormZELK001::Start() {
  const TFigureStartOptions start = FOptions.FigureStart();
  // The built-in doll alone is read while the window opens: nothing of the
  // user's can fail in it (a failed step is shown, the window goes on).
  if (FOptions.DollAlone())
    FLoad = std::make_unique<TFigureLoad>(FScene.Actor1, start, [this] { Fl::awake(Awake, this); });
  try {
    std::optional<TStartedFigure> figure;
    if (!FLoad) figure = FScene.StartUp(start);  // the user's files: what is wrong is said before the rest
    FStartError = FScene.PlayAtStart(FOptions.Play);
    if (!FStartError.empty()) return std::nullopt;
    ReadStartMotion();
    FSession = std::make_unique<TLiveSession>(FOptions.SessionOptions());
    if (!figure) return std::nullopt;
    FSession->Start(FScene.Actor1, std::move(*figure), Sinks(), [this] { Fl::awake(Awake, this); });
    return FSession->Figure();
  } catch (const std::exception& e) {
    FStartError = e.what();
    return std::nullopt;
  }
}

// --motion: a motion file, a recording made into keys (saved beside it as
// FILE.motion), or a new motion to be saved as FILE.
void TFormZELK001::ReadStartMotion() {
  const std::string& file = FOptions.Motion;
  FMotionFile = file;
  if (file.empty()) return;
  std::error_code error;
  if (!std::filesystem::exists(file, error)) {
    if (!IsMotionFileName(file)) throw Exception(file + ": no such file (a new motion's file name ends .motion)");
    FStartMotion.Name = std::filesystem::path(file).stem().string();
    return;
  }
  if (IsMotionFileName(file)) {
    FStartMotion = ReadMotionFile(file);
    return;
  }
  std::ifstream in(file, std::ios::binary);
  if (!in) throw Exception(file + ": cannot be read");
  FStartMotion = ReduceRecording(ReadMotorRecording(in, file), 1, std::filesystem::path(file).stem().string());
  FMotionFile = file + ".motion";
}

// The figure is ready: it is shown, the session runs on it and the window's
// handlers are connected.
void TFormZELK001::Connect(TStartedFigure figure) {
  FReady = true;
  FSceneLoaded = std::chrono::steady_clock::now();
  for (const std::string& line : figure.Lines()) std::fprintf(stderr, "quillo: %s\n", line.c_str());
  if (!FSession->Started()) FSession->Start(FScene.Actor1, std::move(figure), Sinks());
  for (const std::string& line : FSession->Lines()) std::fprintf(stderr, "quillo: %s\n", line.c_str());
  FViewer.SetWorld(&FScene.GLWorld1);

  // The motor panel, built hidden beside the side panel.
  begin();
  FMotorPanel = new TMotorPanel(
      w(), 0, h(),
      MotorPanelRows(FSession->Map(), &FScene.Actor1.Skeleton, FSession->Figure().Kind == TFigureKind::Doll),
      [this](std::uint32_t motor, std::int32_t position) {
        const TMotorMessage message{motor, position};
        ApplyMotorMessages(std::span(&message, 1), true);
      },
      [this](std::span<const TJointValue> joints) {
        try {
          FSession->Live().ApplyJoints(joints, TLiveModel::TSource::Panel, std::chrono::steady_clock::now());
        } catch (const std::exception& e) {
          ShowError(e);
        }
        Invalidate();
      });
  end();
  if (!FOptions.MotorPanel) FMotorPanel->hide();  // else its room was kept from the start

  // The timeline, built hidden below the view (shown at start with --motion).
  FEditor = std::make_unique<TMotionEditor>(FSession->Map());
  FEditor->Open(std::move(FStartMotion), FMotionFile);
  if (!FOptions.Send.empty()) {
    std::string host;
    int port = 0;
    ParseDestination(FOptions.Send, host, port);  // checked on the command line
    FSender = std::make_unique<TMotorSender>(host, port);
  }
  std::vector<std::uint32_t> motors;
  for (const TMotorMapEntry& entry : FSession->Map().Entries()) motors.push_back(entry.Motor);
  begin();
  FTimeline = new TTimelinePanel(0, h(), w(), *FEditor, std::move(motors), FSender != nullptr,
                                 {[this] { MotionChanged(); }, [this] { MotionAction(TKeyAction::SetKeys); },
                                  [this] { MotionAction(TKeyAction::PlayPause); },
                                  [this] { MotionAction(TKeyAction::Arm); }});
  end();
  FTimeline->hide();
  if (!FOptions.Motion.empty()) {
    ShowTimeline(true);
    if (!FEditor->Motion().Tracks.empty()) PoseAtPlayhead();
  }

  // The handlers.
  FSidePanel->Connect(
      FLogic, [this](const std::exception& e) { ShowError(e); }, [this] { Invalidate(); });
  const TStartedFigure& shown = FSession->Figure();
  FSidePanel->ShowFigureName(shown.BuiltIn ? shown.Name : std::filesystem::path(shown.Name).filename().string());
  for (int socket : FSession->Link().Descriptors()) Fl::add_fd(socket, FL_READ, Readable, this);
  FStatusLine.SetListening("Listening on UDP port " + std::to_string(FSession->Link().Port()) + " (loopback)");
  FView->Connect(*this);

  Layout();
  const std::string missing = FSession->Figure().MissingSummary();
  if (!missing.empty()) {
    SayStatus(missing);
    if (FOptions.Dialogs) {
      fl_message_title(("Quillo: " + missing.substr(0, missing.find(':'))).c_str());
      fl_alert("%s", FSession->Figure().MissingList().c_str());
    }
  }
  FLastStep = std::chrono::steady_clock::now();
  FClock.SetPlaying(FScene.Playing());
  UpdateBottomLine();
  Invalidate();
  Fl::add_timeout(1.0, Tick, this);
  for (const TKeyAction action : FEarlyKeys) Do(action);
  FEarlyKeys.clear();
}

TLiveModel::TSinks TFormZELK001::Sinks() {
  TLiveModel::TSinks sinks;
  sinks.Error = [this](const std::exception& e) { ShowError(e); };
  sinks.Note = [this](const std::string& line) { SayStatus(line); };
  sinks.Applying = [this](std::span<const TMotorMessage> messages, TLiveModel::TSource source) {
    if (source == TLiveModel::TSource::Motion) {  // the playhead's pose: the sliders follow it
      if (FMotorPanel != nullptr)
        for (const TMotorMessage& message : messages) FMotorPanel->Received(message.Motor, message.Position);
      return;
    }
    if (FEditor)
      for (const TMotorMessage& message : messages) FEditor->MotorChanged(message.Motor, message.Position);
    if (FScene.Playing() || (FEditor && FEditor->Playing() && source != TLiveModel::TSource::Panel)) {
      FScene.SetPlaying(false);  // the live doll wins
      if (FEditor) FEditor->SetPlaying(false);
      if (FTimeline != nullptr) FTimeline->Refresh();
      FClock.SetPlaying(false);
      SayStatus("Paused: a motor message arrived (Space plays on)");
    }
    if (source == TLiveModel::TSource::Panel) {
      for (const TMotorMessage& message : messages) FStatusLine.PanelMessage(message);
    } else {
      FStatusLine.LinkMessages(messages);
      for (const TMotorMessage& message : messages) FMotorPanel->Received(message.Motor, message.Position);
    }
    Invalidate();
  };
  return sinks;
}

// The loading worker finished, or pages sent motor messages.
void TFormZELK001::Awake(void* form) {
  auto* self = static_cast<TFormZELK001*>(form);
  if (!LiveForms().contains(self) || !self->FStartError.empty()) return;
  if (self->FReady) {
    self->FSession->PageMessages(std::chrono::steady_clock::now());
    return;
  }
  if (!self->FLoad || !self->FLoad->Done()) return;
  TStartedFigure figure = self->FLoad->Take();
  if (!self->FLoad->Error().empty()) self->ShowError(Exception(self->FLoad->Error()));
  self->FScene.Present(figure);
  self->Connect(std::move(figure));
}

TFormZELK001::~TFormZELK001() {
  LiveForms().erase(this);
  FArmed = false;  // closing disarms: nothing more is sent
  FLoad.reset();  // the worker reads into the scene: waited for
  if (FSession) {
    try {
      FSession->Finish();
    } catch (const std::exception& e) {
      std::fprintf(stderr, "quillo: %s\n", e.what());
    }
    for (int socket : FSession->Link().Descriptors()) Fl::remove_fd(socket);
    FSession.reset();
  }
  Fl::remove_timeout(SettleCallback, this);
  Fl::remove_timeout(Tick, this);
  Fl::remove_timeout(KeepMinimum, this);
}

void TFormZELK001::BuildControls() {
  begin();
  FView = new TGLViewWidget(0, 0, kDesignWidth - kSideWidth, kDesignHeight - kBottomHeight);
  FSidePanel = new TSidePanel(kDesignWidth - kSideWidth, 0, kDesignHeight - kBottomHeight, FOptions.Inspector);
  FBottomPanel = new TBottomPanel(0, kDesignHeight - kBottomHeight, kDesignWidth, FOptions.Inspector);
  end();
  resizable(FView);
}

// ---- Layout

void TFormZELK001::resize(int x, int y, int w, int h) {
  // The smallest size that holds every panel whole, also where no window
  // manager keeps to the size range asked for: the window is laid out at
  // that size and, once the toolkit has taken the smaller one, made so.
  const bool small = w < FMinWidth || h < FMinHeight;
  Fl_Double_Window::resize(x, y, std::max(w, FMinWidth), std::max(h, FMinHeight));
  Layout();
  if (small && shown()) Fl::add_timeout(0.0, KeepMinimum, this);
}

void TFormZELK001::KeepMinimum(void* form) {
  auto* self = static_cast<TFormZELK001*>(form);
  if (self->shown()) XResizeWindow(fl_display, fl_xid(self), self->w(), self->h());
}

bool TFormZELK001::MotorPanelShown() const { return FMotorPanel != nullptr && FMotorPanel->visible(); }

void TFormZELK001::Layout() {
  // The panel's room is kept while the figure is read, when it is to be shown.
  const int panel = MotorPanelShown() || (!FReady && FOptions.MotorPanel) ? TMotorPanel::Width : 0;
  const int timeline = TimelineShown() ? TTimelinePanel::Height : 0;
  const int viewWidth = w() - kSideWidth - panel, viewHeight = h() - kBottomHeight - timeline;
  FView->resize(0, 0, viewWidth, viewHeight);
  FSidePanel->resize(viewWidth, 0, kSideWidth, viewHeight);
  if (FTimeline != nullptr) FTimeline->resize(0, viewHeight, w() - panel, TTimelinePanel::Height);
  FBottomPanel->resize(0, viewHeight + timeline, w() - panel, kBottomHeight);
  if (FMotorPanel != nullptr) FMotorPanel->resize(w() - TMotorPanel::Width, 0, TMotorPanel::Width, h());
  FScene.ViewWidth = viewWidth;
  FScene.ViewHeight = viewHeight;
  UpdateMinimum();
  redraw();
}

void TFormZELK001::UpdateMinimum() {
  const bool panel = MotorPanelShown();
  FMinWidth = kLeastWidth + (panel ? TMotorPanel::Width : 0);
  FMinHeight = std::max((FOptions.Inspector ? kLeastHeightWithInspector : kLeastHeight) +
                            (TimelineShown() ? TTimelinePanel::Height : 0),
                        panel ? TMotorPanel::MinimumHeight(FMotorPanel->Rows()) : 0);
  size_range(FMinWidth, FMinHeight);
}

TFormZELK001::TSnapshot TFormZELK001::Snapshot() const {
  const auto box = [](const Fl_Widget* w) {
    return w == nullptr ? TBox{} : TBox{w->x(), w->y(), w->w(), w->h(), w->visible() != 0};
  };
  const auto text = [](const char* t) { return std::string(t != nullptr ? t : ""); };
  TSnapshot s;
  s.Caption = text(label());
  s.FigureName = FSidePanel->FigureName();
  TSidePanel::TTexts side = FSidePanel->Texts();
  s.InspectorCaptions = std::move(side.Captions);
  s.BoneNumber = std::move(side.BoneNumber);
  s.BoneName = std::move(side.BoneName);
  s.ApplyCaption = std::move(side.ApplyCaption);
  s.Rotations = std::move(side.Rotations);
  s.BottomStatus = FBottomPanel->StatusText();
  s.Frame = FBottomPanel->FrameText();
  s.View = box(FView);
  s.SidePanel = box(FSidePanel);
  s.BottomPanel = box(FBottomPanel);
  s.MotorPanel = box(FMotorPanel);
  s.FrameLabel = box(&FBottomPanel->FrameLabel());
  s.Timeline = box(FTimeline);
  s.TimelineState = FTimeline != nullptr ? FTimeline->StateText() : "";
  s.Armed = FArmed;
  s.MinWidth = FMinWidth;
  s.MinHeight = FMinHeight;
  return s;
}

void TFormZELK001::ShowMotorPanel(bool show) {
  if (FMotorPanel == nullptr || show == MotorPanelShown()) return;
  show ? FMotorPanel->show() : FMotorPanel->hide();
  UpdateMinimum();
  size(w() + (show ? TMotorPanel::Width : -TMotorPanel::Width), h());
  Layout();
  Invalidate();
}

bool TFormZELK001::TimelineShown() const { return FTimeline != nullptr && FTimeline->visible(); }

void TFormZELK001::ShowTimeline(bool show) {
  if (FTimeline == nullptr || show == TimelineShown()) return;
  show ? FTimeline->show() : FTimeline->hide();
  if (!show && FEditor->Playing()) FEditor->SetPlaying(false);
  UpdateMinimum();
  size(w(), h() + (show ? TTimelinePanel::Height : -TTimelinePanel::Height));
  Layout();
  FTimeline->Refresh();
  Invalidate();
}

// ---- The motion

// The motion or its playhead changed: the figure shows the playhead's pose.
void TFormZELK001::MotionChanged() {
  PoseAtPlayhead();
  FTimeline->Refresh();
}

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

}  // namespace

void TFormZELK001::PoseAtPlayhead() {
  // Where the servos cannot follow, the ghost: the figure's bones as the
  // servos pose it, in red over the figure as the curves pose it.
  const TServoShortfall* shortfall = FEditor->ShortfallAtPlayhead();
  TGLActor& actor = FScene.Actor1;
  try {
    if (shortfall != nullptr) {
      const std::span<const TMotorMessage> servos = FEditor->ServoPositionsAtPlayhead();
      FGhostPose.assign(servos.begin(), servos.end());
      WMMotorBatch(actor, FSession->Map(), FGhostPose, [](const std::exception&) {});
      actor.Skeleton.RootBoneList.UpdateAbsoluteMatrices();
      TBoneLines lines(actor.GhostBones);
      actor.Skeleton.RootBoneList.DrawBones(lines);
    } else {
      actor.GhostBones.clear();
    }
    FSession->Live().Apply(FEditor->PositionsAtPlayhead(), TLiveModel::TSource::Motion, std::chrono::steady_clock::now());
  } catch (const std::exception& e) {
    ShowError(e);
  }
  // The status line says why (once on entering).
  std::optional<std::pair<std::uint32_t, double>> here;
  if (shortfall != nullptr) here.emplace(shortfall->Motor, shortfall->Start);
  if (here && here != FSaidShortfall) SayStatus(shortfall->Message());
  FSaidShortfall = here;
  SendServos(false);
  Invalidate();
}

// While armed, the servos' positions at the playhead go to --send's address:
// at most 50 updates a second, each motor when what it is sent changes
// (`all`: every motor, as when arming). A send that fails disarms.
void TFormZELK001::SendServos(bool all) {
  if (!FArmed || !FSender) return;
  const auto now = std::chrono::steady_clock::now();
  if (!all && now - FLastSend < std::chrono::milliseconds(20)) return;
  FLastSend = now;
  const TServoMotion& servos = FEditor->Servos();
  FSent.resize(servos.TrackCount(), INT32_MIN);
  for (std::size_t track = 0; track < servos.TrackCount(); ++track) {
    if (std::isnan(servos.Position(track, FEditor->Playhead()))) continue;
    const std::int32_t position = servos.Sent(track, FEditor->Playhead());
    if (!all && FSent[track] == position) continue;
    FSent[track] = position;
    if (const int error = FSender->Send(servos.Motor(track), position)) {
      Arm(false);
      SayStatus("Disarmed: " + FSender->Why(error));
      return;
    }
  }
}

void TFormZELK001::Arm(bool armed) {
  FArmed = armed && FSender != nullptr;
  FSent.clear();
  if (FTimeline != nullptr) FTimeline->ShowArmed(FArmed);
  if (FArmed) {
    SayStatus("Armed: the servos' positions go to " + FSender->Where() + " as the playhead moves (A disarms)");
    SendServos(true);
  }
}

void TFormZELK001::MotionAction(TKeyAction action) {
  if (!FEditor) return;
  switch (action) {
    case TKeyAction::Timeline: ShowTimeline(!TimelineShown()); return;
    case TKeyAction::SetKeys: {
      if (!TimelineShown()) ShowTimeline(true);
      const std::size_t keys = FEditor->SetKeys();
      SayStatus(keys == 0 ? "No key set: no motor moved since the last keys (move a slider or the doll first)"
                          : "Keys set for " + std::to_string(keys) + " motor" + (keys == 1 ? "" : "s") + " at " +
                                std::to_string(FEditor->Playhead()).substr(0, 4) + " s");
      break;
    }
    case TKeyAction::DeleteKeys:
      if (const std::size_t keys = FEditor->DeleteSelected()) SayStatus("Deleted " + std::to_string(keys) + " keys");
      break;
    case TKeyAction::Undo:
      SayStatus(FEditor->Undo() ? "Undid the last change to the motion (Ctrl+Shift+Z redoes it)" : "Nothing to undo");
      break;
    case TKeyAction::Redo:
      SayStatus(FEditor->Redo() ? "Redid the change to the motion" : "Nothing to redo");
      break;
    case TKeyAction::SaveMotion:
      try {
        FEditor->Save();
        SayStatus("Saved " + FEditor->File());
      } catch (const std::exception& e) {
        ShowError(e);
      }
      break;
    case TKeyAction::Arm:
      if (!FSender) {
        SayStatus("Nothing to send to: start the viewer with --send HOST:PORT");
        return;
      }
      Arm(!FArmed);
      if (!FArmed) SayStatus("Disarmed: nothing is sent");
      return;
    case TKeyAction::PlayPause:
      FEditor->SetPlaying(!FEditor->Playing());
      FClock.SetPlaying(FEditor->Playing() || FScene.Playing());
      if (FEditor->Playing()) FLastStep = std::chrono::steady_clock::now();
      break;
    default: return;
  }
  MotionChanged();
}

// ---- Keys

int TFormZELK001::handle(int event) {
  if (event == FL_SHOW) {
    FClock.SetVisible(true);
    FPacer.Schedule();
  }
  // Keys no control took come here as shortcuts, whatever has the focus.
  if (event != FL_SHORTCUT) return Fl_Double_Window::handle(event);
  // Escape is kept (a stray key press must not end a session), unless it was
  // pressed in the window of keys, which it closes: the toolkit offers it here
  // first when the pointer is over this window.
  if (Fl::event_key() == FL_Escape) return KeysShown() && Fl::first_window() == FKeys.get() ? 0 : 1;
  const bool control = (Fl::event_state() & FL_CTRL) != 0;
  if (!control && (Fl::event_state() & FL_ALT) != 0) return Fl_Double_Window::handle(event);
  const std::optional<TKeyAction> action =
      KeyAction(Fl::event_key(), Fl::event_text(), control, (Fl::event_state() & FL_SHIFT) != 0);
  if (!action) return Fl_Double_Window::handle(event);
  if (FReady)
    Do(*action);
  else
    FEarlyKeys.push_back(*action);  // pressed while the figure was read: done once it is shown
  return 1;
}

void TFormZELK001::Do(TKeyAction action) {
  if (!FReady) return;
  switch (action) {
    case TKeyAction::Screenshot: FView->RequestScreenshot(FOptions.LaunchFolder); break;
    case TKeyAction::MotorPanel: ShowMotorPanel(!MotorPanelShown()); break;
    case TKeyAction::Keys: ShowKeys(); return;
    case TKeyAction::Timeline:
    case TKeyAction::SetKeys:
    case TKeyAction::DeleteKeys:
    case TKeyAction::Undo:
    case TKeyAction::Redo:
    case TKeyAction::SaveMotion:
    case TKeyAction::Arm: MotionAction(action); break;
    case TKeyAction::PlayPause:
      if (TimelineShown()) {
        MotionAction(action);
        break;
      }
      if (const std::string said = FLogic.Act(action); !said.empty()) SayStatus(said);
      break;
    case TKeyAction::Quit: hide(); return;
    default:
      if (const std::string said = FLogic.Act(action); !said.empty()) SayStatus(said);
  }
  FClock.SetPlaying(FScene.Playing() || (FEditor && FEditor->Playing()));
  UpdateBottomLine();
  Invalidate();
}

void TFormZELK001::ShowKeys() {
  // Asked for, so shown whether or not alerts are (a window of its own: the
  // view goes on meanwhile).
  if (!FKeys) {
    FKeysText = KeysHelp();
    FKeys = std::make_unique<Fl_Double_Window>(560, 420, "Quillo: keys and mouse");
    FKeys->xclass("QuilloKeys");  // Escape or Close hides it
    auto* text = new Fl_Box(8, 8, 544, 372);
    text->label(FKeysText.c_str());
    text->labelfont(FL_COURIER);  // the columns line up
    text->labelsize(12);
    text->align(FL_ALIGN_LEFT | FL_ALIGN_TOP | FL_ALIGN_INSIDE | FL_ALIGN_CLIP);
    auto* close = new Fl_Button(472, 388, 80, 24, "Close");
    close->callback([](Fl_Widget* button, void*) { button->window()->hide(); });
    FKeys->end();
  }
  FKeys->show();
}

void TFormZELK001::SayStatus(const std::string& text) { FBottomPanel->Say(text); }

void TFormZELK001::UpdateBottomLine() { FBottomPanel->Show(FScene.PlaybackCaption(), FLogic.FrameCaption()); }

// ---- Errors

void TFormZELK001::ShowError(const std::exception& error) {
  const std::string message = std::string("quillo: ") + error.what();
  const auto now = TErrorThrottle::TClock::now();
  if (const std::optional<std::string> line = FErrors.Report(message, now)) std::fprintf(stderr, "%s\n", line->c_str());
  if (!FOptions.Dialogs || !FErrors.MayAlert(message, now)) return;
  FErrors.AlertRaised();  // the frame loop goes on while the alert is up
  fl_alert("%s", message.c_str());
  FErrors.AlertDismissed(message, TErrorThrottle::TClock::now());
}

// ---- The frame loop

void TFormZELK001::Invalidate() { FPacer.Invalidate(); }

void TFormZELK001::StepFrame() {
  const auto now = std::chrono::steady_clock::now();
  const double delta = std::chrono::duration<double>(now - FLastStep).count();
  FLastStep = now;
  try {
    if (delta > 0) {
      FTime += delta;
      FScene.GLWorld1.Progress(delta, FTime);
    }
  } catch (const std::exception& e) {
    ShowError(e);
  }
  if (FScene.Playing()) FSession->Live().PublishPose();  // the animation's frame
  if (FEditor && FEditor->Advance(delta)) {                // the motion's playhead
    PoseAtPlayhead();
    if (TimelineShown()) FTimeline->Refresh();
    FClock.Invalidate();
  }
  if (FScene.FollowStep()) FClock.Invalidate();          // the followed model moved
  if (MotorPanelShown()) FMotorPanel->Follow();          // the link's positions, at most once a frame
  UpdateBottomLine();
  FClock.SetVisible(FView->visible_r() != 0);
  if (FClock.Step(now)) FView->redraw();
  FPacer.Schedule();
}

void TFormZELK001::DrawView(int width, int height, bool newContext) {
  if (newContext) {
    FViewer.ReleaseGLHandles();  // a new context: upload again
    // At a frame cap, swaps wait for the display's refresh where the driver can.
    const char* control = SetSwapInterval(FOptions.MaxFps > 0 ? 1 : 0);
    if (FOptions.Stats) std::fprintf(stderr, "quillo: swap control: %s\n", control);
  }
  try {
    FViewer.Render(width, height);
  } catch (const std::exception& e) {
    ShowError(e);
  }
}

void TFormZELK001::ViewDrawn(std::chrono::steady_clock::time_point start, std::chrono::steady_clock::time_point end) {
  FStats.FrameDrawn(start, end);
  if (FOptions.Stats && !FFirstFrameSaid) {
    FFirstFrameSaid = true;
    const std::string line =
        TFrameStats::StartUpLine(FOptions.Started, FOptions.MainEntered, FShown, FSceneLoaded, start, end);
    std::fprintf(stderr, "quillo: %s\n", line.c_str());
  }
}

void TFormZELK001::ViewMouseDown(int x, int y) { FLogic.MouseDown(x, y); }

void TFormZELK001::ViewMouseMove(bool held, int x, int y) {
  FLogic.MouseMove(held, x, y);
  if (held) Invalidate();  // the camera orbited
}

void TFormZELK001::ViewMouseUp(int x, int y) {
  const int lastX = FLogic.LastMouseX, lastY = FLogic.LastMouseY;
  FLogic.MouseUp(x, y);
  if (x != lastX || y != lastY) Invalidate();  // the rest of the drag
}

void TFormZELK001::ViewWheel(int steps) {
  if (FScene.Zoom(static_cast<float>(steps))) Invalidate();
}

void TFormZELK001::Tick(void* form) {
  static_cast<TFormZELK001*>(form)->EverySecond();
  Fl::repeat_timeout(1.0, Tick, form);
}

void TFormZELK001::EverySecond() {
  const auto now = std::chrono::steady_clock::now();
  FCaption = TDollWindowLogic::FrameRateCaption(static_cast<float>(FClock.Rate(now)));
  label(FCaption.c_str());
  FClock.ResetRate(now);
  FViewer.ResetFrameRate();
  FStatusLine.SetIgnored(FSession->Link().Refused());
  const std::string status = FStatusLine.Second();
  if (MotorPanelShown()) FMotorPanel->ShowStatus(status);
  try {
    FSession->EverySecond();  // the recording: at most the last second is lost in a crash
  } catch (const std::exception& e) {
    ShowError(e);
  }
  // The figures start again each second, wanted or not, so that they never pile up.
  const std::string figures = FStats.Report(now);
  if (FOptions.Stats) std::fprintf(stderr, "quillo: %s\n", figures.c_str());
  for (const std::string& line : FErrors.Flush(TErrorThrottle::TClock::now()))
    std::fprintf(stderr, "%s\n", line.c_str());
}

// ---- Motor messages

void TFormZELK001::Readable(int socket, void* form) {
  auto* self = static_cast<TFormZELK001*>(form);
  const auto arrival = std::chrono::steady_clock::now();
  const TLiveSession::TRead read = self->FSession->Readable(socket, arrival);
  if (read.Messages.empty()) return;
  self->FStats.MessagesArrived(arrival, static_cast<int>(read.Messages.size()), self->FView->visible_r() != 0);
  self->Settle();
}

// The link's burst applied when it is due, or a timeout for then.
void TFormZELK001::Settle() {
  Fl::remove_timeout(SettleCallback, this);
  const auto now = std::chrono::steady_clock::now();
  if (const std::optional<TLiveModel::TClock::time_point> due = FSession->Live().Settle(now))
    Fl::add_timeout(std::max(1e-4, std::chrono::duration<double>(*due - now).count()), SettleCallback, this);
}

void TFormZELK001::SettleCallback(void* form) { static_cast<TFormZELK001*>(form)->Settle(); }

void TFormZELK001::ApplyMotorMessages(std::span<const TMotorMessage> messages, bool fromPanel) {
  if (!FReady) return;
  FSession->Live().Apply(messages, fromPanel ? TLiveModel::TSource::Panel : TLiveModel::TSource::Link,
                         std::chrono::steady_clock::now());
}

}  // namespace quillo
