// The desktop window of the real launcher under a virtual X server (ctest "window.xvfb" runs this
// suite through xvfb-run and dbus-run-session with ORVI_WINDOW_TEST=1): the window opens hidden
// and appears when the interface reports ready, a screenshot is kept as a test artifact, the
// interface's commands go through the window's message handler (and the interface reads its
// channel as open), a stand-in game session releases
// the interface to a tray icon on a test StatusNotifierWatcher and brings it back, closing the
// window ends the process with 0, and ".window-state.json" keeps the size across a restart.
// Files dragged for real from a small GTK drag source (tests/support/drag_source.py, the pointer
// driven by xdotool) reach the drop intake, and the page stays where it was.
//
// Every other test run never opens a window: without ORVI_WINDOW_TEST the display variables are
// cleared for the whole test binary, so the launchers other suites start serve the browser bridge.
#include <png.h>
#include "orvi_test_paths.h"
#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <thread>

#include "fakes/tray_watcher.h"
#include "platform/process.h"
#include "support/temp_dir.h"

// Xlib last: its macros (Status, None, Bool) would clash with the headers above.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace stdfs = std::filesystem;
using namespace std::chrono_literals;

namespace {

const bool kWindowRun = [] {
  const char* flag = std::getenv("ORVI_WINDOW_TEST");
  if (flag == nullptr || std::string(flag) != "1") {
    ::unsetenv("DISPLAY");
    ::unsetenv("WAYLAND_DISPLAY");
    return false;
  }
  return true;
}();

namespace proc = launcher_platform::process;

bool wait_until(const std::function<bool()>& cond, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!cond()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(50ms);
  }
  return true;
}

size_t count_of(const std::string& haystack, const std::string& needle) {
  size_t n = 0;
  for (size_t pos = haystack.find(needle); pos != std::string::npos; pos = haystack.find(needle, pos + 1)) ++n;
  return n;
}

// A portable copy of the launcher in a private folder, started in window mode.
struct Copy {
  orvi_test::TempDir tmp;
  stdfs::path app = tmp / "app";
  stdfs::path data = app / "OrviData";

  Copy() {
    stdfs::create_directories(app);
    stdfs::create_directories(tmp / "run");
    stdfs::permissions(tmp / "run", stdfs::perms::owner_all);
    stdfs::copy_file(ORVI_LAUNCHER_EXE, app / "orvi-launcher");
    orvi_test::write_file(app / "Orvi.portable", "");
  }

  // `language`: the system languages the interface follows (LANGUAGE), none for the default.
  proc::Child start(const std::string& language = {}) const {
    proc::Command c;
    c.program = (app / "orvi-launcher").string();
    c.env = {{"HOME", (tmp / "home").string()},
             {"XDG_RUNTIME_DIR", (tmp / "run").string()},
             {"XDG_DATA_HOME", (tmp / "home" / "data").string()},
             {"XDG_STATE_HOME", (tmp / "home" / "state").string()},
             {"XDG_CACHE_HOME", (tmp / "home" / "cache").string()},
             // GTK and WebKit keep caches for the life of the process.
             {"ASAN_OPTIONS", "detect_leaks=0"}};
    if (!language.empty()) c.env.push_back({"LANGUAGE", language});
    c.cwd = app;
    c.stdin_mode = proc::Stdio::Null;
    c.stdout_mode = proc::Stdio::Null;
    c.stderr_mode = proc::Stdio::Null;
    auto child = proc::spawn(c);
    if (!child) throw std::runtime_error(child.error().to_string());
    return std::move(child).value();
  }

  std::string log() const {
    std::string all;
    std::error_code ec;
    for (const auto& e : stdfs::directory_iterator(data / "logs", ec)) all += orvi_test::read_file(e.path());
    return all;
  }
  bool logged(const std::string& text, size_t times = 1) const { return count_of(log(), text) >= times; }
};

class X11 {
 public:
  // A window listed by XQueryTree may be gone by the next call (the launcher destroys its window
  // when it goes to the tray): such a call fails and is skipped instead of ending the test through
  // Xlib's default error handler.
  X11() : dpy_(XOpenDisplay(nullptr)) { XSetErrorHandler([](Display*, XErrorEvent*) { return 0; }); }
  ~X11() {
    if (dpy_ != nullptr) XCloseDisplay(dpy_);
  }
  bool ok() const { return dpy_ != nullptr; }

  // The mapped top-level window titled "Orvi Launcher", if there is one.
  std::optional<Window> launcher_window() {
    Window root = DefaultRootWindow(dpy_), parent = 0, *children = nullptr;
    unsigned count = 0;
    std::optional<Window> found;
    if (!XQueryTree(dpy_, root, &root, &parent, &children, &count)) return found;
    for (unsigned i = 0; i < count && !found; ++i) {
      XWindowAttributes attrs;
      if (!XGetWindowAttributes(dpy_, children[i], &attrs) || attrs.map_state != IsViewable) continue;
      char* name = nullptr;
      if (XFetchName(dpy_, children[i], &name) && name != nullptr) {
        if (std::string(name) == "Orvi Launcher") found = children[i];
        XFree(name);
      }
    }
    if (children != nullptr) XFree(children);
    return found;
  }

  // The window's top-left corner on the screen.
  std::pair<int, int> origin_of(Window w) {
    int x = 0, y = 0;
    Window child = 0;
    XTranslateCoordinates(dpy_, w, DefaultRootWindow(dpy_), 0, 0, &x, &y, &child);
    return {x, y};
  }

  std::pair<int, int> size_of(Window w) {
    XWindowAttributes attrs{};
    XGetWindowAttributes(dpy_, w, &attrs);
    return {attrs.width, attrs.height};
  }

  void resize(Window w, unsigned width, unsigned height) {
    XResizeWindow(dpy_, w, width, height);
    XSync(dpy_, False);
  }

  void close(Window w) {
    XEvent ev{};
    ev.xclient.type = ClientMessage;
    ev.xclient.window = w;
    ev.xclient.message_type = XInternAtom(dpy_, "WM_PROTOCOLS", False);
    ev.xclient.format = 32;
    ev.xclient.data.l[0] = static_cast<long>(XInternAtom(dpy_, "WM_DELETE_WINDOW", False));
    ev.xclient.data.l[1] = CurrentTime;
    XSendEvent(dpy_, w, False, NoEventMask, &ev);
    XSync(dpy_, False);
  }

  // Writes the window's pixels as a PNG; returns the number of distinct colours seen.
  size_t screenshot(Window w, const stdfs::path& file) {
    auto [width, height] = size_of(w);
    XImage* image = XGetImage(dpy_, w, 0, 0, width, height, AllPlanes, ZPixmap);
    if (image == nullptr) return 0;
    std::set<unsigned long> colours;
    std::vector<png_byte> rows(static_cast<size_t>(width) * height * 3);
    for (int y = 0; y < height; ++y) {
      for (int x = 0; x < width; ++x) {
        const unsigned long p = XGetPixel(image, x, y);
        if (colours.size() < 4096) colours.insert(p);
        png_byte* px = &rows[(static_cast<size_t>(y) * width + x) * 3];
        px[0] = (p & image->red_mask) >> 16;
        px[1] = (p & image->green_mask) >> 8;
        px[2] = p & image->blue_mask;
      }
    }
    XDestroyImage(image);
    FILE* out = std::fopen(file.c_str(), "wb");
    if (out == nullptr) return 0;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    png_init_io(png, out);
    png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int y = 0; y < height; ++y) png_write_row(png, &rows[static_cast<size_t>(y) * width * 3]);
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    std::fclose(out);
    return colours.size();
  }

 private:
  Display* dpy_;
};

stdfs::path artifact_dir() {
  const char* dir = std::getenv("ORVI_TEST_ARTIFACTS");
  stdfs::path p = dir != nullptr && *dir != '\0' ? stdfs::path(dir) : stdfs::temp_directory_path() / "orvi-test-artifacts";
  stdfs::create_directories(p);
  return p;
}

constexpr const char* kReady = "界面已就绪，显示窗口";
constexpr const char* kReleased = "启动器界面已释放";
constexpr const char* kRebuilt = "启动器界面已重建";

}  // namespace

TEST(WindowShell, OpensReleasesToTheTrayRebuildsClosesAndKeepsItsSize) {
  if (!kWindowRun) GTEST_SKIP() << "no display here: the window test runs as ctest window.xvfb (xvfb-run)";
  X11 x;
  ASSERT_TRUE(x.ok()) << "cannot open the virtual display";
  auto tray = orvi_test::FakeTrayWatcher::start();

  Copy copy;
  auto launcher = copy.start();

  // Hidden until the interface reports ready; its start-up calls went through the message
  // handler (app_ready is answered only after the interface had the replies of its first calls).
  ASSERT_TRUE(wait_until([&] { return copy.logged(kReady); }, 60s)) << copy.log();
  ASSERT_TRUE(wait_until([&] { return x.launcher_window().has_value(); }, 10s)) << "no window appeared";
  Window first = *x.launcher_window();
  EXPECT_EQ(x.size_of(first), std::make_pair(1180, 760));
  // The interface's own report through app_log, a command with its reply.
  ASSERT_TRUE(wait_until([&] { return copy.logged("画面效果自动判断"); }, 20s)) << copy.log();
  // The status card reads the channel in use: the window's messages, open, and never a stream
  // that the window does not have.
  EXPECT_TRUE(copy.logged("与启动器的通道：窗口消息，状态 open")) << copy.log();
  EXPECT_FALSE(copy.logged("状态 stopped")) << copy.log();
  EXPECT_FALSE(copy.logged("状态 connecting")) << copy.log();
  // The home page's first paint (images and fonts) can take a while on a loaded machine.
  size_t colours = 0;
  wait_until([&] { return (colours = x.screenshot(first, artifact_dir() / "window-home.png")) > 16u; }, 30s);
  EXPECT_GT(colours, 16u) << "the window shows no page";

  // The player makes the window larger; a stand-in game session releases the interface.
  x.resize(first, 1300, 820);
  ASSERT_TRUE(wait_until([&] { return x.size_of(first) == std::make_pair(1300, 820); }, 5s));
  std::this_thread::sleep_for(300ms);
  ::kill(launcher.pid(), SIGUSR1);
  if (!tray) {
    std::cout << "[ SKIPPED  ] tray part: no session bus for a test StatusNotifierWatcher\n";
    EXPECT_TRUE(wait_until([&] { return copy.logged("托盘图标无法显示，保留启动器界面"); }, 10s)) << copy.log();
  } else {
    ASSERT_TRUE(wait_until([&] { return copy.logged(kReleased); }, 10s)) << copy.log();
    EXPECT_TRUE(wait_until([&] { return !x.launcher_window(); }, 5s)) << "the window stayed";
    EXPECT_TRUE(wait_until([&] { return !tray->registered().empty(); }, 10s)) << "no tray icon registered";
    // The game ends: a fresh window with the size the player gave it, shown once ready again.
    ::kill(launcher.pid(), SIGUSR2);
    ASSERT_TRUE(wait_until([&] { return copy.logged(kRebuilt) && copy.logged(kReady, 2); }, 60s)) << copy.log();
    ASSERT_TRUE(wait_until([&] { return x.launcher_window().has_value(); }, 10s));
    EXPECT_EQ(x.size_of(*x.launcher_window()), std::make_pair(1300, 820));
  }
  {
    auto running = launcher.try_wait();
    ASSERT_TRUE(running.ok() && !running->has_value()) << "the launcher ended early";
  }

  // Closing the window ends the process cleanly.
  x.close(*x.launcher_window());
  auto ended = launcher.wait_for(15s);
  ASSERT_TRUE(ended.ok() && ended->has_value()) << "the launcher did not end";
  EXPECT_EQ((*ended)->code, 0);
  const std::string state = orvi_test::read_file(copy.data / ".window-state.json");
  EXPECT_NE(state.find("\"width\": 1300"), std::string::npos) << state;

  // A restart opens the window with the kept size.
  auto again = copy.start();
  ASSERT_TRUE(wait_until([&] { return copy.logged(kReady, tray ? 3 : 2); }, 60s)) << copy.log();
  ASSERT_TRUE(wait_until([&] { return x.launcher_window().has_value(); }, 10s));
  EXPECT_EQ(x.size_of(*x.launcher_window()), std::make_pair(1300, 820));
  ::kill(again.pid(), SIGTERM);
  auto second = again.wait_for(15s);
  ASSERT_TRUE(second.ok() && second->has_value());
  EXPECT_EQ((*second)->code, 0);
}

// The first-hour state of the window's home page: its status card reads the window's own channel
// as open (never "stopped"), shot in each language the interface follows from the system.
TEST(WindowShell, HomeShowsTheWindowChannelOpenInBothLanguages) {
  if (!kWindowRun) GTEST_SKIP() << "no display here: the window test runs as ctest window.xvfb (xvfb-run)";
  X11 x;
  ASSERT_TRUE(x.ok()) << "cannot open the virtual display";
  for (const std::string lang : {"zh-CN", "en"}) {
    Copy copy;
    // A player who has used the launcher before: the home page, not the first-run guide.
    stdfs::create_directories(copy.data);
    orvi_test::write_file(copy.data / "settings.json", "{}");
    auto launcher = copy.start(lang == "en" ? "en_US" : "zh_CN");
    ASSERT_TRUE(wait_until([&] { return copy.logged(kReady); }, 60s)) << copy.log();
    ASSERT_TRUE(wait_until([&] { return x.launcher_window().has_value(); }, 10s)) << "no window appeared";
    EXPECT_TRUE(wait_until([&] { return copy.logged("与启动器的通道：窗口消息，状态 open"); }, 20s)) << copy.log();
    size_t colours = 0;
    // The card draws after the first paint; the fonts and the page settle within a few seconds.
    ASSERT_TRUE(wait_until([&] { return copy.logged("画面效果自动判断"); }, 20s)) << copy.log();
    wait_until([&] { return (colours = x.screenshot(*x.launcher_window(), artifact_dir() / ("window-first-hour-home-" + lang + ".png"))) > 16u; }, 30s);
    EXPECT_GT(colours, 16u) << "the window shows no page";
    EXPECT_FALSE(copy.logged("状态 stopped")) << copy.log();
    ::kill(launcher.pid(), SIGTERM);
    auto ended = launcher.wait_for(15s);
    ASSERT_TRUE(ended.ok() && ended->has_value()) << "the launcher did not end";
  }
}

namespace {

// Runs a shell line to its end; its exit code.
int run_line(const std::string& line) {
  proc::Command c;
  c.program = "/bin/sh";
  c.args = {"-c", line};
  c.stdin_mode = proc::Stdio::Null;
  auto child = proc::spawn(c);
  if (!child) return -1;
  auto ended = child->wait_for(60s);
  return ended.ok() && ended->has_value() && (*ended)->code ? *(*ended)->code : -1;
}

bool have_drag_tools() {
  return run_line("command -v xdotool >/dev/null && /usr/bin/python3 -c 'import gi; gi.require_version(\"Gtk\", \"3.0\"); "
                  "from gi.repository import Gtk' 2>/dev/null") == 0;
}

}  // namespace

TEST(WindowShell, FilesDraggedFromAnotherProgramReachTheIntake) {
  if (!kWindowRun) GTEST_SKIP() << "no display here: the window test runs as ctest window.xvfb (xvfb-run)";
  if (!have_drag_tools()) GTEST_SKIP() << "xdotool or python3-gi (GTK 3) missing (scripts/setup installs them)";
  X11 x;
  ASSERT_TRUE(x.ok()) << "cannot open the virtual display";
  Copy copy;
  const stdfs::path files = copy.tmp / "to-drop";
  stdfs::create_directories(files);
  orvi_test::write_file(files / "notes.txt", "a note\n");
  orvi_test::write_file(files / "list.txt", "another\n");

  auto launcher = copy.start();
  ASSERT_TRUE(wait_until([&] { return copy.logged(kReady); }, 60s)) << copy.log();
  ASSERT_TRUE(wait_until([&] { return x.launcher_window().has_value(); }, 10s)) << "no window appeared";
  const Window main = *x.launcher_window();
  const auto [ox, oy] = x.origin_of(main);
  const auto [width, height] = x.size_of(main);
  const int tx = ox + width / 2, ty = oy + height / 2;

  // The drag source sits below and to the right of the launcher's window (1600 x 1000 screen).
  const int sx = 1400, sy = 800;
  ASSERT_TRUE(sx >= ox + width || sy >= oy + height) << "the drag source would cover the launcher";
  const stdfs::path said = copy.tmp / "drag-source.out";
  const auto source_said = [&said] { return stdfs::exists(said) ? orvi_test::read_file(said) : std::string(); };
  proc::Command source;
  source.program = "/bin/sh";
  source.args = {"-c", "exec /usr/bin/python3 " ORVI_SOURCE_DIR "/tests/support/drag_source.py " + std::to_string(sx) +
                           " " + std::to_string(sy) + " '" + (files / "notes.txt").string() + "' '" +
                           (files / "list.txt").string() + "' > '" + said.string() + "' 2>&1"};
  source.stdin_mode = proc::Stdio::Null;
  auto helper = proc::spawn(source);
  ASSERT_TRUE(helper.ok()) << helper.error().to_string();
  ASSERT_TRUE(wait_until([&] { return source_said().find("ready") != std::string::npos; }, 20s))
      << source_said();

  // Press on the source and move past GTK's drag threshold until the drag has begun, then over the
  // page until it takes the files, then release: each step waits for the programs to answer (the
  // pointer moves a pixel at a time meanwhile, at a hand's pace), never a pause of fixed length.
  const auto at = [](int px, int py) { return " mousemove " + std::to_string(px) + " " + std::to_string(py); };
  const auto said_now = [&](const char* what) { return source_said().find(what) != std::string::npos; };
  const auto nudge_until = [&](int px, int py, const char* what) {
    for (int step = 0; !said_now(what) && step < 2400; ++step)
      if (run_line("xdotool" + at(px + step % 2, py) + " sleep 0.05") != 0) return false;
    return said_now(what);
  };
  ASSERT_EQ(run_line("xdotool" + at(sx + 100, sy + 100) + " sleep 0.1 mousedown 1" + at(sx + 90, sy + 95) + at(sx + 60, sy + 70)), 0);
  ASSERT_TRUE(nudge_until(sx + 50, sy + 60, "begun")) << "the drag did not begin: " << source_said();
  ASSERT_EQ(run_line("xdotool" + at(tx + 40, ty + 20) + at(tx + 10, ty)), 0);
  ASSERT_TRUE(nudge_until(tx, ty, "accepted")) << "the page did not take the drag: " << source_said() << "\n" << copy.log();
  ASSERT_EQ(run_line("xdotool mouseup 1"), 0);

  // The recognition announced its rows: both files, one drop.
  ASSERT_TRUE(wait_until([&] { return copy.logged("拖进了文件"); }, 30s))
      << "no drop reached the intake; drag source said: " << source_said() << "\n" << copy.log();
  EXPECT_NE(source_said().find("sent 2"), std::string::npos) << source_said();
  const std::string log = copy.log();
  EXPECT_EQ(count_of(log, "拖进了文件"), 1u) << log;
  EXPECT_NE(log.find("拖进了文件 count=2 "), std::string::npos) << log;
  x.screenshot(main, artifact_dir() / "window-drop.png");
  // The page did not navigate to a dropped file: no new load reported ready, the window stays.
  EXPECT_EQ(count_of(log, kReady), 1u) << log;
  EXPECT_TRUE(x.launcher_window().has_value());

  auto source_end = helper->wait_for(15s);
  EXPECT_TRUE(source_end.ok() && source_end->has_value()) << "the drag did not end";
  ::kill(launcher.pid(), SIGTERM);
  auto ended = launcher.wait_for(15s);
  ASSERT_TRUE(ended.ok() && ended->has_value());
  EXPECT_EQ((*ended)->code, 0);
}
