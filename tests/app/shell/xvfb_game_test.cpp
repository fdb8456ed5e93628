// The launcher window around a real game run, under a virtual X server (ctest "window.game" runs
// this suite through xvfb-run and scripts/with-keyring with ORVI_WINDOW_TEST=1). The stand-in game
// opens a desktop window of its own and keeps its pace by files the test writes, so the test knows
// exactly when it has printed its main-menu line. No window manager runs: the test watches the
// root window for the requests a window manager would get (maximise, minimise).
//
// One installed (not portable) copy with a keyring: a browser-bridge run signs in through the
// loopback sign-in fakes, then window runs start the game from a desktop shortcut ("--play"):
// - afterLaunch "release", window mode "maximized" and a custom title: the game window gets the
//   title and one maximise request; the launcher window stays until the main-menu line, is gone
//   while the game runs on and comes back when it exits; a second game is released too, and a
//   shortcut started meanwhile brings the window back at once;
// - afterLaunch "minimize": the launcher window is asked to iconify only after the main-menu line.
#include <gtest/gtest.h>
#include "orvi_test_paths.h"

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "fakes/signin_services.h"
#include "fakes/http_server.h"
#include "fakes/tray_watcher.h"
#include "platform/process.h"
#include "support/fake_game.h"
#include "support/fake_game_version.h"
#include "support/running_launcher.h"
#include "support/temp_dir.h"
#include "support/version_fixtures.h"

// Xlib last: its macros (Status, None, Bool) would clash with the headers above.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace {

namespace stdfs = std::filesystem;
namespace gproc = launcher_platform::process;
using nlohmann::json;
using namespace std::chrono_literals;

bool game_window_run() {
  const char* flag = std::getenv("ORVI_WINDOW_TEST");
  return flag != nullptr && std::string(flag) == "1";
}

bool poll_until(const std::function<bool()>& cond, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!cond()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(50ms);
  }
  return true;
}

size_t occurrences(const std::string& haystack, const std::string& needle) {
  size_t n = 0;
  for (size_t pos = haystack.find(needle); pos != std::string::npos; pos = haystack.find(needle, pos + 1)) ++n;
  return n;
}

// The display as a window manager would see it: the top-level windows and their properties, and
// the client messages sent to the root window.
class Desk {
 public:
  struct Request {
    Window window;
    std::string type;
    long data[3];
  };

  Desk() : dpy_(XOpenDisplay(nullptr)) {
    XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
    if (dpy_ != nullptr) {
      XSelectInput(dpy_, DefaultRootWindow(dpy_), SubstructureNotifyMask);
      XSync(dpy_, False);
    }
  }
  ~Desk() {
    if (dpy_ != nullptr) XCloseDisplay(dpy_);
  }
  bool ok() const { return dpy_ != nullptr; }

  // The client messages sent to the root so far (read on each call).
  const std::vector<Request>& requests() {
    while (XPending(dpy_) > 0) {
      XEvent ev;
      XNextEvent(dpy_, &ev);
      if (ev.type != ClientMessage) continue;
      char* name = XGetAtomName(dpy_, ev.xclient.message_type);
      requests_.push_back({ev.xclient.window, name ? name : "", {ev.xclient.data.l[0], ev.xclient.data.l[1], ev.xclient.data.l[2]}});
      if (name) XFree(name);
    }
    return requests_;
  }
  std::string atom_name(long atom) {
    char* name = XGetAtomName(dpy_, static_cast<Atom>(atom));
    std::string out = name ? name : "";
    if (name) XFree(name);
    return out;
  }

  std::vector<Window> shown_top_levels() {
    Window root = DefaultRootWindow(dpy_), parent = 0, *children = nullptr;
    unsigned count = 0;
    std::vector<Window> out;
    if (!XQueryTree(dpy_, root, &root, &parent, &children, &count)) return out;
    for (unsigned i = 0; i < count; ++i) {
      XWindowAttributes attrs;
      if (XGetWindowAttributes(dpy_, children[i], &attrs) && attrs.map_state == IsViewable) out.push_back(children[i]);
    }
    if (children != nullptr) XFree(children);
    return out;
  }
  std::optional<Window> launcher_window() {
    for (Window w : shown_top_levels()) {
      if (text_property(w, "WM_NAME") == "Orvi Launcher") return w;
    }
    return std::nullopt;
  }
  std::optional<Window> window_of(int pid) {
    const Atom pid_atom = XInternAtom(dpy_, "_NET_WM_PID", False);
    for (Window w : shown_top_levels()) {
      unsigned char* data = nullptr;
      Atom type = 0;
      int format = 0;
      unsigned long n = 0, after = 0;
      if (XGetWindowProperty(dpy_, w, pid_atom, 0, 1, False, XA_CARDINAL, &type, &format, &n, &after, &data) == Success &&
          data && n == 1 && static_cast<int>(reinterpret_cast<unsigned long*>(data)[0]) == pid) {
        XFree(data);
        return w;
      }
      if (data) XFree(data);
    }
    return std::nullopt;
  }
  std::string text_property(Window w, const char* name) {
    unsigned char* data = nullptr;
    Atom type = 0;
    int format = 0;
    unsigned long n = 0, after = 0;
    std::string out;
    if (XGetWindowProperty(dpy_, w, XInternAtom(dpy_, name, False), 0, 1024, False, AnyPropertyType, &type, &format, &n,
                           &after, &data) == Success &&
        data && format == 8) {
      out.assign(reinterpret_cast<char*>(data), n);
    }
    if (data) XFree(data);
    return out;
  }

 private:
  Display* dpy_;
  std::vector<Request> requests_;
};

// An installed copy of the launcher in a private folder: its data under XDG_DATA_HOME, its
// sign-ins in the test keyring.
struct Installed {
  orvi_test::TempDir tmp;
  stdfs::path app = tmp / "app";
  stdfs::path home = tmp / "home";
  stdfs::path data = home / "data" / "orvi-launcher";
  stdfs::path game_dir = data / "minecraft" / "instances" / "pack";
  std::vector<std::pair<std::string, std::string>> env;

  std::string log() const {
    std::string all;
    std::error_code ec;
    for (const auto& e : stdfs::directory_iterator(home / "state" / "orvi-launcher" / "logs", ec)) all += orvi_test::read_file(e.path());
    return all;
  }
  size_t logged(const std::string& text) const { return occurrences(log(), text); }

  gproc::Command command(std::vector<std::string> args) const {
    gproc::Command c;
    c.program = (app / "orvi-launcher").string();
    c.args = std::move(args);
    c.env = env;
    c.cwd = app;
    c.stdin_mode = gproc::Stdio::Null;
    c.stdout_mode = gproc::Stdio::Null;
    c.stderr_mode = gproc::Stdio::Null;
    return c;
  }
  gproc::Child start(std::vector<std::string> args) const {
    auto child = gproc::spawn(command(std::move(args)));
    if (!child) throw std::runtime_error(child.error().to_string());
    return std::move(child).value();
  }
  // The game's pace.
  void reset_game() const {
    stdfs::remove(game_dir / "fake-game-go");
    stdfs::remove(game_dir / "fake-game-end");
    stdfs::remove(game_dir / "fake-game-out.txt");
  }
  void go() const { orvi_test::write_file(game_dir / "fake-game-go", ""); }
  void end() const { orvi_test::write_file(game_dir / "fake-game-end", ""); }
  std::optional<int> game_pid() const {
    std::error_code ec;
    if (!stdfs::exists(game_dir / "fake-game-out.txt", ec)) return std::nullopt;
    const std::string report = orvi_test::read_file(game_dir / "fake-game-out.txt");
    const size_t at = report.find("\npid=");
    if (at == std::string::npos) return std::nullopt;
    return std::stoi(report.substr(at + 5));
  }
  void set_game_settings(const json& game) const {
    // Written by the launcher once anything changed; the defaults until then.
    const stdfs::path file = stdfs::exists(data / "settings.json") ? data / "settings.json"
                                                                  : stdfs::path(ORVI_FIXTURES_DIR) / "config/default-settings.json";
    json settings = json::parse(orvi_test::read_file(file));
    settings["game"].update(game);
    orvi_test::write_file(data / "settings.json", settings.dump(2));
  }
};

constexpr const char* kGameReady = "界面已就绪，显示窗口";
constexpr const char* kGameReleased = "启动器界面已释放";
constexpr const char* kGameRebuilt = "启动器界面已重建";

bool ended(gproc::Child& child, std::chrono::milliseconds within) {
  auto done = child.wait_for(within);
  return done.ok() && done->has_value();
}

// A game started from the shortcut: its shown window once it has one.
Window wait_game_window(Installed& copy, Desk& desk) {
  std::optional<Window> found;
  EXPECT_TRUE(poll_until([&] {
    auto pid = copy.game_pid();
    return pid && (found = desk.window_of(*pid)).has_value();
  }, 120s)) << copy.log();
  return found.value_or(0);
}

}  // namespace

TEST(WindowGame, ReleaseMinimiseTitleAndMaximiseFollowTheGame) {
#ifndef ORVI_TEST_SEAMS_BUILT
  GTEST_SKIP() << "the launcher was built without the network test seams (ORVI_TEST_SEAMS)";
#endif
  if (!game_window_run()) GTEST_SKIP() << "no display here: this runs as ctest window.game (xvfb-run)";
  if (!orvi_test::fake_game()) GTEST_SKIP() << "no JDK";
  Desk desk;
  ASSERT_TRUE(desk.ok()) << "cannot open the virtual display";
  auto tray = orvi_test::FakeTrayWatcher::start();
  ASSERT_TRUE(tray) << "no session bus for a test StatusNotifierWatcher";
  auto versions = orvi_test::version_fixtures().serve();
  ASSERT_TRUE(orvi_test::serve_fake_game(*versions));
  orvi_test::FakeSignInServices signin(ORVI_TEST_MSA_CLIENT_ID);

  Installed copy;
  orvi_test::TempDir bin;
  stdfs::copy_file(stdfs::path(ORVI_FIXTURES_DIR) / "auth" / "fake-browser.py", bin / "xdg-open");
  stdfs::permissions(bin / "xdg-open", stdfs::perms::owner_all);
  const char* path = std::getenv("PATH");
  copy.env = orvi_test::seams_to_fake(orvi_test::fixture_hosts(), versions->port());
  for (auto& [name, value] : copy.env) {
    if (name == "ORVI_TEST_CONNECT_TO") value += "," + signin.connect_to_env();
  }
  copy.env.insert(copy.env.end(), {{"PATH", (bin / "").string() + ":" + (path ? path : "/usr/bin:/bin")},
                                   {"ORVI_FAKE_BROWSER_LOG", (bin / "browser.log").string()},
                                   {"HOME", copy.home.string()},
                                   {"XDG_RUNTIME_DIR", (copy.tmp / "run").string()},
                                   {"XDG_DATA_HOME", (copy.home / "data").string()},
                                   {"XDG_STATE_HOME", (copy.home / "state").string()},
                                   {"XDG_CACHE_HOME", (copy.home / "cache").string()},
                                   {"QORN_GAME_DIR", (copy.data / "minecraft").string()},
                                   {"ASAN_OPTIONS", "detect_leaks=0"}});

  // The sign-in, over the browser bridge of the same installed copy (the running launcher's
  // folders are replaced by this copy's own).
  {
    auto browser_env = copy.env;
    browser_env.insert(browser_env.end(), {{"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}});  // no window: the bridge
    orvi_test::RunningLauncher browser(browser_env, [&](const stdfs::path& portable_data) {
      stdfs::remove(portable_data.parent_path() / "Orvi.portable");
      stdfs::create_directories(copy.tmp / "run");
      stdfs::permissions(copy.tmp / "run", stdfs::perms::owner_all);
      orvi_test::write_file(copy.game_dir / "Orvi/instance.json",
                            json{{"format", 2}, {"name", "Pack"}, {"gameVersion", orvi_test::kFakeGameId}, {"createdAt", 1}}.dump());
      orvi_test::write_file(copy.game_dir / "fake-game-mode.txt", "window");
    });
    auto accounts = orvi_test::call(browser, "accounts_microsoft_login", json::object());
    ASSERT_EQ(accounts["accounts"].size(), 1u) << accounts.dump();
  }
  stdfs::create_directories(copy.app);
  stdfs::copy_file(ORVI_LAUNCHER_EXE, copy.app / "orvi-launcher");
  const std::string title = std::string("Orvi OrviPlayer ") + orvi_test::kFakeGameId;
  copy.set_game_settings({{"afterLaunch", "release"},
                          {"customWindowTitle", "Orvi {player} {version}"},
                          {"window", {{"mode", "maximized"}, {"width", 1280}, {"height", 720}}},
                          {"memoryAuto", false},
                          {"maxMemoryMb", 512}});

  // "release": the interface goes to the tray at the main menu and comes back after the game.
  {
    SCOPED_TRACE("release");
    copy.reset_game();
    auto launcher = copy.start({"--play", "pack"});
    ASSERT_TRUE(poll_until([&] { return copy.logged(kGameReady) >= 1; }, 60s)) << copy.log();
    const Window game = wait_game_window(copy, desk);
    ASSERT_NE(game, 0u);
    EXPECT_TRUE(poll_until([&] { return desk.text_property(game, "_NET_WM_NAME") == title; }, 20s))
        << desk.text_property(game, "_NET_WM_NAME");
    EXPECT_TRUE(poll_until([&] {
      for (const auto& r : desk.requests()) {
        if (r.window == game && r.type == "_NET_WM_STATE" && r.data[0] == 1 &&
            desk.atom_name(r.data[1]) == "_NET_WM_STATE_MAXIMIZED_VERT" && desk.atom_name(r.data[2]) == "_NET_WM_STATE_MAXIMIZED_HORZ")
          return true;
      }
      return false;
    }, 20s)) << "no maximise request for the game window";
    // Still loading: the launcher window stays.
    EXPECT_TRUE(desk.launcher_window().has_value());
    EXPECT_EQ(copy.logged(kGameReleased), 0u);

    copy.go();
    ASSERT_TRUE(poll_until([&] { return copy.logged(kGameReleased) == 1; }, 30s)) << copy.log();
    EXPECT_TRUE(poll_until([&] { return !desk.launcher_window(); }, 10s)) << "the window stayed";
    EXPECT_TRUE(desk.window_of(*copy.game_pid()).has_value()) << "the game went with it";
    copy.end();
    ASSERT_TRUE(poll_until([&] { return copy.logged(kGameRebuilt) == 1 && copy.logged(kGameReady) == 2; }, 60s)) << copy.log();
    EXPECT_TRUE(poll_until([&] { return desk.launcher_window().has_value(); }, 10s));

    // A second game from the shortcut, released as well; a shortcut started while the interface
    // is in the tray brings it back at once, with the game still running.
    copy.reset_game();
    auto second = gproc::run(copy.command({"--play", "pack"}));
    ASSERT_TRUE(second.ok() && second->status.success());
    const Window game2 = wait_game_window(copy, desk);
    ASSERT_NE(game2, 0u);
    copy.go();
    ASSERT_TRUE(poll_until([&] { return copy.logged(kGameReleased) == 2; }, 30s)) << copy.log();
    EXPECT_TRUE(poll_until([&] { return !desk.launcher_window(); }, 10s)) << "the window stayed";
    auto third = gproc::run(copy.command({"--play", "pack"}));
    ASSERT_TRUE(third.ok() && third->status.success());
    ASSERT_TRUE(poll_until([&] { return copy.logged(kGameRebuilt) == 2 && copy.logged(kGameReady) == 3; }, 60s)) << copy.log();
    EXPECT_TRUE(poll_until([&] { return desk.launcher_window().has_value(); }, 10s));
    EXPECT_TRUE(desk.window_of(*copy.game_pid()).has_value()) << "the game should still run";
    copy.end();

    ::kill(launcher.pid(), SIGTERM);
    ASSERT_TRUE(ended(launcher, 20s));
  }

  // "minimize": asked of the window manager only once the game printed its main-menu line.
  {
    SCOPED_TRACE("minimize");
    copy.set_game_settings({{"afterLaunch", "minimize"}, {"window", {{"mode", "default"}, {"width", 1280}, {"height", 720}}}});
    copy.reset_game();
    const size_t ready_before = copy.logged(kGameReady);
    // A launcher that ends while its game runs lets the game go on: the game before this one was
    // never seen to end.
    const size_t ended_before = copy.logged("游戏进程已结束");
    auto launcher = copy.start({"--play", "pack"});
    ASSERT_TRUE(poll_until([&] { return copy.logged(kGameReady) > ready_before; }, 60s)) << copy.log();
    const Window game = wait_game_window(copy, desk);
    ASSERT_NE(game, 0u);
    EXPECT_TRUE(poll_until([&] { return desk.text_property(game, "_NET_WM_NAME") == title; }, 20s));
    ASSERT_TRUE(desk.launcher_window().has_value());
    const Window launcher_window = *desk.launcher_window();
    auto iconify_asked = [&] {
      for (const auto& r : desk.requests()) {
        if (r.window == launcher_window && r.type == "WM_CHANGE_STATE" && r.data[0] == IconicState) return true;
      }
      return false;
    };
    EXPECT_FALSE(iconify_asked()) << "minimised before the main menu";
    copy.go();
    EXPECT_TRUE(poll_until(iconify_asked, 30s)) << copy.log();
    copy.end();
    EXPECT_TRUE(poll_until([&] { return copy.logged("游戏进程已结束") > ended_before; }, 30s)) << copy.log();
    ::kill(launcher.pid(), SIGTERM);
    ASSERT_TRUE(ended(launcher, 20s));
  }
}
