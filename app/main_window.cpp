#include "app/main_window.h"

#include <FL/Fl.H>
#include <FL/fl_ask.H>
#include <FL/gl.h>

#include <cstdio>

#include <stb/stb_image_write.h>

namespace quillo {

// ---- The view

TGLViewWidget::TGLViewWidget(TFormZELK001& form, int x, int y, int w, int h)
    : Fl_Gl_Window(x, y, w, h), FForm(form) {
  mode(FL_RGB | FL_DOUBLE | FL_DEPTH);
}

void TGLViewWidget::draw() {
  if (!valid()) FForm.Viewer.ReleaseGLHandles();  // a new context: upload again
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
      FForm.Logic.MouseDown(Fl::event_x(), Fl::event_y());
      return 1;
    case FL_DRAG:
    case FL_MOVE: {
      const bool held = (Fl::event_state() & (FL_BUTTONS | FL_SHIFT | FL_CTRL | FL_ALT)) != 0;
      FForm.Logic.MouseMove(held, Fl::event_x(), Fl::event_y());
      return 1;
    }
    case FL_ENTER:
    case FL_FOCUS:
      return 1;
    case FL_KEYDOWN:
      if (Fl::event_key() == FL_F + 12) {
        FScreenshotWanted = true;
        redraw();
        return 1;
      }
      break;
    default:
      break;
  }
  return Fl_Gl_Window::handle(event);
}

// ---- The window

TFormZELK001::TFormZELK001(const TViewerOptions& options)
    : Fl_Double_Window(237, 105, 515, 418, "FormZELK001"), Options(options) {
  xclass("TFormZELK001");
  GLWorldViewer1 = new TGLViewWidget(*this, 0, 0, 408, 377);
  Panel1 = new Fl_Group(408, 0, 107, 377);
  Label1 = new Fl_Box(408, 0, 107, 32, "\r\nQuillo");
  Label1->labelfont(FL_HELVETICA_BOLD);
  Label1->labelsize(13);
  Label1->align(FL_ALIGN_CENTER | FL_ALIGN_INSIDE | FL_ALIGN_TOP);
  Edit2 = new Fl_Input(424, 136, 80, 23);
  Edit3 = new Fl_Input(424, 168, 80, 23);
  Edit4 = new Fl_Input(424, 200, 80, 23);
  CheckBox1 = new Fl_Check_Button(424, 240, 81, 17, "Skeleton");
  SpinEdit1 = new Fl_Int_Input(424, 272, 50, 24);
  Label2 = new Fl_Box(424, 304, 80, 16, "Label2");
  Button1 = new Fl_Button(424, 328, 75, 25, "Button1");
  for (Fl_Input* edit : {Edit2, Edit3, Edit4}) {
    edit->value("Edit2");
    edit->textsize(12);
  }
  CheckBox1->value(1);
  SpinEdit1->value("0");
  Label2->align(FL_ALIGN_LEFT | FL_ALIGN_INSIDE);
  Panel1->end();
  Panel1->resizable(nullptr);
  Panel2 = new Fl_Group(0, 377, 515, 41);
  Label3 = new Fl_Box(320, 393, 120, 16, "Label3");
  Label3->align(FL_ALIGN_LEFT | FL_ALIGN_INSIDE);
  Panel2->end();
  Panel2->resizable(nullptr);
  end();
  resizable(GLWorldViewer1);

  for (Fl_Widget* hidden : std::initializer_list<Fl_Widget*>{Label2, CheckBox1, SpinEdit1, Edit2, Edit4, Edit3, Button1, Label3})
    if (!Options.Inspector) hidden->hide();

  // The handlers are connected after the controls' settings, as the layout does.
  SpinEdit1->when(FL_WHEN_CHANGED);
  SpinEdit1->callback([](Fl_Widget*, void* self) {
    auto* form = static_cast<TFormZELK001*>(self);
    form->Logic.SpinEdit1Text = form->SpinEdit1->value();
    try {
      form->Logic.SpinEdit1Change();
    } catch (const std::exception& e) {
      form->ShowError(e);
    }
    form->SyncInspector();
  }, this);
  Button1->callback([](Fl_Widget*, void* self) {
    auto* form = static_cast<TFormZELK001*>(self);
    form->Logic.SpinEdit1Text = form->SpinEdit1->value();
    form->Logic.EditTexts = {form->Edit2->value(), form->Edit3->value(), form->Edit4->value()};
    try {
      form->Logic.Button1Click();
    } catch (const std::exception& e) {
      form->ShowError(e);
    }
  }, this);
  CheckBox1->callback([](Fl_Widget*, void* self) {
    auto* form = static_cast<TFormZELK001*>(self);
    form->Logic.CheckBox1Checked = form->CheckBox1->value() != 0;
    form->Logic.CheckBox1Click();
  }, this);

  Viewer.SetWorld(&Scene.GLWorld1);
  Viewer.Camera = &Scene.GLCamera1;
  Viewer.OnInvalidate = [this] { GLWorldViewer1->redraw(); };

  FormCreate();

  try {
    FMotorSocket = std::make_unique<TMotorSocket>(Options.Port);
    for (int socket : FMotorSocket->Descriptors()) Fl::add_fd(socket, FL_READ, Readable, this);
  } catch (const std::exception& e) {
    ShowError(e);
  }
  FLastStep = std::chrono::steady_clock::now();
  Fl::add_idle(Idle, this);
  Fl::add_timeout(1.0, Tick, this);
}

TFormZELK001::~TFormZELK001() {
  Fl::remove_idle(Idle, this);
  Fl::remove_timeout(Tick, this);
  if (FMotorSocket)
    for (int socket : FMotorSocket->Descriptors()) Fl::remove_fd(socket);
}

void TFormZELK001::FormCreate() {
  try {
    if (Options.Model.empty())
      Scene.StartUp();
    else
      Scene.StartUpFromFiles(Options.Model, Options.Adds);
  } catch (const std::exception& e) {
    ShowError(e);
  }
  SyncInspector();
}

void TFormZELK001::SyncInspector() {
  Label2->copy_label(Logic.Label2Caption.c_str());
  Edit2->value(Logic.EditTexts[0].c_str());
  Edit3->value(Logic.EditTexts[1].c_str());
  Edit4->value(Logic.EditTexts[2].c_str());
  Label3->copy_label(Logic.Label3Caption.c_str());
}

void TFormZELK001::ShowError(const std::exception& error) {
  std::fprintf(stderr, "%s\n", error.what());
  if (!Options.Dialogs || FShowingAlert) return;
  FShowingAlert = true;  // the frame loop goes on while the alert is up
  fl_alert("%s", error.what());
  FShowingAlert = false;
}

void TFormZELK001::Idle(void* form) { static_cast<TFormZELK001*>(form)->GLCadencer1Progress(); }

void TFormZELK001::GLCadencer1Progress() {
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
  Label3->copy_label(Logic.Label3Caption.c_str());
  GLWorldViewer1->redraw();  // the scene changed: draw it again
}

void TFormZELK001::Tick(void* form) {
  static_cast<TFormZELK001*>(form)->Timer1Timer();
  Fl::repeat_timeout(1.0, Tick, form);
}

void TFormZELK001::Timer1Timer() {
  FCaption = TDollWindowLogic::FrameRateCaption(Viewer.MeasuredFrameRate());
  label(FCaption.c_str());
  Viewer.ResetFrameRate();
}

void TFormZELK001::Readable(int socket, void* form) { static_cast<TFormZELK001*>(form)->MotorMessagesWaiting(socket); }

void TFormZELK001::MotorMessagesWaiting(int socket) {
  FBatch.clear();
  FMotorSocket->Drain(socket, FBatch);
  if (FBatch.empty()) return;
  WMMotorBatch(Scene.Actor1, FBatch, [this](const std::exception& e) { ShowError(e); });
}

}  // namespace quillo
