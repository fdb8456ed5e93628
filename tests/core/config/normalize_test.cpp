#include "core/config/normalize.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>

#include "core/text/rules.h"
#include "core/config/launch_text.h"
#include "core/config/normalize_proxy.h"

namespace {

using namespace launcher_core::config;
using launcher_core::config::normalize_args_text;
using launcher_core::config::normalize_env_vars;
using launcher_core::config::normalize_hooks;
using launcher_core::config::sanitize_window_title;
using launcher_core::config::normalize_proxy_settings;

TEST(SettingsNormalize, DefaultRecordIsAlreadyValid) {
  EXPECT_EQ(normalize(Settings{}), Settings{});
}

// One row per clamp: the field, the value set, and the value expected after normalisation.
struct Clamp {
  const char* name;
  std::function<uint64_t(Settings&)> get;
  std::function<void(Settings&, uint64_t)> set;
  uint64_t in;
  uint64_t out;
};

#define FIELD(expr)                                                        \
  #expr, [](Settings& s) -> uint64_t { return s.expr; },                   \
      [](Settings& s, uint64_t v) { s.expr = static_cast<decltype(s.expr)>(v); }

TEST(SettingsNormalize, ClampsEveryNumber) {
  const Clamp cases[] = {
      {FIELD(schema_version), 1, 2},
      {FIELD(schema_version), 7, 2},
      {FIELD(download.max_concurrency), 0, 1},
      {FIELD(download.max_concurrency), 1, 1},
      {FIELD(download.max_concurrency), 128, 128},
      {FIELD(download.max_concurrency), 500, 128},
      {FIELD(download.max_segments_per_file), 0, 1},
      {FIELD(download.max_segments_per_file), 33, 32},
      {FIELD(download.max_segments_per_file), 200, 32},
      {FIELD(download.max_disk_writers), 0, 1},
      {FIELD(download.max_disk_writers), 200, 32},
      {FIELD(download.speed_limit_kib_per_sec), 0, 0},
      {FIELD(download.speed_limit_kib_per_sec), 1'048'576, 1'048'576},
      {FIELD(download.speed_limit_kib_per_sec), 2'000'000, 1'048'576},
      {FIELD(download.metered_speed_limit_kib_per_sec), 0, 128},
      {FIELD(download.metered_speed_limit_kib_per_sec), 100, 128},
      {FIELD(download.metered_speed_limit_kib_per_sec), 129, 129},
      {FIELD(download.metered_speed_limit_kib_per_sec), 4'294'967'295, 1'048'576},
      {FIELD(download.proxy.port), 0, 7890},
      {FIELD(download.proxy.port), 1, 1},
      {FIELD(game.max_memory_mb), 0, 512},
      {FIELD(game.max_memory_mb), 512, 512},
      {FIELD(game.max_memory_mb), 513, 513},
      {FIELD(game.max_memory_mb), 100'000, 65'536},
      {FIELD(game.window.width), 100, 320},
      {FIELD(game.window.width), 20'000, 16'384},
      {FIELD(game.window.height), 100, 240},
      {FIELD(game.window.height), 20'000, 16'384},
      {FIELD(worlds.keep_backups), 0, 1},
      {FIELD(worlds.keep_backups), 20, 20},
      {FIELD(worlds.keep_backups), 50, 20},
      {FIELD(worlds.keep_backups), 4'294'967'295, 20},
  };
  for (const Clamp& c : cases) {
    Settings s;
    c.set(s, c.in);
    Settings n = normalize(s);
    EXPECT_EQ(c.get(n), c.out) << c.name << " = " << c.in;
  }
}

TEST(SettingsNormalize, WindowIsClampedInEveryMode) {
  for (WindowMode mode : {WindowMode::Default, WindowMode::Custom, WindowMode::Maximized,
                          WindowMode::Fullscreen}) {
    Settings s;
    s.game.window = {mode, 100, 20'000};
    EXPECT_EQ(normalize(s).game.window, (WindowSettings{mode, 320, 16'384}));
  }
}

TEST(SettingsNormalize, AccentColour) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    double hue, hue_out, chroma, chroma_out;
  };
  const Case cases[] = {
      {370, 10, -0.1, 0},      {-30, 330, 0.5, 0.3},  {360, 0, 0.3, 0.3},
      {720, 0, 0, 0},          {725.5, 5.5, 2, 0.3},  {nan, 245, nan, 0.15},
      {inf, 245, -inf, 0.15},  {-inf, 245, inf, 0.15}, {-1e-300, 0, 0.1, 0.1},
  };
  for (const Case& c : cases) {
    Settings s;
    s.appearance.accent_hue = c.hue;
    s.appearance.accent_chroma = c.chroma;
    const Settings n = normalize(s);
    EXPECT_DOUBLE_EQ(n.appearance.accent_hue, c.hue_out) << c.hue;
    EXPECT_DOUBLE_EQ(n.appearance.accent_chroma, c.chroma_out) << c.chroma;
  }
}

TEST(SettingsNormalize, OptionalFoldersAreTrimmedOrEmptied) {
  struct Case {
    std::optional<std::string> in, out;
  };
  const Case cases[] = {
      {std::nullopt, std::nullopt},
      {"", std::nullopt},
      {"   \t\xE3\x80\x80", std::nullopt},  // ideographic space
      {"  D:\\Games\\My MC  ", "D:\\Games\\My MC"},
      {"/home/me/Downloads", "/home/me/Downloads"},
  };
  for (const Case& c : cases) {
    Settings s;
    s.download.claim_folder = c.in;
    s.game.directory = c.in;
    s.worlds.backup_dir = c.in;
    const Settings n = normalize(s);
    EXPECT_EQ(n.download.claim_folder, c.out);
    EXPECT_EQ(n.game.directory, c.out);
    EXPECT_EQ(n.worlds.backup_dir, c.out);
  }
}

TEST(SettingsNormalize, DerivedAndFixedFields) {
  struct Case {
    AfterLaunchBehavior after;
    bool flag_in, flag_out;
  };
  for (const Case& c : {Case{AfterLaunchBehavior::Release, false, true},
                        Case{AfterLaunchBehavior::Keep, true, false},
                        Case{AfterLaunchBehavior::Minimize, true, false}}) {
    Settings s;
    s.game.after_launch = c.after;
    s.game.release_webview_while_playing = c.flag_in;
    EXPECT_EQ(normalize(s).game.release_webview_while_playing, c.flag_out);
  }

  Settings s;
  s.download.source_policy = DownloadSourcePolicy::MirrorFirst;
  s.download.custom_mirror_root = "https://mirror.example.com";
  s.download.modrinth_fallback_mirror = true;
  s.download.custom_doh_url = "https://127.0.0.1/dns-query";
  const Settings n = normalize(s);
  EXPECT_EQ(n.download.source_policy, DownloadSourcePolicy::OfficialOnly);
  EXPECT_EQ(n.download.custom_mirror_root, std::nullopt);
  EXPECT_FALSE(n.download.modrinth_fallback_mirror);
  EXPECT_EQ(n.download.custom_doh_url, std::nullopt);

  s.download.custom_doh_url = " HTTPS://Dns.Example.com:443/dns-query/ ";
  EXPECT_EQ(normalize(s).download.custom_doh_url, "https://dns.example.com/dns-query");
}

TEST(SettingsNormalize, FieldsOutsideTheRulesStayUntouched) {
  Settings s;
  s.appearance.theme = ThemeMode::Dark;
  s.appearance.effects = EffectsMode::Rich;
  s.appearance.reduce_motion = true;
  s.download.doh_enabled = false;
  s.download.concurrency_mode = ConcurrencyMode::Manual;
  s.download.metered_policy = MeteredPolicy::Throttle;
  s.download.proxy.mode = ProxyMode::Custom;
  s.download.proxy.scheme = ProxyScheme::Socks5;
  s.game.gc_preset = GcPreset::Zgc;
  s.game.default_language = GameLanguage::JaJp;
  s.worlds.auto_backup = true;
  s.sync.enabled = true;
  s.sync.options_categories.video = true;
  s.auto_check_updates = false;
  EXPECT_EQ(normalize(s), s);
}

TEST(ProxyNormalize, HostAndPort) {
  struct Case {
    std::string host_in, host_out;
    uint16_t port_in, port_out;
  };
  const Case cases[] = {
      {"127.0.0.1", "127.0.0.1", 7890, 7890},
      {" proxy. exa\tmple.com\r\n", "proxy.example.com", 0, 7890},
      {std::string("a\x01\x7f" "b\xC2\x85" "c"), "abc", 1080, 1080},  // controls and U+0085
      {std::string(300, 'h'), std::string(255, 'h'), 8080, 8080},
      {"", "", 65535, 65535},
  };
  for (const Case& c : cases) {
    ProxySettings p{ProxyMode::Custom, ProxyScheme::Socks5, c.host_in, c.port_in};
    const ProxySettings n = normalize_proxy_settings(p);
    EXPECT_EQ(n.host, c.host_out);
    EXPECT_EQ(n.port, c.port_out);
    EXPECT_EQ(n.mode, ProxyMode::Custom);
    EXPECT_EQ(n.scheme, ProxyScheme::Socks5);
  }
  // The limit counts characters, not bytes.
  std::string wide;
  for (int i = 0; i < 300; ++i) wide += "\xE4\xB8\xAD";  // 中
  EXPECT_EQ(launcher_core::text::rules::char_count(
                normalize_proxy_settings({ProxyMode::Custom, ProxyScheme::Http, wide, 1}).host),
            255u);
}

struct TextCase {
  std::string in, out;
};

TEST(LaunchText, ArgsText) {
  const TextCase cases[] = {
      {"-Xss2m\r\n-Dfoo=1", "-Xss2m  -Dfoo=1"},
      {"\n  -Xmx1G \r", "-Xmx1G"},
      {std::string(5000, 'x'), std::string(4000, 'x')},
      {"", ""},
  };
  for (const TextCase& c : cases) EXPECT_EQ(normalize_args_text(c.in), c.out);
}

TEST(LaunchText, EnvVars) {
  const std::vector<EnvVar> in = {
      {"  JAVA_OPTS ", "-Dx"}, {"A=B", "1"},          {"", "empty"},   {"   ", "blank"},
      {"Path", "C:\\a"},       {"BAD\x01", "ctl"},    {"KEEP", std::string("a\0b\tc", 5)},
      {"PATH", "C:\\b"},       {std::string(257, 'N'), "long"}, {std::string(256, 'M'), "ok"},
  };
  const std::vector<EnvVar> expected = {
      {"JAVA_OPTS", "-Dx"},
      {"KEEP", "ab\tc"},
      {"PATH", "C:\\b"},
      {std::string(256, 'M'), "ok"},
  };
  EXPECT_EQ(normalize_env_vars(in), expected);

  std::vector<EnvVar> many;
  for (int i = 0; i < 70; ++i) many.push_back({"V" + std::to_string(i), std::string(5000, 'v')});
  const auto out = normalize_env_vars(many);
  ASSERT_EQ(out.size(), 64u);
  EXPECT_EQ(out.front().name, "V0");
  EXPECT_EQ(out.back().name, "V63");
  EXPECT_EQ(out.back().value.size(), 4000u);
}

TEST(LaunchText, HooksAndTitle) {
  const LaunchHooks hooks = normalize_hooks({"  echo a\necho b  ", std::string(1500, 'p')});
  EXPECT_EQ(hooks.pre_launch, "echo a echo b");
  EXPECT_EQ(hooks.post_exit, std::string(1000, 'p'));
  // NUL characters are removed after trimming and do not count towards the limit.
  EXPECT_EQ(normalize_hooks({std::string("a\0b", 3), std::string(1000, 'q') + '\0' + "r"}),
            (LaunchHooks{"ab", std::string(1000, 'q')}));

  const TextCase cases[] = {
      {"  {instance} - {version}  ", "{instance} - {version}"},
      {"My\tGame\r\nTitle", "MyGameTitle"},
      {std::string(130, 't'), std::string(120, 't')},
      {"\xE3\x80\x80" "中文标题" "\xC2\x9F", "中文标题"},
  };
  for (const TextCase& c : cases) EXPECT_EQ(sanitize_window_title(c.in), c.out);
}

TEST(SettingsNormalize, AppliesTheLaunchTextRules) {
  Settings s;
  s.game.jvm_args = " -Xss2m\n";
  s.game.game_args = "--demo\r";
  s.game.env_vars = {{" A ", "1"}, {"a", "2"}};
  s.game.hooks = {" pre\n", "post "};
  s.game.custom_window_title = "\tT\x01 ";
  const Settings n = normalize(s);
  EXPECT_EQ(n.game.jvm_args, "-Xss2m");
  EXPECT_EQ(n.game.game_args, "--demo");
  EXPECT_EQ(n.game.env_vars, (std::vector<EnvVar>{{"a", "2"}}));
  EXPECT_EQ(n.game.hooks, (LaunchHooks{"pre", "post"}));
  EXPECT_EQ(n.game.custom_window_title, "T");
}

}  // namespace
