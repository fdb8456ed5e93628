// A real window capture: a test window of this process on a virtual X display (Xvfb), found by
// its _NET_WM_PID and read back pixel by pixel. The game window's title and maximise on the same
// kind of display: only the shown windows of the process are titled, and the maximise request
// reaches the root window as a window manager would get it.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdlib>
#include <string>

#include "core/saves/auto_capture.h"
#include "core/saves/cover.h"
#include "platform/game_window.h"
#include "support/temp_dir.h"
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
  // The display number comes from Xvfb itself, so no fixed number can clash with another server.
  // The read blocks until Xvfb writes to the inherited end of the pipe. A failure leaves name_
  // empty, which the tests assert on first.
  VirtualDisplay() {
    int fds[2];
    if (pipe(fds) != 0) return;
    const std::string fd = std::to_string(fds[1]);
    const char* argv[] = {"Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "320x240x24", "-nolisten", "tcp", nullptr};
    if (posix_spawnp(&pid_, "Xvfb", nullptr, nullptr, const_cast<char**>(argv), environ) != 0) pid_ = 0;
    // Our copy of the write end must go before the read: with it still open, an Xvfb that exits
    // without writing would leave the read waiting forever instead of returning 0.
    close(fds[1]);
    char buf[16] = {};
    const ssize_t n = pid_ ? read(fds[0], buf, sizeof buf - 1) : 0;
    close(fds[0]);
    // Drops the trailing newline: "99\n" gives n = 3, a length of 2 and the name ":99".
    if (n > 0) name_ = ":" + std::string(buf, static_cast<size_t>(n - (buf[n - 1] == '\n')));
  }
  ~VirtualDisplay() {
    // A pid of 0 means nothing was started; kill would take 0 as this test's whole process group.
    // The wait keeps a zombie from staying behind.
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

// Takes one window through the outcomes of a capture in order: present but not mapped, mapped and
// painted, a pid that owns no window, and finally no display to connect to.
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
  // Xlib reads format 32 property data as an array of longs, even where a long has 64 bits, so the
  // pid is widened before its address is passed.
  const unsigned long pid = static_cast<unsigned long>(getpid());
  XChangeProperty(d, w, XInternAtom(d, "_NET_WM_PID", False), XA_CARDINAL, 32, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(&pid), 1);
  // Waits until the server has handled the requests; the capture is not given this connection, so
  // nothing may still sit in its buffer.
  XSync(d, False);
  EXPECT_EQ(wc::capture_process_window(static_cast<uint32_t>(pid)).error().kind, wc::CaptureError::Kind::Minimised);
  XSelectInput(d, w, StructureNotifyMask | ExposureMask);
  XMapWindow(d, w);
  XEvent ev;
  // Mapping is asynchronous, and drawing into a window that is not yet viewable is lost, so
  // painting waits for MapNotify. Expose events that arrive meanwhile are skipped.
  do XNextEvent(d, &ev);
  while (ev.type != MapNotify);
  GC gc = XCreateGC(d, w, 0, nullptr);
  XSetForeground(d, gc, 0xff0000);
  // Red covers rows 0 to 23 and the second fill rows 24 to 47, so a picture that is upside down or
  // has red and blue swapped fails the pixel checks.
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
    // Three bytes a pixel, rows from the top without padding: (5, 5) starts at (5 * 64 + 5) * 3 =
    // 975 and (60, 40) at (40 * 64 + 60) * 3 = 7860.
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

// The automatic cover of a world taken from a real window of this process: striped, so not flat.
TEST(WindowCapture, AutomaticCoverFromAWindowUnderXvfb) {
  VirtualDisplay xvfb;
  ASSERT_FALSE(xvfb.name().empty()) << "Xvfb did not start";
  const char* old = std::getenv("DISPLAY");
  const std::string saved = old ? old : "";
  setenv("DISPLAY", xvfb.name().c_str(), 1);
  Display* d = XOpenDisplay(nullptr);
  ASSERT_NE(d, nullptr);
  Window w = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 200, 150, 0, 0, 0x000000);
  const unsigned long pid = static_cast<unsigned long>(getpid());
  XChangeProperty(d, w, XInternAtom(d, "_NET_WM_PID", False), XA_CARDINAL, 32, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(&pid), 1);
  XSelectInput(d, w, StructureNotifyMask);
  XMapWindow(d, w);
  XEvent ev;
  do XNextEvent(d, &ev);
  while (ev.type != MapNotify);
  GC gc = XCreateGC(d, w, 0, nullptr);
  XSetForeground(d, gc, 0xffffff);
  // 25 white stripes of 4 pixels, each followed by 4 black ones, so half of the picture is white.
  for (int x = 0; x < 200; x += 8) XFillRectangle(d, w, gc, x, 0, 4, 150);
  XSync(d, False);

  orvi_test::TempDir inst;
  orvi_test::write_file(inst / "saves/home/session.lock", "");
  namespace cover = launcher_core::saves::cover;
  const auto& clock = launcher_core::system_clock();
  EXPECT_EQ(cover::capture_auto_cover(inst.path(), static_cast<uint32_t>(pid), clock.now_unix_ms(),
                                      &wc::capture_process_window, clock),
            cover::CaptureOutcome::Saved);
  EXPECT_EQ(cover::list_auto_covers(cover::auto_cover_path(inst.path(), "home")).size(), 1u);

  XFreeGC(d, gc);
  XDestroyWindow(d, w);
  XCloseDisplay(d);
  unsetenv("DISPLAY");
  if (!saved.empty()) setenv("DISPLAY", saved.c_str(), 1);
}

// Our own connection's view: the window's UTF-8 property, or "" when it has none.
std::string utf8_property(Display* d, Window w, const char* name) {
  unsigned char* data = nullptr;
  Atom type = 0;
  int format = 0;
  unsigned long n = 0, after = 0;
  std::string out;
  // The length counts 32-bit units, so up to 4096 bytes are read. A missing property comes back
  // with format 0 and one of another type with no items, so both end as ""; a WM_NAME stored as
  // plain STRING would therefore not match the title.
  if (XGetWindowProperty(d, w, XInternAtom(d, name, False), 0, 1024, False, XInternAtom(d, "UTF8_STRING", False), &type,
                         &format, &n, &after, &data) == Success && data && format == 8) {
    out.assign(reinterpret_cast<char*>(data), n);
  }
  if (data) XFree(data);
  return out;
}

TEST(GameWindow, TitlesAndMaximisesOnlyTheShownWindowsOfTheProcess) {
  namespace gw = launcher_platform::game_window;
  VirtualDisplay xvfb;
  ASSERT_FALSE(xvfb.name().empty()) << "Xvfb did not start";
  const char* old = std::getenv("DISPLAY");
  const std::string saved = old ? old : "";
  setenv("DISPLAY", xvfb.name().c_str(), 1);

  Display* d = XOpenDisplay(nullptr);
  ASSERT_NE(d, nullptr);
  const Window root = DefaultRootWindow(d);
  XSelectInput(d, root, SubstructureNotifyMask);  // where a window manager hears the requests
  const uint32_t pid = static_cast<uint32_t>(getpid());
  auto make = [&](unsigned long owner, bool shown) {
    Window w = XCreateSimpleWindow(d, root, 0, 0, 40, 30, 0, 0, 0);
    XChangeProperty(d, w, XInternAtom(d, "_NET_WM_PID", False), XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&owner), 1);
    if (shown) XMapWindow(d, w);
    return w;
  };
  const Window hidden = make(pid, false);
  const Window game = make(pid, true);
  const Window second = make(pid, true);
  const Window other = make(pid + 100000, true);
  XSync(d, False);

  const std::string title = "我的世界 · 生存 1.20";
  EXPECT_EQ(gw::set_process_window_title(pid, title), 2u);
  EXPECT_EQ(utf8_property(d, game, "_NET_WM_NAME"), title);
  EXPECT_EQ(utf8_property(d, second, "_NET_WM_NAME"), title);
  EXPECT_EQ(utf8_property(d, game, "WM_NAME"), title);
  EXPECT_EQ(utf8_property(d, hidden, "_NET_WM_NAME"), "");
  EXPECT_EQ(utf8_property(d, other, "_NET_WM_NAME"), "");
  // An empty title changes nothing: the call reports 0 windows and the earlier title stays.
  EXPECT_EQ(gw::set_process_window_title(pid, ""), 0u);
  EXPECT_EQ(utf8_property(d, game, "_NET_WM_NAME"), title);

  // One request, for the first shown window, adding both maximised states.
  ASSERT_TRUE(gw::maximize_process_window(pid));
  std::vector<XClientMessageEvent> asked;
  // The mask on the root also delivers the creation and mapping events of the windows made above,
  // so the queue is drained and only client messages are kept.
  while (XPending(d) > 0) {
    XEvent ev;
    XNextEvent(d, &ev);
    if (ev.type == ClientMessage) asked.push_back(ev.xclient);
  }
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0].window, game);
  EXPECT_EQ(asked[0].message_type, XInternAtom(d, "_NET_WM_STATE", False));
  // In this EWMH message 1 asks to add the states (0 removes, 2 toggles), and l[1] and l[2] name
  // the two states that the one request changes.
  EXPECT_EQ(asked[0].data.l[0], 1);
  EXPECT_EQ(static_cast<Atom>(asked[0].data.l[1]), XInternAtom(d, "_NET_WM_STATE_MAXIMIZED_VERT", False));
  EXPECT_EQ(static_cast<Atom>(asked[0].data.l[2]), XInternAtom(d, "_NET_WM_STATE_MAXIMIZED_HORZ", False));
  // Not pid + 100000 here: that value is set on the window called other, which is mapped and could
  // be found.
  EXPECT_FALSE(gw::maximize_process_window(pid + 200000));

  XCloseDisplay(d);
  // Without a display (Wayland alone) nothing is touched.
  unsetenv("DISPLAY");
  EXPECT_FALSE(gw::available());
  EXPECT_EQ(gw::set_process_window_title(pid, title), 0u);
  EXPECT_FALSE(gw::maximize_process_window(pid));
  if (!saved.empty()) setenv("DISPLAY", saved.c_str(), 1);
}

}  // namespace
