// The choice of the shell: "--browser" anywhere after the program path (but not as the value of
// --play or --world) picks the bridge and is taken out of the arguments; a display is named by a non-empty DISPLAY or WAYLAND_DISPLAY.
#include <gtest/gtest.h>

#include <cstdlib>

#include "app/shell/run_shell.h"
#include "app/shell/webview/webview_shell.h"

namespace {

using launcher_app::shell::take_browser_flag;

TEST(ShellMode, BrowserFlagIsTakenFromAnyPlace) {
  struct Case {
    std::vector<std::string> args, rest;
    bool browser;
  };
  const Case cases[] = {
      {{"orvi"}, {"orvi"}, false},
      {{"orvi", "--browser"}, {"orvi"}, true},
      {{"orvi", "--browser", "--open-mrpack", "/p.mrpack"}, {"orvi", "--open-mrpack", "/p.mrpack"}, true},
      {{"orvi", "--play", "a", "--browser", "--browser"}, {"orvi", "--play", "a"}, true},
      {{"--browser"}, {"--browser"}, false},  // the program path itself is never an option
      {{"orvi", "--browser=1"}, {"orvi", "--browser=1"}, false},
      // A value of --play or --world is never the program's own switch.
      {{"orvi", "--play", "--browser"}, {"orvi", "--play", "--browser"}, false},
      {{"orvi", "--play", "a", "--world", "--browser", "--browser"}, {"orvi", "--play", "a", "--world", "--browser"}, true},
      // One-shot switches are recognised on the arguments as given.
      {{"orvi", "--clean-memory", "--browser"}, {"orvi", "--clean-memory", "--browser"}, false},
      {{"orvi", "--browser", "--clean-memory"}, {"orvi", "--clean-memory"}, true},
  };
  for (auto c : cases) {
    EXPECT_EQ(take_browser_flag(c.args), c.browser);
    EXPECT_EQ(c.args, c.rest);
  }
}

TEST(ShellMode, ADisplayIsANonEmptyDisplayVariable) {
  const char* saved_x = std::getenv("DISPLAY");
  const char* saved_w = std::getenv("WAYLAND_DISPLAY");
  const std::string x = saved_x ? saved_x : "", w = saved_w ? saved_w : "";
  ::unsetenv("DISPLAY");
  ::unsetenv("WAYLAND_DISPLAY");
  EXPECT_FALSE(launcher_app::shell::webview::display_available());
  ::setenv("DISPLAY", "", 1);
  EXPECT_FALSE(launcher_app::shell::webview::display_available());
  ::setenv("WAYLAND_DISPLAY", "wayland-0", 1);
  EXPECT_TRUE(launcher_app::shell::webview::display_available());
  ::unsetenv("WAYLAND_DISPLAY");
  ::setenv("DISPLAY", ":99", 1);
  EXPECT_TRUE(launcher_app::shell::webview::display_available());
  if (saved_x) ::setenv("DISPLAY", x.c_str(), 1); else ::unsetenv("DISPLAY");
  if (saved_w) ::setenv("WAYLAND_DISPLAY", w.c_str(), 1); else ::unsetenv("WAYLAND_DISPLAY");
}

}  // namespace
