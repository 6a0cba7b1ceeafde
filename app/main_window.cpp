#include "app/main_window.h"

#include <FL/Fl.H>
#include <FL/fl_ask.H>
#include <FL/fl_draw.H>
#include <FL/gl.h>
#include <FL/x.H>
#include <GL/glx.h>

#include <cstdio>
#include <string_view>

#include <stb/stb_image_write.h>

namespace quillo {

// ---- The view

TGLViewWidget::TGLViewWidget(TFormZELK001& form, int x, int y, int w, int h) : Fl_Gl_Window(x, y, w, h), FForm(form) {
  mode(FL_RGB | FL_DOUBLE | FL_DEPTH);
}

namespace {

// Asks the driver to swap with `interval` frames between swaps, where it
// offers swap control (GLX_EXT_, GLX_MESA_ or GLX_SGI_swap_control); returns
// which extension did it, or "none".
const char* SetSwapInterval(int interval) {
  Display* display = fl_display;
  if (display == nullptr) return "none";
  const char* extensions = glXQueryExtensionsString(display, DefaultScreen(display));
  const std::string_view offered = extensions != nullptr ? extensions : "";
  const auto has = [&offered](std::string_view name) {
    for (std::size_t at = offered.find(name); at != std::string_view::npos; at = offered.find(name, at + 1)) {
      const std::size_t end = at + name.size();
      if ((at == 0 || offered[at - 1] == ' ') && (end == offered.size() || offered[end] == ' ')) return true;
    }
    return false;
  };
  const auto address = [](const char* name) { return glXGetProcAddressARB(reinterpret_cast<const GLubyte*>(name)); };
  if (has("GLX_EXT_swap_control")) {
    if (auto f = reinterpret_cast<void (*)(Display*, GLXDrawable, int)>(address("glXSwapIntervalEXT"))) {
      f(display, glXGetCurrentDrawable(), interval);
      return "GLX_EXT_swap_control";
    }
  }
  if (has("GLX_MESA_swap_control")) {
    if (auto f = reinterpret_cast<int (*)(unsigned)>(address("glXSwapIntervalMESA")))
      if (f(static_cast<unsigned>(interval)) == 0) return "GLX_MESA_swap_control";
  }
  if (has("GLX_SGI_swap_control") && interval > 0) {  // SGI's cannot switch it off
    if (auto f = reinterpret_cast<int (*)(int)>(address("glXSwapIntervalSGI")))
      if (f(interval) == 0) return "GLX_SGI_swap_control";
  }
  return "none";
}

}  // namespace

void TGLViewWidget::draw() {
  if (!valid()) {
    FForm.Viewer.ReleaseGLHandles();  // a new context: upload again
    // At a frame cap, swaps wait for the display's refresh where the driver can.
    const char* control = SetSwapInterval(FForm.Options.MaxFps > 0 ? 1 : 0);
    if (FForm.Options.Stats) std::fprintf(stderr, "quillo: swap control: %s\n", control);
  }
  try {
    FForm.Viewer.Render(pixel_w(), pixel_h());
    if (FScreenshotWanted) {
      FScreenshotWanted = false;
      SaveScreenshot();
    }
  } catch (const std::exception& e) {
    FForm.ShowError(e);
  }
}

void TGLViewWidget::flush() {
  const auto start = std::chrono::steady_clock::now();
  Fl_Gl_Window::flush();  // draw() and the buffer swap
  FForm.FrameDrawn(start, std::chrono::steady_clock::now());
}

void TGLViewWidget::SaveScreenshot() {
  const int w = pixel_w(), h = pixel_h();
  std::vector<unsigned char> pixels(static_cast<std::size_t>(w) * h * 4);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadBuffer(GL_BACK);
  glReadPixels(0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
  std::vector<unsigned char> flipped(pixels.size());
  for (int y = 0; y < h; ++y)
    std::copy_n(&pixels[static_cast<std::size_t>(h - 1 - y) * w * 4], static_cast<std::size_t>(w) * 4,
                &flipped[static_cast<std::size_t>(y) * w * 4]);
  for (int n = 1; n < 100000; ++n) {
    const std::filesystem::path file = FForm.Options.LaunchFolder / ("quillo-" + std::to_string(n) + ".png");
    if (std::filesystem::exists(file)) continue;
    if (stbi_write_png(file.string().c_str(), w, h, 4, flipped.data(), w * 4) != 0)
      std::fprintf(stderr, "quillo: saved %s\n", file.string().c_str());
    else
      std::fprintf(stderr, "quillo: could not write %s\n", file.string().c_str());
    return;
  }
}

int TGLViewWidget::handle(int event) {
  switch (event) {
    case FL_PUSH:
      take_focus();  // keys go to the view again after an inspector control had them
      FForm.Logic.MouseDown(Fl::event_x(), Fl::event_y());
      return 1;
    case FL_DRAG:
    case FL_MOVE: {
      const bool held = (Fl::event_state() & (FL_BUTTONS | FL_SHIFT | FL_CTRL | FL_ALT)) != 0;
      FForm.Logic.MouseMove(held, Fl::event_x(), Fl::event_y());
      if (held) FForm.Invalidate();  // the camera orbited
      return 1;
    }
    case FL_MOUSEWHEEL:
      if (FForm.Scene.Zoom(static_cast<float>(-Fl::event_dy()))) FForm.Invalidate();
      return 1;
    case FL_ENTER:
    case FL_FOCUS: return 1;
    case FL_KEYDOWN:
      if (Fl::event_key() == FL_F + 12) {
        RequestScreenshot();
        return 1;
      }
      break;
    default: break;
  }
  return Fl_Gl_Window::handle(event);
}

void TGLViewWidget::RequestScreenshot() {
  FScreenshotWanted = true;
  FForm.Invalidate();
}

// ---- Texts that fit

namespace {

// The right edge every inspector text must stay within: the side panel's
// edge less a margin.
constexpr int kPanelTextRight = 515 - 3;

// Gives `widget` a label size (its own at most, 8 at least) at which its
// label, drawn from `textLeft`, ends before kPanelTextRight, and makes the
// widget reach that edge so that nothing clips the text.
void FitPanelText(Fl_Widget& widget, int textLeft, int largest) {
  widget.size(kPanelTextRight - widget.x(), widget.h());
  const char* text = widget.label();
  int size = largest;
  for (; size > 8; --size) {
    fl_font(widget.labelfont(), size);
    int w = 0, h = 0;
    fl_measure(text != nullptr ? text : "", w, h, 0);
    if (textLeft + w <= kPanelTextRight) break;
  }
  widget.labelsize(size);
  widget.redraw_label();
}

}  // namespace

// ---- The caption box

void TCaptionBox::draw() {
  draw_box();
  const std::string drawn = DrawnCaption(label() != nullptr ? label() : "");
  fl_font(labelfont(), labelsize());
  fl_color(active_r() ? labelcolor() : fl_inactive(labelcolor()));
  fl_draw(drawn.c_str(), x(), y(), w(), h(), align(), nullptr, 0);
}

// ---- The window

TFormZELK001::TFormZELK001(const TViewerOptions& options)
    : Fl_Double_Window(237, 105, 515, 418, "FormZELK001"), Options(options) {
  xclass("TFormZELK001");
  View = new TGLViewWidget(*this, 0, 0, 408, 377);
  SidePanel = new Fl_Group(408, 0, 107, 377);
  TitleLabel = new TCaptionBox(408, 0, 107, 32, "\r\nQuillo");
  TitleLabel->labelfont(FL_HELVETICA_BOLD);
  TitleLabel->labelsize(13);
  TitleLabel->align(FL_ALIGN_CENTER | FL_ALIGN_INSIDE | FL_ALIGN_TOP);
  for (int k = 0; k < 3; ++k) {
    RotationEdits[static_cast<std::size_t>(k)] = new Fl_Input(424, 136 + 32 * k, 80, 23);
    RotationEdits[static_cast<std::size_t>(k)]->value("Edit2");
    RotationEdits[static_cast<std::size_t>(k)]->textsize(12);
  }
  SkeletonCheck = new Fl_Check_Button(424, 240, 81, 17, "Skeleton");
  BoneNumberEdit = new Fl_Int_Input(424, 272, 50, 24);
  BoneNameLabel = new Fl_Box(424, 304, 80, 16, "Label2");
  ApplyButton = new Fl_Button(424, 328, 75, 25, "Button1");
  SkeletonCheck->value(1);
  BoneNumberEdit->value("0");
  BoneNameLabel->align(FL_ALIGN_LEFT | FL_ALIGN_INSIDE);
  SidePanel->end();
  SidePanel->resizable(nullptr);
  BottomPanel = new Fl_Group(0, 377, 515, 41);
  FrameLabel = new Fl_Box(320, 393, 120, 16, "Label3");
  FrameLabel->align(FL_ALIGN_LEFT | FL_ALIGN_INSIDE);
  BottomPanel->end();
  BottomPanel->resizable(nullptr);
  end();
  resizable(View);

  // The texts of the inspector fit the panel: "Skeleton" here (its box comes
  // first), a long bone name when one is shown.
  FitPanelText(*SkeletonCheck, SkeletonCheck->x() + 22, SkeletonCheck->labelsize());

  if (!Options.Inspector)
    for (Fl_Widget* hidden :
         std::initializer_list<Fl_Widget*>{BoneNameLabel, SkeletonCheck, BoneNumberEdit, RotationEdits[0],
                                           RotationEdits[1], RotationEdits[2], ApplyButton, FrameLabel})
      hidden->hide();

  // The handlers are connected after the controls' settings, as the layout does.
  BoneNumberEdit->when(FL_WHEN_CHANGED);
  BoneNumberEdit->callback([](Fl_Widget*, void* self) { static_cast<TFormZELK001*>(self)->BoneNumberChanged(); }, this);
  ApplyButton->callback([](Fl_Widget*, void* self) { static_cast<TFormZELK001*>(self)->ApplyClicked(); }, this);
  SkeletonCheck->callback(
      [](Fl_Widget*, void* self) {
        auto* form = static_cast<TFormZELK001*>(self);
        form->Logic.ShowSkeleton(form->SkeletonCheck->value() != 0);
        form->Invalidate();
      },
      this);

  Viewer.SetWorld(&Scene.GLWorld1);
  Viewer.Camera = &Scene.GLCamera1;
  Viewer.OnInvalidate = [this] { Invalidate(); };

  StartScene();

  if (!Options.Record.empty() && StartError.empty()) {
    try {
      FRecorder =
          std::make_unique<TMotorRecorder>(Options.Record, Options.RecordOverwrite, std::chrono::steady_clock::now());
      std::fprintf(stderr, "quillo: recording the motor messages into %s\n", Options.Record.c_str());
    } catch (const std::exception& e) {
      StartError = e.what();
    }
  }

  // The motor panel, built hidden beside the side panel.
  MotorPanel =
      new TMotorPanel(w(), 0, h(), MotorPanelRows(MotorMap), [this](std::uint32_t motor, std::int32_t position) {
        const TMotorMessage message{motor, position};
        ApplyMotorMessages(std::span(&message, 1));
      });
  add(MotorPanel);
  MotorPanel->hide();
  if (Options.MotorPanel) ShowMotorPanel(true);

  try {
    FMotorSocket = std::make_unique<TMotorSocket>(Options.Port);
    for (const std::string& warning : FMotorSocket->Warnings()) std::fprintf(stderr, "quillo: %s\n", warning.c_str());
    for (int socket : FMotorSocket->Descriptors()) Fl::add_fd(socket, FL_READ, Readable, this);
  } catch (const std::exception& e) {
    ShowError(e);
  }
  FLastStep = FNextFrame = FSceneLoaded = FShown = std::chrono::steady_clock::now();
  RequestFrame();  // the first frame
  Fl::add_timeout(1.0, Tick, this);
}

TFormZELK001::~TFormZELK001() {
  Fl::remove_timeout(FrameTimer, this);
  Fl::remove_timeout(Tick, this);
  if (FMotorSocket)
    for (int socket : FMotorSocket->Descriptors()) Fl::remove_fd(socket);
}

const char* const TFormZELK001::KeysHelp =
    "Mouse: drag (or move with Shift, Ctrl or Alt held) to orbit the camera;\n"
    "the wheel zooms towards or away from the model.\n"
    "\n"
    "Home     the camera as it was at start-up\n"
    "F        frame the model: it fills about two thirds of the view\n"
    "T        follow the model as the position motors move it (on/off)\n"
    "M        show or hide the motor panel\n"
    "F12      save a screenshot quillo-N.png where the viewer was started\n"
    "F1, ?    this list\n"
    "Ctrl+Q   quit (so does the window's close button; Escape does not)";

int TFormZELK001::handle(int event) {
  // Keys no control took come here as shortcuts, whatever has the focus.
  if (event != FL_SHORTCUT) return Fl_Double_Window::handle(event);
  const int key = Fl::event_key();
  const bool control = (Fl::event_state() & FL_CTRL) != 0;
  if (key == FL_F + 12) {
    View->RequestScreenshot();
  } else if (key == FL_Escape) {
    // Kept: a stray key press must not end a session.
  } else if (control && key == 'q') {
    hide();
  } else if (control || (Fl::event_state() & FL_ALT) != 0) {
    return Fl_Double_Window::handle(event);
  } else if (key == FL_Home) {
    Scene.ResetCamera();
    Invalidate();
  } else if (key == 'f') {
    Scene.FrameModel();
    Invalidate();
  } else if (key == 't') {
    Scene.SetFollow(!Scene.Following());
    std::fprintf(stderr, "quillo: the camera %s the model\n", Scene.Following() ? "follows" : "no longer follows");
  } else if (key == 'm') {
    ShowMotorPanel(!MotorPanel->visible());
  } else if (key == FL_F + 1 || Fl::event_text()[0] == '?') {
    ShowKeys();
  } else {
    return Fl_Double_Window::handle(event);
  }
  return 1;
}

void TFormZELK001::ShowMotorPanel(bool show) {
  if (show == (MotorPanel->visible() != 0)) return;
  // Only the window's width changes: nothing inside is stretched.
  Fl_Widget* stretched = resizable();
  resizable(nullptr);
  if (show) {
    MotorPanel->resize(w(), 0, TMotorPanel::Width, MotorPanel->h());
    size(w() + TMotorPanel::Width, h());
    MotorPanel->show();
  } else {
    MotorPanel->hide();
    size(w() - TMotorPanel::Width, h());
  }
  resizable(stretched);
  Invalidate();
}

void TFormZELK001::ShowKeys() {
  if (!Options.Dialogs) {
    std::fprintf(stderr, "%s\n", KeysHelp);
    return;
  }
  fl_message_title("Quillo: keys and mouse");
  fl_message("%s", KeysHelp);
}

void TFormZELK001::StartScene() {
  // Files from users are read compatibly and, for a --model, without the
  // textures that cannot be read; the built-in doll is read exactly.
  const TModelReadOptions read = Options.Model.ReadOptions(!Options.Model.Model.empty());
  TModelReadReport report;
  try {
    report = Options.Model.Model.empty() ? Scene.StartUpAdding(Options.Model.Adds, read)
                                         : Scene.StartUpFromFiles(Options.Model.Model, Options.Model.Adds, read);
  } catch (const std::exception& e) {
    ShowError(e);
  }
  FrameLabel->copy_label(Logic.FrameCaption().c_str());
  for (const std::string& skipped : report.SkippedPictures)
    std::fprintf(stderr, "quillo: %s; the model is shown without that texture\n", skipped.c_str());
  for (const std::string& warning : report.Warnings) std::fprintf(stderr, "quillo: %s\n", warning.c_str());
  try {
    MotorMap = LoadMotorMap(Options.Model.MotorMap, Scene.Actor1.Skeleton);
  } catch (const std::exception& e) {
    StartError = e.what();
    return;
  }
  const std::vector<std::uint32_t> missing = MotorsWithoutJoint(Scene.Actor1.Skeleton, MotorMap);
  if (!missing.empty()) {
    std::string motors;
    for (const std::uint32_t motor : missing) motors += (motors.empty() ? "" : ", ") + std::to_string(motor);
    std::fprintf(stderr, "quillo: the model has no joint for motor%s %s: their messages will be reported as errors\n",
                 missing.size() == 1 ? "" : "s", motors.c_str());
  }
}

void TFormZELK001::BoneNumberChanged() {
  try {
    if (const std::optional<TJointView> view = Logic.SelectBone(BoneNumberEdit->value())) ShowJoint(*view);
  } catch (const std::exception& e) {
    ShowError(e);
  }
}

void TFormZELK001::ShowJoint(const TJointView& view) {
  BoneNameLabel->copy_label(view.BoneName.c_str());
  FitPanelText(*BoneNameLabel, BoneNameLabel->x() + 3, FL_NORMAL_SIZE);
  for (std::size_t k = 0; k < 3; ++k) RotationEdits[k]->value(view.Rotation[k].c_str());
}

void TFormZELK001::ApplyClicked() {
  try {
    Logic.ApplyRotation(BoneNumberEdit->value(),
                        {RotationEdits[0]->value(), RotationEdits[1]->value(), RotationEdits[2]->value()});
  } catch (const std::exception& e) {
    ShowError(e);
  }
  Invalidate();
}

void TFormZELK001::ShowError(const std::exception& error) {
  const std::string message = error.what();
  const auto now = TErrorThrottle::TClock::now();
  if (const std::optional<std::string> line = FErrors.Report(message, now)) std::fprintf(stderr, "%s\n", line->c_str());
  if (!Options.Dialogs || !FErrors.MayAlert(message, now)) return;
  FErrors.AlertRaised();  // the frame loop goes on while the alert is up
  fl_alert("%s", message.c_str());
  FErrors.AlertDismissed(message, TErrorThrottle::TClock::now());
}

void TFormZELK001::Invalidate() {
  FDirty = true;
  RequestFrame();
}

// The frame clock runs only while there is something to do: a change to show
// or an actor that plays. A step comes as soon as the cap allows (at once
// when the last frame is one interval old), so that a message waits for no
// tick.
void TFormZELK001::RequestFrame() {
  if (FFrameRequested) return;
  FFrameRequested = true;
  const double wait = std::chrono::duration<double>(FNextFrame - std::chrono::steady_clock::now()).count();
  Fl::add_timeout(std::max(0.0, wait), FrameTimer, this);
}

void TFormZELK001::FrameTimer(void* form) {
  auto* self = static_cast<TFormZELK001*>(form);
  self->FFrameRequested = false;
  self->StepFrame();
}

void TFormZELK001::FrameDrawn(std::chrono::steady_clock::time_point start, std::chrono::steady_clock::time_point end) {
  FStats.FrameDrawn(start, end);
  if (Options.Stats && !FFirstFrameSaid) {
    FFirstFrameSaid = true;
    const auto ms = [](auto from, auto to) { return std::chrono::duration<double, std::milli>(to - from).count(); };
    std::fprintf(stderr,
                 "quillo: start-up: the first frame was swapped %.0f ms after the program started (%.0f ms to main, "
                 "%.0f ms building the scene and reading the model and its pictures, %.0f ms opening the window, "
                 "%.0f ms until the first frame began, %.0f ms drawing it: OpenGL set-up, picture upload)\n",
                 ms(Options.Started, end), ms(Options.Started, Options.MainEntered),
                 ms(Options.MainEntered, FSceneLoaded), ms(FSceneLoaded, FShown), ms(FShown, start), ms(start, end));
  }
}

void TFormZELK001::StepFrame() {
  const auto now = std::chrono::steady_clock::now();
  const double delta = std::chrono::duration<double>(now - FLastStep).count();
  FLastStep = now;
  try {
    if (delta > 0) {
      FTime += delta;
      Scene.GLWorld1.Progress(delta, FTime);
    }
  } catch (const std::exception& e) {
    ShowError(e);
  }
  if (Logic.FrameCaption() != FrameLabel->label()) FrameLabel->copy_label(Logic.FrameCaption().c_str());
  const bool playing = Scene.Actor1.AnimationMode != aamNone;
  if (playing) FDirty = true;  // the actor advanced
  if (Scene.FollowStep()) FDirty = true;
  if (MotorPanel->visible()) MotorPanel->Follow();  // the link's positions, at most once a frame
  // A frame only when the screen is behind the scene, and only where it shows
  // (an exposed window draws itself).
  if (FDirty && View->visible_r()) {
    FDirty = false;
    View->redraw();
    FNextFrame = now + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                           std::chrono::duration<double>(Options.MaxFps > 0 ? 1.0 / Options.MaxFps : 0.0));
  }
  if (playing || Scene.Following()) RequestFrame();  // keep stepping
}

void TFormZELK001::Tick(void* form) {
  auto* self = static_cast<TFormZELK001*>(form);
  self->ShowFrameRate();
  if (self->MotorPanel->visible()) {
    std::string status = self->FMotorSocket
                             ? "Listening on UDP port " + std::to_string(self->FMotorSocket->Port()) + " (loopback)"
                             : std::string("Not listening");
    status += "\n" + std::to_string(self->FMessagesThisSecond) + " messages/s";
    if (self->FLastMessage)
      status += ", last: motor " + std::to_string(self->FLastMessage->Motor) + " = " +
                std::to_string(self->FLastMessage->Position);
    status += "\n" + std::to_string(self->FMotorSocket ? self->FMotorSocket->Refused() : 0) + " datagrams ignored";
    self->MotorPanel->ShowStatus(status);
  }
  self->FMessagesThisSecond = 0;
  if (self->FRecorder) {
    try {
      self->FRecorder->Flush();  // at most the last second is lost in a crash
    } catch (const std::exception& e) {
      self->ShowError(e);
    }
  }
  // The figures start again each second, wanted or not, so that they never pile up.
  const std::string figures = self->FStats.Report(std::chrono::steady_clock::now());
  if (self->Options.Stats) std::fprintf(stderr, "quillo: %s\n", figures.c_str());
  for (const std::string& line : self->FErrors.Flush(TErrorThrottle::TClock::now()))
    std::fprintf(stderr, "%s\n", line.c_str());
  Fl::repeat_timeout(1.0, Tick, form);
}

void TFormZELK001::ShowFrameRate() {
  FCaption = TDollWindowLogic::FrameRateCaption(Viewer.MeasuredFrameRate());
  label(FCaption.c_str());
  Viewer.ResetFrameRate();
}

void TFormZELK001::Readable(int socket, void* form) { static_cast<TFormZELK001*>(form)->MotorMessagesWaiting(socket); }

void TFormZELK001::MotorMessagesWaiting(int socket) {
  FBatch.clear();
  const auto arrival = std::chrono::steady_clock::now();
  FMotorSocket->Drain(socket, FBatch);
  if (FBatch.empty()) return;
  FStats.MessagesArrived(arrival, static_cast<int>(FBatch.size()), View->visible_r() != 0);
  FMessagesThisSecond += static_cast<int>(FBatch.size());
  FLastMessage = FBatch.back();
  for (const TMotorMessage& message : FBatch) MotorPanel->Received(message.Motor, message.Position);
  ApplyMotorMessages(FBatch);
}

void TFormZELK001::ApplyMotorMessages(std::span<const TMotorMessage> messages) {
  WMMotorBatch(Scene.Actor1, MotorMap, messages, [this](const std::exception& e) { ShowError(e); });
  Invalidate();
  if (FRecorder) {
    const auto now = std::chrono::steady_clock::now();
    for (const TMotorMessage& message : messages) FRecorder->Append(message, now);
  }
}

}  // namespace quillo
