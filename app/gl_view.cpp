#include "app/gl_view.h"

#include <FL/Fl.H>
#include <FL/fl_draw.H>
#include <FL/gl.h>
#include <FL/x.H>
#include <GL/glx.h>

#include <cstdio>
#include <string_view>
#include <vector>

#include "app/doll_window_logic.h"
#include "formats/image_writing.h"

namespace quillo {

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

TGLViewWidget::TGLViewWidget(int x, int y, int w, int h) : Fl_Gl_Window(x, y, w, h) {
  mode(FL_RGB | FL_DOUBLE | FL_DEPTH);
}

void TGLViewWidget::Connect(TViewHost& host) {
  FHost = &host;
  redraw();
}

void TGLViewWidget::draw() {
  if (FHost == nullptr) {  // nothing to show yet: the view's background
    glClearColor(0, 0, 1, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    return;
  }
  FHost->DrawView(pixel_w(), pixel_h(), !valid());
  if (FScreenshotFolder) {
    SaveScreenshot();
    FScreenshotFolder.reset();
  }
}

void TGLViewWidget::flush() {
  const auto start = std::chrono::steady_clock::now();
  Fl_Gl_Window::flush();  // draw() and the buffer swap
  if (FHost != nullptr) FHost->ViewDrawn(start, std::chrono::steady_clock::now());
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
    const std::filesystem::path file = *FScreenshotFolder / ("quillo-" + std::to_string(n) + ".png");
    if (std::filesystem::exists(file)) continue;
    try {
      WriteImage(file.string(), flipped, w, h);
      std::fprintf(stderr, "quillo: saved %s\n", file.string().c_str());
    } catch (const std::exception& e) {
      std::fprintf(stderr, "quillo: could not write %s\n", e.what());
    }
    return;
  }
}

int TGLViewWidget::handle(int event) {
  if (FHost == nullptr) return Fl_Gl_Window::handle(event);
  switch (event) {
    case FL_PUSH:
      take_focus();  // keys go to the view again after an inspector control had them
      FHost->ViewMouseDown(Fl::event_x(), Fl::event_y());
      return 1;
    case FL_RELEASE: FHost->ViewMouseUp(Fl::event_x(), Fl::event_y()); return 1;
    case FL_DRAG:
    case FL_MOVE:
      FHost->ViewMouseMove((Fl::event_state() & (FL_BUTTONS | FL_SHIFT | FL_CTRL | FL_ALT)) != 0, Fl::event_x(),
                           Fl::event_y());
      return 1;
    case FL_MOUSEWHEEL: FHost->ViewWheel(-Fl::event_dy()); return 1;
    case FL_ENTER:
    case FL_FOCUS: return 1;
    default: break;
  }
  return Fl_Gl_Window::handle(event);
}

void TGLViewWidget::RequestScreenshot(const std::filesystem::path& folder) {
  FScreenshotFolder = folder;
  redraw();
}

void TCaptionBox::draw() {
  draw_box();
  const std::string drawn = DrawnCaption(label() != nullptr ? label() : "");
  fl_font(labelfont(), labelsize());
  fl_color(active_r() ? labelcolor() : fl_inactive(labelcolor()));
  fl_draw(drawn.c_str(), x(), y(), w(), h(), align(), nullptr, 0);
}

}  // namespace quillo
