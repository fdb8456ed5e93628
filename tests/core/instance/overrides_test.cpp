/*
 * Checks how an instance's own settings are laid over the global ones, how they are brought into
 * range, and how they are written as JSON for the settings view. An override group that is absent
 * follows the global settings, while a present one replaces its group whole, even when its content
 * is empty. Normalisation has to keep that difference, since turning an empty value into an absent
 * one would bring the global value back.
 */
#include "core/instance/overrides.h"

#include <gtest/gtest.h>

using namespace launcher_core::instance;
namespace config = launcher_core::config;

namespace {

// These values differ from those the overrides below set, so a field taken from the wrong side
// shows up in the comparison.
config::GameSettings global_settings() {
  config::GameSettings g;
  g.memory_auto = true;
  g.max_memory_mb = 4096;
  g.gc_preset = config::GcPreset::Auto;
  g.jvm_args = "-Dglobal=1";
  g.game_args = "--global";
  g.window = {config::WindowMode::Maximized, 1000, 700};
  g.env_vars = {{"G", "1"}};
  g.hooks = {"pre-global", "post-global"};
  g.custom_window_title = "{instance}";
  return g;
}

}  // namespace

TEST(InstanceOverrides, EffectiveSettingsTakeEachPresentGroupWhole) {
  const auto g = global_settings();
  struct Case {
    const char* what;
    InstanceOverrides overrides;
    EffectiveGameSettings expected;
  };
  // Filled by position, so the values must stay in the order of the struct's fields. The last one
  // is the pinned Java, which an override alone sets here.
  EffectiveGameSettings global_only{true, 4096, config::GcPreset::Auto, "-Dglobal=1", "--global",
                                    {config::WindowMode::Maximized, 1000, 700}, {{"G", "1"}},
                                    {"pre-global", "post-global"}, "{instance}", std::nullopt};
  // Copies the global result and changes just the fields under test, so each comparison also
  // proves that the other fields still follow the global settings.
  auto with = [&](auto change) {
    EffectiveGameSettings e = global_only;
    change(e);
    return e;
  };
  InstanceOverrides memory;
  memory.memory = MemoryOverride{false, 2048};
  InstanceOverrides launch;
  launch.launch = LaunchOverride{config::GcPreset::Off, "", "--own"};
  InstanceOverrides window;
  window.window = config::WindowSettings{config::WindowMode::Custom, 800, 600};
  InstanceOverrides no_env;
  // A present but empty list, unlike an absent one, means that the instance runs with no variables
  // of its own or from the global settings.
  no_env.env_vars = std::vector<config::EnvVar>{};
  InstanceOverrides hooks;
  hooks.hooks = config::LaunchHooks{"", ""};
  InstanceOverrides no_title;
  no_title.custom_window_title = "";
  InstanceOverrides java;
  java.java_id = "0123456789ab";
  InstanceOverrides sync;
  sync.sync_disabled = true;
  sync.sync_exclusions.options = true;

  const Case cases[] = {
      {"nothing set follows the global settings", InstanceOverrides{}, global_only},
      {"memory pair", memory, with([](auto& e) { e.memory_auto = false, e.max_memory_mb = 2048; })},
      {"launch triple, empty texts too", launch,
       with([](auto& e) { e.gc_preset = config::GcPreset::Off, e.jvm_args = "", e.game_args = "--own"; })},
      {"window", window, with([](auto& e) { e.window = {config::WindowMode::Custom, 800, 600}; })},
      {"an empty variable list replaces the global one", no_env, with([](auto& e) { e.env_vars.clear(); })},
      {"empty hooks run nothing", hooks, with([](auto& e) { e.hooks = {"", ""}; })},
      {"an empty title switches the custom title off", no_title, with([](auto& e) { e.custom_window_title = ""; })},
      {"a pinned Java", java, with([](auto& e) { e.pinned_java_id = "0123456789ab"; })},
      {"sync flags do not touch the game settings", sync, global_only},
  };
  for (const auto& c : cases) EXPECT_EQ(effective_game_settings(g, c.overrides), c.expected) << c.what;
}

TEST(InstanceOverrides, NormalisationClampsTrimsAndCuts) {
  InstanceOverrides o;
  // The lower bound of 512 applies even though the memory is set to automatic.
  o.memory = MemoryOverride{true, 0};
  o.java_id = "   ";
  // CR and LF each become a space, so the pair in the middle leaves two, while those at the ends
  // are trimmed away.
  o.launch = LaunchOverride{config::GcPreset::Zgc, "-Xa\r\n-Xb", "\n--x\n"};
  o.window = config::WindowSettings{config::WindowMode::Fullscreen, 100, 100};
  // One of the six stays. Names that are empty, contain `=` or a tab, or have 257 characters are
  // dropped; ` path ` and `PATH` count as the same name, and the later entry wins. The explicit
  // length 3 keeps the NUL in the value, which normalising then removes.
  o.env_vars = std::vector<config::EnvVar>{{" path ", " v "}, {"a=b", "x"}, {"", "x"}, {"t\tab", "x"},
                                           {std::string(257, 'n'), "x"}, {"PATH", std::string("a\0b", 3)}};
  o.hooks = config::LaunchHooks{"", std::string(1500, 'h')};
  o.custom_window_title = "  a\tb  ";
  o.sync_disabled = true;
  auto n = normalize_instance_overrides(o);
  EXPECT_EQ(n.memory, (MemoryOverride{true, 512}));
  EXPECT_FALSE(n.java_id);
  EXPECT_EQ(n.launch->jvm_args, "-Xa  -Xb");
  EXPECT_EQ(n.launch->game_args, "--x");
  EXPECT_EQ(n.window, (config::WindowSettings{config::WindowMode::Fullscreen, 320, 240}));
  ASSERT_EQ(n.env_vars->size(), 1u);
  EXPECT_EQ((*n.env_vars)[0], (config::EnvVar{"PATH", "ab"}));
  EXPECT_EQ(n.hooks->pre_launch, "");
  EXPECT_EQ(n.hooks->post_exit.size(), 1000u);
  EXPECT_EQ(n.custom_window_title, "ab");
  EXPECT_TRUE(n.sync_disabled);

  // The other end of the ranges: 70000 MB comes down to 65536 and a width of 20000 to 16384.
  InstanceOverrides big;
  big.memory = MemoryOverride{false, 70000};
  big.window = config::WindowSettings{config::WindowMode::Default, 20000, 20000};
  big.java_id = " 0123456789ab ";
  big.custom_window_title = "";
  auto b = normalize_instance_overrides(big);
  EXPECT_EQ(b.memory->max_memory_mb, 65536u);
  EXPECT_EQ(b.window->width, 16384u);
  EXPECT_EQ(b.java_id, "0123456789ab");
  // Must stay present, because an empty title switches the custom title off.
  EXPECT_EQ(b.custom_window_title, "");
  EXPECT_EQ(normalize_instance_overrides(InstanceOverrides{}), InstanceOverrides{});
}

TEST(InstanceOverrides, SettingsViewIsCompact) {
  // Absent groups are written as null instead of being left out, while the sync flags are plain
  // booleans and appear as false.
  InstanceSettingsView view{"A", {}, 17, std::nullopt};
  EXPECT_EQ(serialize_instance_settings_view(view),
            R"({"name":"A","overrides":{"memory":null,"javaId":null,"launch":null,"window":null,"envVars":null,)"
            R"("syncDisabled":false,"syncExclusions":{"options":false,"servers":false,"resourcePacks":false,)"
            R"("shaderPacks":false,"commandHistory":false,"hotbar":false},"hooks":null,"customWindowTitle":null},)"
            R"("requiredJava":17,"autoJavaId":null})");
}
