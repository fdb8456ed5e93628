// A real window capture: a test window of this process on a virtual X display (Xvfb), found by
// its _NET_WM_PID and read back pixel by pixel.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdlib>
#include <string>

#include "platform/window_capture.h"
// Xlib last: it defines macros (Status, None, ...) that other headers use as names.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

extern char** environ;

namespace {

namespace wc = launcher_platform::window_capture;

// Xvfb on a display it picks itself; it writes the number to a pipe once it is ready.
class VirtualDisplay {
 public:
  VirtualDisplay() {
    int fds[2];
    if (pipe(fds) != 0) return;
    const std::string fd = std::to_string(fds[1]);
    const char* argv[] = {"Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "320x240x24", "-nolisten", "tcp", nullptr};
    if (posix_spawnp(&pid_, "Xvfb", nullptr, nullptr, const_cast<char**>(argv), environ) != 0) pid_ = 0;
    close(fds[1]);
    char buf[16] = {};
    const ssize_t n = pid_ ? read(fds[0], buf, sizeof buf - 1) : 0;
    close(fds[0]);
    if (n > 0) name_ = ":" + std::string(buf, static_cast<size_t>(n - (buf[n - 1] == '\n')));
  }
  ~VirtualDisplay() {
    if (pid_) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
  }
  const std::string& name() const { return name_; }

 private:
  pid_t pid_ = 0;
  std::string name_;
};

TEST(WindowCapture, CapturesThisProcessWindowUnderXvfb) {
  VirtualDisplay xvfb;
  ASSERT_FALSE(xvfb.name().empty()) << "Xvfb did not start";
  const char* old = std::getenv("DISPLAY");
  const std::string saved = old ? old : "";
  setenv("DISPLAY", xvfb.name().c_str(), 1);

  Display* d = XOpenDisplay(nullptr);
  ASSERT_NE(d, nullptr);
  const int screen = DefaultScreen(d);
  Window w = XCreateSimpleWindow(d, RootWindow(d, screen), 0, 0, 64, 48, 0, 0, 0x3366cc);
  const unsigned long pid = static_cast<unsigned long>(getpid());
  XChangeProperty(d, w, XInternAtom(d, "_NET_WM_PID", False), XA_CARDINAL, 32, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(&pid), 1);
  XSync(d, False);
  EXPECT_EQ(wc::capture_process_window(static_cast<uint32_t>(pid)).error().kind, wc::CaptureError::Kind::Minimised);
  XSelectInput(d, w, StructureNotifyMask | ExposureMask);
  XMapWindow(d, w);
  XEvent ev;
  do XNextEvent(d, &ev);
  while (ev.type != MapNotify);
  GC gc = XCreateGC(d, w, 0, nullptr);
  XSetForeground(d, gc, 0xff0000);
  XFillRectangle(d, w, gc, 0, 0, 64, 24);
  XSetForeground(d, gc, 0x3366cc);
  XFillRectangle(d, w, gc, 0, 24, 64, 24);
  XSync(d, False);

  auto pic = wc::capture_process_window(static_cast<uint32_t>(pid));
  ASSERT_TRUE(pic) << pic.error().text;
  EXPECT_EQ(pic->width, 64u);
  EXPECT_EQ(pic->height, 48u);
  ASSERT_EQ(pic->rgb.size(), 64u * 48 * 3);
  const auto px = [&](int x, int y) {
    const size_t i = (size_t(y) * 64 + size_t(x)) * 3;
    return std::array<int, 3>{pic->rgb[i], pic->rgb[i + 1], pic->rgb[i + 2]};
  };
  EXPECT_EQ(px(5, 5), (std::array<int, 3>{0xff, 0, 0}));
  EXPECT_EQ(px(60, 40), (std::array<int, 3>{0x33, 0x66, 0xcc}));
  EXPECT_EQ(wc::capture_process_window(static_cast<uint32_t>(pid) + 100000).error().kind, wc::CaptureError::Kind::NoWindow);

  XFreeGC(d, gc);
  XDestroyWindow(d, w);
  XCloseDisplay(d);
  unsetenv("DISPLAY");
  EXPECT_EQ(wc::capture_process_window(static_cast<uint32_t>(pid)).error().kind, wc::CaptureError::Kind::Unavailable);
  if (!saved.empty()) setenv("DISPLAY", saved.c_str(), 1);
}

}  // namespace
