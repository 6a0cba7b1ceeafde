// The floor of this window system and OpenGL driver for the viewer's
// start-up: a bare Xlib + GLX program (no toolkit, no model) that opens a
// window of the view's size, draws one triangle and swaps once, timed from its
// process start (the kernel's start time of the process, as the viewer's
// --stats takes it) to the end of that swap. Prints "N ms".
//   build/release/bench/glx_floor [WIDTH HEIGHT]
#include <GL/gl.h>
#include <GL/glx.h>
#include <X11/Xlib.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

namespace {

// Seconds since the process started, on the boot clock.
double SinceProcessStart() {
  std::ifstream stat("/proc/self/stat");
  const std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  std::istringstream fields(text.substr(text.rfind(')') + 2));
  std::string field;
  for (int i = 3; i <= 22 && fields >> field; ++i) {
    if (i != 22) continue;
    timespec boot{};
    clock_gettime(CLOCK_BOOTTIME, &boot);
    return static_cast<double>(boot.tv_sec) + boot.tv_nsec / 1e9 -
           std::strtod(field.c_str(), nullptr) / static_cast<double>(sysconf(_SC_CLK_TCK));
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const int width = argc > 2 ? std::atoi(argv[1]) : 408, height = argc > 2 ? std::atoi(argv[2]) : 377;
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) {
    std::fprintf(stderr, "glx_floor: no display\n");
    return 1;
  }
  int attributes[] = {GLX_RGBA, GLX_DOUBLEBUFFER, GLX_DEPTH_SIZE, 16, None};
  XVisualInfo* visual = glXChooseVisual(display, DefaultScreen(display), attributes);
  if (visual == nullptr) {
    std::fprintf(stderr, "glx_floor: no visual\n");
    return 1;
  }
  XSetWindowAttributes set{};
  set.colormap = XCreateColormap(display, RootWindow(display, visual->screen), visual->visual, AllocNone);
  set.event_mask = ExposureMask | StructureNotifyMask;
  const Window window = XCreateWindow(display, RootWindow(display, visual->screen), 0, 0, width, height, 0,
                                      visual->depth, InputOutput, visual->visual, CWColormap | CWEventMask, &set);
  const GLXContext context = glXCreateContext(display, visual, nullptr, True);
  XMapWindow(display, window);
  for (XEvent event;;) {  // until it is shown
    XNextEvent(display, &event);
    if (event.type == Expose) break;
  }
  glXMakeCurrent(display, window, context);
  glViewport(0, 0, width, height);
  glClearColor(0, 0, 1, 1);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  glBegin(GL_TRIANGLES);
  glColor3f(1, 1, 1);
  glVertex2f(-0.5f, -0.5f);
  glVertex2f(0.5f, -0.5f);
  glVertex2f(0, 0.5f);
  glEnd();
  glXSwapBuffers(display, window);
  glFinish();
  std::printf("%.0f ms\n", SinceProcessStart() * 1000);
  glXMakeCurrent(display, None, nullptr);
  glXDestroyContext(display, context);
  XDestroyWindow(display, window);
  XCloseDisplay(display);
  return 0;
}
