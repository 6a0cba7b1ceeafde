#include "app/main_window.h"

#include <FL/Fl.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_File_Chooser.H>
#include <FL/Fl_Text_Display.H>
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

// Where a motion without a file is autosaved: the user's state folder.
std::string UntitledAutosave() {
  const char* state = std::getenv("XDG_STATE_HOME");
  const char* home = std::getenv("HOME");
  const std::filesystem::path folder = state != nullptr && *state != '\0' ? std::filesystem::path(state)
                                       : home != nullptr && *home != '\0' ? std::filesystem::path(home) / ".local/state"
                                                                            : std::filesystem::temp_directory_path();
  return (folder / "quillo" / "untitled.motion.autosave").string();
}

// The dialogs of the motion, as the toolkit asks.
std::string ChooseFile(const std::string& suggested) {
  const char* chosen = fl_file_chooser("Save the motion as", "Motions (*.motion)", suggested.c_str(), 0);
  return chosen != nullptr ? chosen : "";
}

int Ask(const std::string& question, const std::vector<std::string>& answers) {
  fl_message_title("Quillo");
  return fl_choice("%s", answers[0].c_str(), answers.size() > 1 ? answers[1].c_str() : nullptr,
                   answers.size() > 2 ? answers[2].c_str() : nullptr, question.c_str());
}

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
  if (FOptions.Dialogs) SetDialogs(ChooseFile, Ask);
  callback([](Fl_Widget* window, void*) { static_cast<TFormZELK001*>(window)->Close(); });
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
void TFormZELK001::ReadStartMotion() { FStartMotion = TMotionSession::StartMotion(FOptions.Motion); }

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
  FMotion = std::make_unique<TMotionSession>(FSession->Live(), FScene.Actor1, FSession->Map(), FOptions.Send);
  FMotion->Open(std::move(FStartMotion.first), std::move(FStartMotion.second), UntitledAutosave());
  std::vector<std::uint32_t> motors;
  for (const TMotorMapEntry& entry : FSession->Map().Entries()) motors.push_back(entry.Motor);
  begin();
  FTimeline = new TTimelinePanel(0, h(), w(), FTimelineHeight, *FMotion, std::move(motors),
                                 {[this] { MotionChanged(); }, [this] { MotionAction(TKeyAction::SetKeys); },
                                  [this] { MotionAction(TKeyAction::PlayPause); },
                                  [this] { MotionAction(TKeyAction::Arm); },
                                  [this](const TMotionSession::TSaid& said) { MotionSaid(said); },
                                  [this](int height) {  // the top edge dragged: the view gives or takes the room
                                    FTimelineHeight = std::clamp(height, TTimelinePanel::LeastHeight,
                                                                 std::max(TTimelinePanel::LeastHeight, h() - kBottomHeight - 80));
                                    Layout();
                                  }});
  end();
  FTimeline->hide();
  if (!FOptions.Motion.empty()) {
    ShowTimeline(true);
    if (!FMotion->Editor().Motion().Tracks.empty()) PoseAtPlayhead();
  }
  OfferAutosave();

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
    if (FMotion)
      for (const TMotorMessage& message : messages) FMotion->Editor().MotorChanged(message.Motor, message.Position);
    if (FScene.Playing() || (FMotion && FMotion->Editor().Playing() && source != TLiveModel::TSource::Panel)) {
      FScene.SetPlaying(false);  // the live doll wins
      if (FMotion) FMotion->Pause();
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
  if (FMotion) FMotion->Disarm();  // closing disarms: nothing more is sent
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
  const int timeline = TimelineShown() ? FTimelineHeight : 0;
  const int viewWidth = w() - kSideWidth - panel, viewHeight = h() - kBottomHeight - timeline;
  FView->resize(0, 0, viewWidth, viewHeight);
  FSidePanel->resize(viewWidth, 0, kSideWidth, viewHeight);
  if (FTimeline != nullptr) FTimeline->resize(0, viewHeight, w() - panel, FTimelineHeight);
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
                            (TimelineShown() ? TTimelinePanel::LeastHeight : 0),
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
  s.Armed = FMotion && FMotion->Armed();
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
  if (!show) FMotion->Pause();
  UpdateMinimum();
  size(w(), h() + (show ? FTimelineHeight : -FTimelineHeight));
  Layout();
  FTimeline->Refresh();
  Invalidate();
}

// ---- The motion

// The motion or its playhead changed: the figure shows the playhead's pose.
void TFormZELK001::MotionChanged() {
  PoseAtPlayhead();
  FTimeline->Refresh();
  UpdateCaption();
}

void TFormZELK001::PoseAtPlayhead() {
  try {
    if (const std::string said = FMotion->PoseAtPlayhead(std::chrono::steady_clock::now()); !said.empty())
      SayStatus(said);
  } catch (const std::exception& e) {
    ShowError(e);
  }
  FTimeline->ShowArmed(FMotion->Armed());  // a refused send disarms
  Invalidate();
}

void TFormZELK001::MotionSaid(const TMotionSession::TSaid& said) {
  if (!said.Text.empty()) FBottomPanel->Say(said.Text, said.Refused);
}

void TFormZELK001::MotionAction(TKeyAction action) {
  if (!FMotion) return;
  TMotionSession::TSaid said;
  try {
    switch (action) {
      case TKeyAction::Timeline: ShowTimeline(!TimelineShown()); return;
      case TKeyAction::SetKeys:
        if (!TimelineShown()) ShowTimeline(true);
        said = FMotion->SetKeys();
        break;
      case TKeyAction::DeleteKeys: said = FMotion->DeleteSelected(); break;
      case TKeyAction::Undo: said = FMotion->Undo(); break;
      case TKeyAction::Redo: said = FMotion->Redo(); break;
      case TKeyAction::SaveMotion:
        said = FMotion->Save();
        if (said.Refused && FOptions.Dialogs) {  // a new motion: Save As
          SaveMotionAs();
          return;
        }
        break;
      case TKeyAction::SaveMotionAs: SaveMotionAs(); return;
      case TKeyAction::ZoomIn:
      case TKeyAction::ZoomOut:
      case TKeyAction::FitTime: said.Text = FTimeline->ZoomKey(action == TKeyAction::FitTime ? 0 : action == TKeyAction::ZoomIn ? -1 : 1); break;
      case TKeyAction::Arm:
        said = FMotion->ToggleArm(std::chrono::steady_clock::now());
        FTimeline->ShowArmed(FMotion->Armed());
        break;
      case TKeyAction::PlayPause:
        said = FMotion->PlayPause();
        FClock.SetPlaying(FMotion->Editor().Playing() || FScene.Playing());
        if (FMotion->Editor().Playing()) FLastStep = std::chrono::steady_clock::now();
        break;
      default: return;
    }
  } catch (const std::exception& e) {
    ShowError(e);
    return;
  }
  MotionSaid(said);
  if (said.Changed) MotionChanged();
  UpdateCaption();
}

void TFormZELK001::SetDialogs(TChooseFile choose, TAsk ask) {
  FChooseFile = std::move(choose);
  FAsk = std::move(ask);
}

// Ctrl+Shift+S: a file chosen, the motion saved there (".motion" added to
// a name without it). False when cancelled or failed.
bool TFormZELK001::SaveMotionAs() {
  const TMotionEditor& editor = FMotion->Editor();
  const std::string suggested = !editor.File().empty() ? editor.File()
                                : (editor.Motion().Name.empty() ? std::string("untitled") : editor.Motion().Name) + ".motion";
  std::string file = FChooseFile ? FChooseFile(suggested) : "";
  if (!FChooseFile) {
    MotionSaid({"Not saved: Save As needs its dialog (start without --no-dialogs, or give the file: --motion FILE)", true});
    return false;
  }
  if (file.empty()) return false;  // cancelled
  if (!IsMotionFileName(file)) file += ".motion";
  try {
    MotionSaid(FMotion->Save(file));
  } catch (const std::exception& e) {
    ShowError(e);
    return false;
  }
  FTimeline->Refresh();
  UpdateCaption();
  return true;
}

bool TFormZELK001::Close() {
  if (FMotion && FMotion->Editor().Modified()) {
    const std::string file = FMotion->Editor().File().empty() ? "the new motion" : FMotion->Editor().File();
    const int answer = FAsk ? FAsk(file + " has unsaved changes.", {"Cancel", "Save", "Discard"}) : -1;
    if (answer == 0) return false;
    if (answer == 1) {
      const TMotionSession::TSaid said = FMotion->Editor().File().empty() ? TMotionSession::TSaid{} : FMotion->Save();
      if (FMotion->Editor().Modified() && !SaveMotionAs()) return false;
      MotionSaid(said);
    }
    if (answer == -1) {  // no one to ask: nothing saved, nothing lost
      std::string kept;
      try {
        kept = FMotion->Autosave();
      } catch (const std::exception& e) {
        kept = e.what();
      }
      std::fprintf(stderr, "quillo: %s not saved (no dialogs to ask)%s%s\n", file.c_str(), kept.empty() ? "" : "; ",
                   kept.c_str());
    }
  }
  hide();
  return true;
}

// A motion's autosave newer than its file (or without one) is offered.
void TFormZELK001::OfferAutosave() {
  const std::string& autosave = FMotion->AutosavePath();
  std::error_code error;
  if (autosave.empty() || !std::filesystem::exists(autosave, error)) return;
  const std::string& file = FMotion->Editor().File();
  if (!file.empty() && std::filesystem::exists(file, error) &&
      std::filesystem::last_write_time(file, error) > std::filesystem::last_write_time(autosave, error))
    return;
  const std::string question = autosave + " holds unsaved changes to the motion from an earlier session.";
  const int answer = FAsk ? FAsk(question, {"Keep the file", "Open the autosave"}) : -1;
  if (answer != 1) {
    SayStatus(question + (answer == -1 ? " Open it with --motion " + autosave : std::string(" Kept the file.")));
    return;
  }
  try {
    FMotion->OpenAutosave();
    SayStatus("Opened " + autosave + ": save (Ctrl+S) to keep it in " + (file.empty() ? "a file" : file));
    MotionChanged();
  } catch (const std::exception& e) {
    ShowError(e);
  }
}

// The caption: the frame rate, and while the timeline is shown the motion's
// file with "*" while it has unsaved changes.
void TFormZELK001::UpdateCaption() {
  std::string caption = FFrameRateCaption;
  if (TimelineShown()) {
    const TMotionEditor& editor = FMotion->Editor();
    const std::string name = editor.File().empty() ? "new motion" : std::filesystem::path(editor.File()).filename().string();
    caption = name + (editor.Modified() ? "*" : "") + " - " + caption;
  }
  if (caption != FCaption) {
    FCaption = caption;
    label(FCaption.c_str());
  }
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
    case TKeyAction::SaveMotionAs:
    case TKeyAction::ZoomIn:
    case TKeyAction::ZoomOut:
    case TKeyAction::FitTime:
    case TKeyAction::Arm: MotionAction(action); break;
    case TKeyAction::PlayPause:
      if (TimelineShown()) {
        MotionAction(action);
        break;
      }
      if (const std::string said = FLogic.Act(action); !said.empty()) SayStatus(said);
      break;
    case TKeyAction::Quit: Close(); return;
    default:
      if (const std::string said = FLogic.Act(action); !said.empty()) SayStatus(said);
  }
  FClock.SetPlaying(FScene.Playing() || (FMotion && FMotion->Editor().Playing()));
  UpdateBottomLine();
  Invalidate();
}

void TFormZELK001::ShowKeys() {
  // Asked for, so shown whether or not alerts are (a window of its own: the
  // view goes on meanwhile); its lines wrapped to its width, scrolled.
  if (!FKeys) {
    FKeys = std::make_unique<Fl_Double_Window>(620, 460, "Quillo: keys and mouse");
    FKeys->xclass("QuilloKeys");  // Escape or Close hides it
    auto* text = new Fl_Text_Display(8, 8, 604, 412);
    FKeysBuffer = std::make_unique<Fl_Text_Buffer>();
    FKeysBuffer->text(KeysHelp(80).c_str());
    text->buffer(FKeysBuffer.get());
    text->textfont(FL_COURIER);  // the columns line up
    text->textsize(12);
    auto* close = new Fl_Button(532, 428, 80, 24, "Close");
    close->callback([](Fl_Widget* button, void*) { button->window()->hide(); });
    FKeys->resizable(text);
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
  if (FMotion && FMotion->Editor().Advance(delta)) {     // the motion's playhead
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
  FFrameRateCaption = TDollWindowLogic::FrameRateCaption(static_cast<float>(FClock.Rate(now)));
  UpdateCaption();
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
  if (FMotion && ++FAutosaveSeconds >= 60) {  // an unsaved motion kept every minute
    FAutosaveSeconds = 0;
    try {
      if (const std::string said = FMotion->Autosave(); !said.empty()) std::fprintf(stderr, "quillo: %s\n", said.c_str());
    } catch (const std::exception& e) {
      ShowError(e);
    }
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
