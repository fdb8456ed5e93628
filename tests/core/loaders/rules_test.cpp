/*
 * Pins the rules that tie loader versions to game versions, using tables of literal inputs and
 * expected answers. The tests cover which game versions a loader kind accepts, the error text when
 * a pair is turned down, how NeoForge numbers map to a game version, and how version ids are
 * spelled. They use no fixture, disk or network and share no state, so rows can be added in any
 * order.
 */
#include "core/loaders/rules.h"

#include <gtest/gtest.h>

using namespace launcher_core::loaders;

namespace {

struct SupportCase {
  LoaderKind kind;
  const char* game;
  bool supported;
};

TEST(LoaderRules, SupportTable) {
  // Many rows sit on either side of a limit: Forge starts at 1.5.2, NeoForge at 1.20.1, and Legacy
  // Fabric runs from 1.3.2 to 1.13.2. Fabric starts at 1.14 among releases and at 18w43a among
  // snapshots. Babric matches b1.7.3 exactly, so a capital letter or a trailing space fails. The
  // last row has a part too large for 32 bits, which must give false and not wrap into a valid
  // number.
  const SupportCase cases[] = {
      {LoaderKind::NeoForge, "1.20", false},      {LoaderKind::NeoForge, "1.20.1", true},
      {LoaderKind::NeoForge, "1.21", true},       {LoaderKind::NeoForge, "26.1", true},
      {LoaderKind::Forge, "1.5.1", false},        {LoaderKind::Forge, "1.5.2", true},
      {LoaderKind::Forge, "1.6", true},           {LoaderKind::Forge, "26.1", true},
      {LoaderKind::LegacyFabric, "1.3.1", false}, {LoaderKind::LegacyFabric, "1.3.2", true},
      {LoaderKind::LegacyFabric, "1.13.2", true}, {LoaderKind::LegacyFabric, "1.14", false},
      {LoaderKind::LegacyFabric, "26.1", false},  {LoaderKind::Babric, "b1.7.3", true},
      {LoaderKind::Babric, "B1.7.3", false},      {LoaderKind::Babric, "b1.7.3 ", false},
      {LoaderKind::Babric, "26.1", false},        {LoaderKind::Fabric, "1.13.2", false},
      {LoaderKind::Fabric, "1.14", true},         {LoaderKind::Fabric, "18w42a", false},
      {LoaderKind::Fabric, "18w43a", true},       {LoaderKind::Quilt, "20w14a", true},
      {LoaderKind::Quilt, "1.14.4-pre1", true},   {LoaderKind::Quilt, "1.13-pre7", false},
      {LoaderKind::Fabric, "1.14 Pre-Release 1", false}, {LoaderKind::Fabric, "26.1", true},
      {LoaderKind::Fabric, "+1.+20.1", true},     {LoaderKind::Forge, "1.99999999999.1", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(loader_supports_game_version(c.kind, c.game), c.supported)
        << launcher_core::instance::loader_log_name(c.kind) << " " << c.game;
}

TEST(LoaderRules, CheckErrors) {
  auto text = [](const char* game, LoaderRef loader) {
    auto r = check_loader_for_game(game, loader);
    return r ? std::string("ok") : r.error().to_string();
  };
  EXPECT_EQ(text("1.12.2", {LoaderKind::Fabric, "0.16.14"}), "暂不支持 Minecraft 1.12.2 的 Fabric 0.16.14");
  // Game 1.8.9 is within range for Legacy Fabric, so it is the 97-character loader version that is
  // turned down. The next two checks do the same with a leading '-' and an inner space.
  EXPECT_EQ(text("1.8.9", {LoaderKind::LegacyFabric, std::string(97, '1')}),
            "暂不支持 Minecraft 1.8.9 的 Legacy Fabric " + std::string(97, '1'));
  EXPECT_EQ(text("1.21", {LoaderKind::Fabric, "-1"}), "暂不支持 Minecraft 1.21 的 Fabric -1");
  EXPECT_EQ(text("1.21", {LoaderKind::Fabric, "0.16 1"}), "暂不支持 Minecraft 1.21 的 Fabric 0.16 1");
  // 21.1.77 maps to game 1.21.1, not 1.21, so the pair clashes; 21.0.167 below maps to 1.21 and
  // passes.
  EXPECT_EQ(text("1.21", {LoaderKind::NeoForge, "21.1.77"}), "加载器安装器有问题：NeoForge 21.1.77 与 Minecraft 1.21 不兼容");
  EXPECT_EQ(text("1.20.1", {LoaderKind::NeoForge, "47.1.106"}), "ok");
  EXPECT_EQ(text("1.21", {LoaderKind::NeoForge, "21.0.167"}), "ok");
  EXPECT_EQ(text("1.20.1", {LoaderKind::Forge, "47.2.0"}), "ok");
}

TEST(LoaderRules, NeoForgeNumbering) {
  struct Case {
    const char* v;
    // legacy is the 47.1 version without its "1.20.1-" prefix, unset outside that line. game is
    // unset when no game version can be derived.
    std::optional<std::string> legacy, game;
  };
  const Case cases[] = {
      {"1.20.1-47.1.106", "47.1.106", "1.20.1"}, {"47.1.106", "47.1.106", "1.20.1"},
      {"1.20.1-47.1.3-beta", "47.1.3-beta", "1.20.1"}, {"1.20.1-47.1.3+x", std::nullopt, std::nullopt},
      {"47.2.0", std::nullopt, std::nullopt},    {"1.20.1-47.1", std::nullopt, "1.1.20"},  // three plain numbers before the first '-'
      {"21.1.265", std::nullopt, "1.21.1"},      {"21.0.167", std::nullopt, "1.21"},
      {"20.2.3-beta", std::nullopt, "1.20.2"},   {"26.1.0.5-beta", std::nullopt, "26.1"},
      {"26.1.1.2", std::nullopt, "26.1.1"},      {"26.1.1", std::nullopt, std::nullopt},
      {"21.1.0.1", std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(legacy_neoforge_version(c.v), c.legacy) << c.v;
    EXPECT_EQ(neoforge_game_version(c.v), c.game) << c.v;
  }
  EXPECT_EQ(neoforge_profile_id("1.20.1-47.1.106"), "neoforge-47.1.106");
  EXPECT_EQ(neoforge_profile_id("21.1.77"), "neoforge-21.1.77");
  // The "+x" keeps this from being read as a legacy version, so the whole string goes into the id.
  // loader_version_id, which is given the game version, drops the prefix for the same input.
  EXPECT_EQ(neoforge_profile_id("1.20.1-47.1.7+x"), "neoforge-1.20.1-47.1.7+x");
}

TEST(LoaderRules, VersionIds) {
  struct Case {
    LoaderRef loader;
    const char* game;
    const char* id;
  };
  // A "game-" prefix on the loader version is dropped only if it equals the game asked for:
  // 1.20.1-47.2.0 loses it for 1.20.1 and keeps it for 1.20. Forge ids put the game first, the
  // Fabric-like ones put it last, and NeoForge ids leave it out.
  const Case cases[] = {
      {{LoaderKind::NeoForge, "21.1.77"}, "1.21.1", "neoforge-21.1.77"},
      {{LoaderKind::NeoForge, "1.20.1-47.1.106"}, "1.20.1", "neoforge-47.1.106"},
      {{LoaderKind::NeoForge, "1.20.1-47.1.7+x"}, "1.20.1", "neoforge-47.1.7+x"},
      {{LoaderKind::Fabric, "0.16.14"}, "1.21.1", "fabric-loader-0.16.14-1.21.1"},
      {{LoaderKind::Forge, "47.2.0"}, "1.20.1", "1.20.1-forge-47.2.0"},
      {{LoaderKind::Forge, "1.20.1-47.2.0"}, "1.20.1", "1.20.1-forge-47.2.0"},
      {{LoaderKind::Forge, "1.20.1-47.2.0"}, "1.20", "1.20-forge-1.20.1-47.2.0"},
      {{LoaderKind::Quilt, "0.26.4"}, "1.21.1", "quilt-loader-0.26.4-1.21.1"},
      {{LoaderKind::LegacyFabric, "0.15.11"}, "1.8.9", "legacy-fabric-loader-0.15.11-1.8.9"},
      {{LoaderKind::Babric, "0.16.9"}, "b1.7.3", "babric-loader-0.16.9-b1.7.3"},
  };
  for (const auto& c : cases) EXPECT_EQ(loader_version_id(c.loader, c.game), c.id);
}

}  // namespace
