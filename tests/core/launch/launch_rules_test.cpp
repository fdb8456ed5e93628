// The small rules of a launch: quick play by game version, the window title, the default language.
#include "core/launch/launch_rules.h"

#include <gtest/gtest.h>

using namespace launcher_core::launch;

TEST(LaunchRules, QuickPlayByGameVersion) {
  // Parts are compared as numbers: "1.2" is minor 2, below 20, though it is a prefix of "1.20".
  // Snapshots count from 23w14a by year first, so 24w01b passes with a lower week. Malformed names
  // give false.
  const std::pair<const char*, bool> cases[] = {
      {"1.20", true},     {"1.20.1", true},   {"1.21-pre1", true}, {"1.19.4", false}, {"1.2", false},
      {"1.", false},      {"1", false},       {"0.30", false},     {"2.0", true},     {"25w02a", true},
      {"23w14a", true},   {"23w13a", false},  {"22w45a", false},   {"24w01b", true},  {"23w1xa", false},
      {"b1.7.3", false},  {"", false},        {"rd-132211", false},
  };
  for (const auto& [version, want] : cases) EXPECT_EQ(supports_quick_play(version), want) << version;
}

TEST(LaunchRules, TitleAndLanguage) {
  // Every occurrence of a placeholder is replaced, and an empty loader is shown as Vanilla.
  EXPECT_EQ(window_title("{player} · {version} · {player} · {loader}", "Pack", "1.20.1", "", "Steve"),
            "Steve · 1.20.1 · Steve · Vanilla");
  EXPECT_EQ(window_title("{instance} ({loader})", "Pack", "1.20.1", "Fabric 0.15.0", "p"), "Pack (Fabric 0.15.0)");
  // Once blanks and control characters are gone nothing is left, which gives no title, as the
  // empty template does.
  EXPECT_EQ(window_title(" \x01 ", "Pack", "1", "", "p"), std::nullopt);
  EXPECT_EQ(window_title("", "Pack", "1", "", "p"), std::nullopt);

  using L = launcher_core::config::GameLanguage;
  // The launcher's language is matched without regard to case, and the Taiwan region still gives
  // zh_cn.
  EXPECT_EQ(default_game_language(L::FollowLauncher, "ZH-TW"), "zh_cn");
  EXPECT_EQ(default_game_language(L::FollowLauncher, ""), "en_us");
  EXPECT_EQ(default_game_language(L::GameDefault, "zh-CN"), std::nullopt);
  EXPECT_EQ(default_game_language(L::JaJp, "zh-CN"), "ja_jp");
}
