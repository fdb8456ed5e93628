// The lossless pack update on one scenario: v1 installed, the player edits a config, adds a mod
// and disables a pack mod; v2 changes, drops and adds files. The preview lists exactly what
// differs; applying keeps the player's files (and overwrites edited configs only when asked); a
// file changed after the preview is kept; the rollback gives back the v1-plus-edits tree byte for
// byte; a crash at any step of the file phase is undone at the next start.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <unordered_set>
#include <vector>

#include "base/clock.h"
#include "core/fs/sha1.h"
#include "core/content/commit.h"
#include "core/content/journal.h"
#include "core/content/store.h"
#include "core/content/timeline.h"
#include "core/instance/config.h"
#include "core/instance/naming.h"
#include "core/modpack/pack_origin.h"
#include "core/modpack/rollback_summary.h"
#include "core/modpack/update/apply.h"
#include "core/modpack/update/inventory.h"
#include "core/modpack/update/plan.h"
#include "core/modpack/update/rollback.h"
#include "core/modpack/update/rollback_record.h"
#include "support/pack_files.h"
#include "support/temp_dir.h"

namespace mp = launcher_core::modpack;
namespace up = launcher_core::modpack::update;
namespace stdfs = std::filesystem;
using orvi_test::read_file;
using orvi_test::write_file;

namespace {

// Hex digest in the form the origin manifest stores, so expected values can be written from a
// file's content.
std::string sha(const std::string& s) {
  launcher_core::fs::Sha1 d;
  d.update(s);
  return d.finish_hex();
}

// Every file below `dir` (the launcher's own folder left out) with its content.
std::map<std::string, std::string> tree(const stdfs::path& dir) {
  std::map<std::string, std::string> out;
  for (const auto& e : stdfs::recursive_directory_iterator(dir)) {
    if (!e.is_regular_file()) continue;
    // generic_string gives forward slashes on each platform, so the keys match the literals in the
    // tests.
    const std::string rel = stdfs::relative(e.path(), dir).generic_string();
    // An update writes its own records in this folder, so two trees could not be equal with it
    // included. Tests that care about those files read them by name.
    if (rel.starts_with("Orvi/")) continue;
    out[rel] = read_file(e.path());
  }
  return out;
}

// The contents name the file and the pack version, so a mismatch shows at once which version of a
// file is on disk.
const std::map<std::string, std::string> kV1 = {
    {"mods/a.jar", "A1"}, {"mods/b.jar", "B1"}, {"mods/c.jar", "C1"}, {"mods/d.jar", "D1"},
    {"config/x.toml", "X1"}, {"config/y.toml", "Y1"}};
// Against v1: b, x and y change, c is dropped, new.toml is added, and a and d stay the same. The
// pack also ships a world file at the path where the player has a world of their own.
const std::map<std::string, std::string> kV2 = {
    {"mods/a.jar", "A1"}, {"mods/b.jar", "B2"}, {"mods/d.jar", "D1"}, {"config/x.toml", "X2"},
    {"config/y.toml", "Y2"}, {"config/new.toml", "N2"}, {"saves/w/level.dat", "pack world"}};

struct Scenario {
  orvi_test::TempDir tmp;
  // Members are initialised in the order they are declared, so `tmp` has to stand before `root`,
  // and `root` before `dir`.
  stdfs::path root = tmp / "game";
  stdfs::path dir = root / "instances" / "Pack";
  launcher_core::instance::Instance inst;
  // Fixed, because the rollback record takes its time from here and the tests compare it exactly.
  launcher_core::ManualClock clock{1700000000000};

  // The order matters: the v1 files and their digests are recorded first and the player's changes
  // come after, so the baseline describes the pack as shipped and the edits show up as differences
  // from it.
  Scenario() {
    for (const auto& [rel, content] : kV1) write_file(dir / rel, content);
    mp::PackOriginManifest origin{1, "mrpack", "Pack", "1.0", "proj", "v1", {}};
    for (const auto& [rel, content] : kV1) origin.files[rel] = sha(content);
    // EXPECT and not ASSERT, since ASSERT returns from the function and cannot be used in a
    // constructor.
    EXPECT_TRUE(mp::write_pack_origin(dir, origin));
    inst.id = "Pack";
    inst.config = launcher_core::instance::new_instance_config("Pack", "1.20.1", std::nullopt, clock);
    inst.config.source = launcher_core::instance::PackSource{"mrpack", "Pack", "1.0", "proj", "v1", std::nullopt};
    inst.config.version_id = "1.20.1";
    EXPECT_TRUE(launcher_core::instance::write_new_instance_config(root, "Pack", inst.config));
    // The player's own changes.
    write_file(dir / "config/x.toml", "X1-edited");
    write_file(dir / "mods/mine.jar", "MINE");
    // Disabling a mod is just a rename; the content is still D1, the same as in v1 and v2.
    stdfs::rename(dir / "mods/d.jar", dir / "mods/d.jar.disabled");
    write_file(dir / "saves/w/level.dat", "my world");
  }

  // Builds the import plan by hand, so neither an index nor a download is involved: each v2 file
  // is an override with its content in the archive. Each call writes v2.mrpack anew, so a test
  // that wants a damaged archive must overwrite it after this call.
  mp::PackImportPlan pack_v2() {
    std::vector<orvi_test::PackEntry> entries;
    mp::PackImportPlan p;
    for (const auto& [rel, content] : kV2) {
      entries.push_back({"overrides/" + rel, content});
      p.overrides.push_back({"overrides/" + rel, rel});
    }
    p.archive_path = tmp / "v2.mrpack";
    orvi_test::write_pack(p.archive_path, entries);
    p.preview.format = mp::PackFormat::Modrinth;
    p.preview.name = "Pack";
    p.preview.version = "2.0";
    p.preview.game_version = "1.20.1";
    return p;
  }

  // Compares against the disk as it is at the moment of the call. Tests that change files
  // afterwards do so to make the plan out of date.
  up::PackUpdatePlan plan() {
    auto planned = up::plan_pack_update({pack_v2(), std::nullopt, mp::BodyFormat::Markdown, std::nullopt, root, inst});
    EXPECT_TRUE(planned) << planned.error().to_string();
    return std::move(planned).value();
  }

  // Runs the update with stubs for the game version and the game files, so the outcome depends on
  // the pack's files alone. `kill` is asked at named steps of the file phase and stops the update
  // there when it returns true; by default it is empty.
  launcher_core::Result<up::PackUpdateOutcome, mp::ModpackError> apply(const up::PackUpdatePlan& plan, bool overwrite,
                                                                      up::FilePhaseKill kill = {}) {
    const auto staging = root / ".qorn-tmp" / "pack-update-test";
    // Starts from an empty staging folder, so files left by an earlier call cannot be picked up.
    stdfs::remove_all(staging);
    stdfs::create_directories(staging / "files");
    up::PackUpdateContext ctx;
    ctx.resolve_version = [](const std::string&) -> launcher_core::Result<launcher_core::meta::VersionJson, launcher_core::install::InstallError> {
      return launcher_core::meta::VersionJson{};
    };
    ctx.install_game_files = [](launcher_core::meta::VersionJson) -> launcher_core::Status<launcher_core::install::InstallError> {
      return launcher_core::ok_unit();
    };
    ctx.clock = &clock;
    ctx.kill = std::move(kill);
    return up::apply_pack_update(plan, staging, root, inst, up::PackUpdateOptions{overwrite}, ctx, {});
  }
};

}  // namespace

TEST(PackUpdatePlan, PreviewListsExactlyWhatDiffersInItsOrder) {
  Scenario s;
  auto plan = s.plan();
  const auto& pv = plan.preview;
  using K = up::PackDiffKind;
  using C = up::PackFileCategory;
  // Mod rows come before config rows, and within each group the pack's own changes come before the
  // player's. d.jar is listed under its plain name and as modified by the player, although
  // disabling it was the only change. In these rows the first flag is true exactly where v2 ships
  // the path. a.jar has no row and appears only in the unchanged count.
  const std::vector<up::PackDiffItem> want = {
      {"mods/b.jar", K::Updated, C::Mod, true, false},
      {"mods/c.jar", K::Removed, C::Mod, false, false},
      {"mods/d.jar", K::PlayerModified, C::Mod, true, false},
      {"mods/mine.jar", K::PlayerAdded, C::Mod, false, false},
      {"config/y.toml", K::Updated, C::Config, true, false},
      {"config/new.toml", K::Added, C::Config, true, false},
      {"config/x.toml", K::PlayerModified, C::Config, true, false},
  };
  EXPECT_EQ(pv.items, want);
  EXPECT_EQ(pv.added_count, 1u);
  // b.jar and y.toml. x.toml changed in v2 as well, but the player edited it, so it counts as
  // theirs.
  EXPECT_EQ(pv.updated_count, 2u);
  EXPECT_EQ(pv.removed_count, 1u);
  EXPECT_EQ(pv.unchanged_count, 1u);
  EXPECT_EQ(pv.player_added_count, 1u);
  EXPECT_EQ(pv.player_modified_count, 2u);
  EXPECT_TRUE(pv.has_origin_baseline);
  EXPECT_TRUE(pv.has_worlds);
  EXPECT_FALSE(pv.loader_changed);
  EXPECT_EQ(pv.current_pack_version, "1.0");
  EXPECT_EQ(pv.target_pack_version, "2.0");
  // The worlds stay out of the plan and of the new baseline; the project id carries over.
  EXPECT_FALSE(plan.new_origin.files.contains("saves/w/level.dat"));
  // v2 has seven entries; the world file is left out.
  EXPECT_EQ(plan.new_origin.files.size(), 6u);
  EXPECT_EQ(plan.new_origin.project_id, "proj");
  // The v2 plan carries no version id, and the old "v1" must not be taken over, since it would
  // name the wrong release.
  EXPECT_EQ(plan.new_origin.version_id, std::nullopt);
  // The disabled pack mod is kept under its disabled name.
  bool disabled_kept = false;
  // The action has to point at the name that is really on disk, while the preview shows the plain
  // one.
  for (const auto& a : plan.actions)
    disabled_kept = disabled_kept || (a.kind == up::PackUpdateAction::Kind::KeepPlayerFile && a.current == "mods/d.jar.disabled");
  EXPECT_TRUE(disabled_kept);
  // The preview writes nothing.
  EXPECT_EQ(read_file(s.dir / "mods/b.jar"), "B1");
  EXPECT_FALSE(stdfs::exists(s.dir / "Orvi/pack-rollback.json"));
}

TEST(PackUpdatePlan, WithoutBaselineNothingIsRemovedOrUpdated) {
  Scenario s;
  // Without recorded digests an old pack file cannot be told from one the player edited, so
  // whatever differs is treated as the player's and nothing may be deleted.
  stdfs::remove(s.dir / "Orvi/pack-origin.json");
  auto plan = s.plan();
  EXPECT_FALSE(plan.preview.has_origin_baseline);
  EXPECT_EQ(plan.preview.removed_count, 0u);
  EXPECT_EQ(plan.preview.updated_count, 0u);
  // b and y differ from v2: the player's; c (dropped by v2) is a mod the player has.
  EXPECT_EQ(plan.preview.player_modified_count, 4u);  // b, d, x, y
  // Only new.toml, the one v2 path outside the worlds that is not on disk in any form.
  EXPECT_EQ(plan.preview.added_count, 1u);
  EXPECT_EQ(plan.preview.player_added_count, 2u);  // c.jar, mine.jar
}

TEST(PackUpdatePlan, DamagedBaselineOrPackFailsWithItsTextAndChangesNothing) {
  Scenario s;
  const auto before = tree(s.dir);
  // A damaged baseline is an error, unlike the missing one in the test above: going on without it
  // would quietly change how each file is judged.
  write_file(s.dir / "Orvi/pack-origin.json", "{\"formatVersion\": 1,");
  auto bad_origin = up::plan_pack_update({s.pack_v2(), std::nullopt, mp::BodyFormat::Markdown, std::nullopt, s.root, s.inst});
  ASSERT_FALSE(bad_origin);
  EXPECT_EQ(bad_origin.error().text,
            "读取整合包清单失败：文件内容不是合法的 JSON：" + (s.dir / "Orvi/pack-origin.json").string());
  // Removed so that the next attempt gets past the baseline and fails on the archive instead.
  stdfs::remove(s.dir / "Orvi/pack-origin.json");
  auto pack = s.pack_v2();
  write_file(pack.archive_path, "not a zip");
  auto bad_pack = up::plan_pack_update({pack, std::nullopt, mp::BodyFormat::Markdown, std::nullopt, s.root, s.inst});
  ASSERT_FALSE(bad_pack);
  EXPECT_TRUE(bad_pack.error().to_string().find("不是有效的压缩包") != std::string::npos) << bad_pack.error().to_string();
  // tree() skips the launcher's folder, so the test's own tampering with the baseline does not
  // count as a change.
  EXPECT_EQ(tree(s.dir), before);
  // A linked instance is refused before anything is read.
  s.inst.config.link = launcher_core::instance::Link{};
  auto linked = up::plan_pack_update({s.pack_v2(), std::nullopt, mp::BodyFormat::Markdown, std::nullopt, s.root, s.inst});
  ASSERT_FALSE(linked);
  EXPECT_EQ(linked.error().text, "外部关联实例不能直接更新整合包，请先「复制成 Orvi 的实例」后再更新");
}

TEST(PackUpdateApply, KeepsThePlayersFilesAndRollsBackByteForByte) {
  for (bool overwrite : {false, true}) {
    SCOPED_TRACE(overwrite ? "overwrite" : "keep");
    Scenario s;
    // Taken after the player's edits and before the update. This is the state the rollback has to
    // restore, not the pack as it was shipped.
    const auto v1_tree = tree(s.dir);
    const auto v1_config = read_file(s.dir / "Orvi/instance.json");
    const auto v1_origin = read_file(s.dir / "Orvi/pack-origin.json");
    auto plan = s.plan();
    auto done = s.apply(plan, overwrite);
    ASSERT_TRUE(done) << done.error().to_string();
    // Between the two modes only x.toml differs. The disabled mod, the added mod and the world
    // stay as they are even when overwriting is asked for.
    std::map<std::string, std::string> want = {
        {"mods/a.jar", "A1"}, {"mods/b.jar", "B2"}, {"mods/d.jar.disabled", "D1"}, {"mods/mine.jar", "MINE"},
        {"config/x.toml", overwrite ? "X2" : "X1-edited"}, {"config/y.toml", "Y2"}, {"config/new.toml", "N2"},
        {"saves/w/level.dat", "my world"}};
    EXPECT_EQ(tree(s.dir), want);
    EXPECT_EQ(done.value().added, 1u);
    EXPECT_EQ(done.value().updated, 2u);
    EXPECT_EQ(done.value().removed, 1u);
    EXPECT_EQ(done.value().overwritten, overwrite ? 1u : 0u);
    // Without overwriting, x.toml and the disabled d.jar are kept; with it, only d.jar. mine.jar
    // is in neither count, because the pack has no such file.
    EXPECT_EQ(done.value().kept, overwrite ? 1u : 2u);
    // Loaded from disk because s.inst still holds the config from before the update, while the
    // rollback further down needs the current one.
    auto config = launcher_core::instance::load_instance_config(s.root, "Pack");
    ASSERT_TRUE(config && config.value());
    EXPECT_EQ(config.value()->config.source->version, "2.0");
    auto origin = mp::read_pack_origin(s.dir);
    ASSERT_TRUE(origin && origin.value());
    EXPECT_EQ(origin.value()->version, "2.0");
    auto summary = up::read_pack_rollback_summary(s.dir);
    ASSERT_TRUE(summary);
    EXPECT_EQ(*summary, (up::PackRollbackSummary{"1.0", "2.0", 1700000000000.0}));
    // The marker notes an update in progress. If it stayed behind, the next start would take this
    // finished update for an interrupted one.
    EXPECT_FALSE(stdfs::exists(up::pack_update_marker_path(s.dir)));

    // The player edits the new config after the update; the rollback keeps that edit in the store.
    write_file(s.dir / "config/y.toml", "Y2-edited");
    auto back = up::rollback_pack_update(s.root, config.value().value(), s.clock);
    ASSERT_TRUE(back) << back.error().to_string();
    EXPECT_EQ(back.value().restored_version, "1.0");
    EXPECT_EQ(back.value().reverted_from, "2.0");
    EXPECT_EQ(back.value().removed_files, 1u);  // config/new.toml
    // y.toml is back at Y1 as well, although the player edited it after the update.
    EXPECT_EQ(tree(s.dir), v1_tree);
    EXPECT_EQ(read_file(s.dir / "Orvi/instance.json"), v1_config);
    EXPECT_EQ(read_file(s.dir / "Orvi/pack-origin.json"), v1_origin);
    // Content is stored under its digest, so the edit that was rolled back can still be found by
    // hashing its text.
    EXPECT_TRUE(launcher_core::content::store::has_object(launcher_core::content::store::store_for_game_dir(s.root),
                                                          sha("Y2-edited")));
    EXPECT_FALSE(up::read_pack_rollback_summary(s.dir));
    // The record is used up by the first rollback, so a second one has nothing to go back to and
    // is refused.
    auto again = up::rollback_pack_update(s.root, config.value().value(), s.clock);
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error().text, "这个实例没有可回滚的整合包更新记录");
  }
}

TEST(PackUpdateApply, AFileChangedAfterThePreviewIsKept) {
  Scenario s;
  // The plan has to be made before the two writes below; with the order reversed they would simply
  // be ordinary player edits in the preview.
  auto plan = s.plan();
  write_file(s.dir / "mods/b.jar", "B-mine");    // was to be replaced
  write_file(s.dir / "mods/c.jar", "C-mine");    // was to be removed
  auto done = s.apply(plan, false);
  ASSERT_TRUE(done) << done.error().to_string();
  EXPECT_EQ(read_file(s.dir / "mods/b.jar"), "B-mine");
  EXPECT_EQ(read_file(s.dir / "mods/c.jar"), "C-mine");
  // Only y.toml is left to update, since b.jar no longer has the content the plan saw.
  EXPECT_EQ(done.value().updated, 1u);
  EXPECT_EQ(done.value().removed, 0u);
  // b.jar and c.jar from this test, plus x.toml and the disabled d.jar from the scenario.
  EXPECT_EQ(done.value().kept, 4u);
}

TEST(PackUpdateApply, ACrashAtAnyStepThenAStartLeavesTheWholeOldVersion) {
  for (const std::string step : {"record", "remove", "place", "origin", "patches", "instance"}) {
    for (int nth : {1, 2}) {
      // `place` is the step tried a second time, which leaves one file already in position when
      // the crash comes. The other steps are cut at their first visit.
      if (nth == 2 && step != "place") continue;
      SCOPED_TRACE(step + " #" + std::to_string(nth));
      Scenario s;
      const auto v1_tree = tree(s.dir);
      const auto v1_config = read_file(s.dir / "Orvi/instance.json");
      auto plan = s.plan();
      int seen = 0;
      // The counter moves only on visits to the chosen step, because && stops at a different name.
      // For "place" with nth 2 the first visit makes it 1 and goes on; the second makes it 2 and
      // stops the update.
      auto done = s.apply(plan, false, [&](std::string_view at) { return at == step && ++seen == nth; });
      ASSERT_FALSE(done);
      // Plays the part of the next program start, with nothing but the files on disk to go by.
      up::settle_unfinished_pack_updates(s.root);
      EXPECT_EQ(tree(s.dir), v1_tree);
      EXPECT_EQ(read_file(s.dir / "Orvi/instance.json"), v1_config);
      EXPECT_FALSE(stdfs::exists(up::pack_update_marker_path(s.dir)));
      // The record of the cut-off update has to go too, or the player would be offered a rollback
      // from an update that never took effect.
      EXPECT_FALSE(stdfs::exists(s.dir / "Orvi/pack-rollback.json"));
    }
  }
}

TEST(PackRollbackRecord, RoundTripsAndFeedsTheSummary) {
  orvi_test::TempDir dir;
  up::PackRollbackRecord r;
  r.created_at = 1700000000123;
  r.from_pack_name = "Pack";
  r.from_pack_version = "1.0";
  r.to_pack_version = "2.0";
  r.prev_game_version = "1.20.1";
  r.prev_version_id = "1.20.1";
  r.prev_origin = mp::PackOriginManifest{1, "mrpack", "Pack", "1.0", std::nullopt, std::nullopt, {}};
  r.restored_files = {{"mods/a.jar", sha("A")}};
  ASSERT_TRUE(up::write_pack_rollback(dir.path(), r));
  const std::string bytes = read_file(dir / "Orvi/pack-rollback.json");
  // The integer time is written as a floating-point number, with ".0" at the end.
  EXPECT_TRUE(bytes.find("\"createdAt\": 1700000000123.0,") != std::string::npos) << bytes;
  // A missing loader is written as null here, whereas pack-origin.json leaves its absent ids out
  // altogether.
  EXPECT_TRUE(bytes.find("\"prevLoader\": null,") != std::string::npos);
  EXPECT_TRUE(bytes.find("\"files\": {}") != std::string::npos);
  EXPECT_TRUE(bytes.ends_with("\"addedFiles\": []\n}\n")) << bytes;
  auto back = up::read_pack_rollback(dir.path());
  ASSERT_TRUE(back && back.value());
  EXPECT_EQ(*back.value(), r);
  ASSERT_TRUE(up::write_pack_rollback(dir.path(), *back.value()));
  EXPECT_EQ(read_file(dir / "Orvi/pack-rollback.json"), bytes);
  EXPECT_EQ(up::read_pack_rollback_summary(dir.path()), (up::PackRollbackSummary{"1.0", "2.0", 1700000000123.0}));

  // Cuts the text off at restoredFiles and closes it again with an empty addedFiles. The braces
  // still match, so it is the absent key that makes the read fail.
  write_file(dir / "Orvi/pack-rollback.json", bytes.substr(0, bytes.find("\"restoredFiles\"")) + "\"addedFiles\": []}");
  auto missing = up::read_pack_rollback(dir.path());
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().text,
            "读取回滚记录失败：文件内容不是合法的 JSON：" + (dir / "Orvi/pack-rollback.json").string());
  // The summary answers a damaged record with "nothing there", while the full read reports the
  // fault. A caller that needs to tell the two apart has to use the full read.
  EXPECT_FALSE(up::read_pack_rollback_summary(dir.path()));
  stdfs::remove_all(dir / "Orvi");
  auto none = up::read_pack_rollback(dir.path());
  ASSERT_TRUE(none);
  EXPECT_FALSE(none.value());
}

TEST(PackFileInventory, ClassifiesPathsAndFindsDisabledMods) {
  using C = up::PackFileCategory;
  // Folder and file names match without regard to case, but as whole names: "configs" is not
  // "config", and servers.dat counts only at the top level. A backslash is not taken as a
  // separator, so paths must be in key form before they are classified.
  const std::vector<std::pair<std::string, C>> cases = {
      {"mods/a.jar", C::Mod}, {"Mods/a.jar", C::Mod}, {"resourcepacks/x.zip", C::ResourcePack},
      {"shaderpacks/x.zip", C::Shader}, {"config/a.toml", C::Config}, {"KubeJS/server_scripts/c.js", C::Config},
      {"OPTIONS.TXT", C::Config}, {"servers.dat", C::Config}, {"configs/a.toml", C::Other},
      {"saves/w/servers.dat", C::Other}, {"mods\\a.jar", C::Other}, {"", C::Other}};
  for (const auto& [path, want] : cases) EXPECT_EQ(up::classify_pack_path(path), want) << path;
  EXPECT_TRUE(up::is_reserved_pack_path("SAVES/w"));
  EXPECT_TRUE(up::is_reserved_pack_path("orvi/x"));
  // Only the first folder decides, so a "saves" deeper down is not reserved.
  EXPECT_FALSE(up::is_reserved_pack_path("config/saves/a"));

  orvi_test::TempDir dir;
  write_file(dir / "mods/x.jar.disabled", "X");
  write_file(dir / "resourcepacks/a.zip.disabled", "A");
  write_file(dir / "mods/other.jar.disabled", "O");
  // A folder with a mod's name, to show that the scan does not list it as a player file.
  stdfs::create_directories(dir / "mods/folder.jar");
  // The second argument pairs each key with its path below the game folder; the third holds the
  // keys that belong to the pack and so are not the player's.
  auto inv = up::scan_current_pack_files(dir.path(), {{"mods/x.jar", "mods/x.jar"}, {"resourcepacks/a.zip", "resourcepacks/a.zip"}},
                                         {"mods/x.jar", "resourcepacks/a.zip"});
  ASSERT_TRUE(inv);
  ASSERT_TRUE(inv.value().current.contains("mods/x.jar"));
  EXPECT_EQ(inv.value().current.at("mods/x.jar").path, "mods/x.jar.disabled");
  EXPECT_TRUE(inv.value().current.at("mods/x.jar").disabled);
  // A disabled twin is accepted for mods but not for resource packs, so this one counts as absent.
  EXPECT_FALSE(inv.value().current.contains("resourcepacks/a.zip"));
  EXPECT_EQ(inv.value().player_files, std::vector<std::string>{"mods/other.jar.disabled"});
  EXPECT_TRUE(up::is_version_downgrade("1.20.1", "1.19.4"));
  EXPECT_FALSE(up::is_version_downgrade("1.20", "1.20.1"));
  EXPECT_TRUE(up::is_version_downgrade("1.20.1", "1.20"));
  // A snapshot name does not fit the dotted numbering, and the answer is then no downgrade.
  EXPECT_FALSE(up::is_version_downgrade("24w14a", "1.20.1"));
}

// Many files are hashed at once; the results keep the list's order and the first failure in it.
TEST(PackFileInventory, ManyFilesHashInListOrderAndTheFirstFailureWins) {
  auto sha1_hex = [](const std::string& bytes) {
    launcher_core::fs::Sha1 h;
    h.update(bytes);
    return h.finish_hex();
  };
  orvi_test::TempDir dir;
  std::vector<orvi_test::PackEntry> entries;
  std::vector<mp::OverrideEntry> overrides;
  std::vector<std::pair<std::string, std::string>> planned;
  std::unordered_set<std::string> known;
  for (int i = 0; i < 60; ++i) {
    const std::string rel = "config/c" + std::to_string(i) + ".toml", body = "value=" + std::to_string(i);
    entries.push_back({"overrides/" + rel, body});
    overrides.push_back({"overrides/" + rel, rel});
    // The file on disk gets an extra "!", so its digest differs from the archive's and a mix-up
    // between the two sources would show.
    write_file(dir / rel, body + "!");
    planned.emplace_back(rel, rel);
    known.insert(rel);
  }
  orvi_test::write_pack(dir / "p.mrpack", entries);
  auto hashed = up::hash_pack_archive_entries(dir / "p.mrpack", overrides);
  ASSERT_TRUE(hashed);
  // A fatal check, because the loop below indexes the list up to 59.
  ASSERT_EQ(hashed.value().size(), 60u);
  auto inv = up::scan_current_pack_files(dir.path(), planned, known);
  ASSERT_TRUE(inv);
  ASSERT_EQ(inv.value().current.size(), 60u);
  for (int i = 0; i < 60; ++i) {
    const std::string rel = "config/c" + std::to_string(i) + ".toml", body = "value=" + std::to_string(i);
    // Entry i must still belong to file i, whichever hash was finished first.
    EXPECT_EQ(hashed.value()[i].key, rel);
    EXPECT_EQ(hashed.value()[i].sha1, sha1_hex(body));
    EXPECT_EQ(inv.value().current.at(rel).sha1, sha1_hex(body + "!"));
  }

  // Two entries are broken, and the error has to name number 41, the earlier in the list, even if
  // number 50 fails first in time. Otherwise the message could change from run to run.
  auto missing = overrides;
  missing[41].entry_name = "overrides/none-41";
  missing[50].entry_name = "overrides/none-50";
  auto refused = up::hash_pack_archive_entries(dir / "p.mrpack", missing);
  ASSERT_FALSE(refused);
  EXPECT_NE(refused.error().text.find("overrides/none-41"), std::string::npos) << refused.error().text;

  // A path that does not join, late in the list, still refuses the whole scan.
  auto bad = planned;
  bad[45].second = "../outside.toml";
  EXPECT_FALSE(up::scan_current_pack_files(dir.path(), bad, known));
}

TEST(PackUpdateRollback, ACrashAtAnyStepIsFinishedAtTheNextStart) {
  for (const std::string step : {"marker", "away", "back", "origin", "patches", "instance", "record", "undone"}) {
    for (int nth : {1, 2}) {
      // `back` is the step tried twice, so that one cut falls after a file has already been
      // brought back.
      if (nth == 2 && step != "back") continue;
      SCOPED_TRACE(step + " #" + std::to_string(nth));
      Scenario s;
      const auto v1_tree = tree(s.dir);
      const auto v1_config = read_file(s.dir / "Orvi/instance.json");
      auto plan = s.plan();
      ASSERT_TRUE(s.apply(plan, false));
      // The rollback has to start from the config the update wrote; s.inst still describes v1.
      auto config = launcher_core::instance::load_instance_config(s.root, "Pack");
      ASSERT_TRUE(config && config.value());
      int seen = 0;
      auto back = up::rollback_pack_update(s.root, *config.value(), s.clock,
                                           [&](std::string_view at) { return at == step && ++seen == nth; });
      ASSERT_FALSE(back);
      // A copy out of the store cut short beside a file the rollback brings back.
      if (step == "marker" || step == "away" || step == "back")
        write_file(s.dir / "mods/b.part-0123456789abcdef0123456789abcdef", "half");
      // Unlike an interrupted update, which is undone, an interrupted rollback is carried through
      // to its end. Both roads lead to the v1 tree.
      up::settle_unfinished_pack_updates(s.root);
      // The start's content recovery then settles what is still noted.
      launcher_core::content::FileHashes hashes;
      launcher_core::content::settle_pending_timeline_node({s.dir, s.root / ".qorn-store", s.dir}, hashes);
      // This also shows that the planted .part file is gone, since tree() would list it.
      EXPECT_EQ(tree(s.dir), v1_tree);
      EXPECT_EQ(read_file(s.dir / "Orvi/instance.json"), v1_config);
      EXPECT_FALSE(stdfs::exists(up::pack_update_marker_path(s.dir)));
      EXPECT_FALSE(up::read_pack_rollback_summary(s.dir));
      // The rollback's node is on the timeline, as if it had not been cut short.
      const auto nodes = launcher_core::content::timeline::read_timeline(s.dir);
      // Fatal, because back() on an empty list is undefined.
      ASSERT_FALSE(nodes.empty());
      EXPECT_TRUE(nodes.back().summary.starts_with("回滚整合包至 ")) << nodes.back().summary;
      EXPECT_FALSE(stdfs::exists(launcher_core::content::timeline_pending_path(s.dir)));
    }
  }
}

// Cut off after the note but before anything moved: no node, nothing changed, the note goes.
TEST(PackUpdateRollback, ACrashBeforeTheMarkerRecordsNoNode) {
  Scenario s;
  auto plan = s.plan();
  ASSERT_TRUE(s.apply(plan, false));
  // Nothing has moved at this point, so the state to keep is the updated one, not v1.
  const auto v2_tree = tree(s.dir);
  const auto nodes_before = launcher_core::content::timeline::read_timeline(s.dir).size();
  auto config = launcher_core::instance::load_instance_config(s.root, "Pack");
  ASSERT_TRUE(config && config.value());
  // The note is made before the marker, so this cut leaves a pending timeline entry with no
  // rollback behind it.
  ASSERT_FALSE(up::rollback_pack_update(s.root, *config.value(), s.clock, [](std::string_view at) { return at == "note"; }));
  up::settle_unfinished_pack_updates(s.root);
  launcher_core::content::FileHashes hashes;
  launcher_core::content::settle_pending_timeline_node({s.dir, s.root / ".qorn-store", s.dir}, hashes);
  EXPECT_EQ(tree(s.dir), v2_tree);
  // The count taken after the update must not grow: turning the note into a node would record a
  // rollback that did not happen.
  EXPECT_EQ(launcher_core::content::timeline::read_timeline(s.dir).size(), nodes_before);
  EXPECT_FALSE(stdfs::exists(launcher_core::content::timeline_pending_path(s.dir)));
}

TEST(PackUpdateRollback, ARecordNamingTheLaunchersFolderOrTheWorldsIsRefusedBeforeAnythingMoves) {
  // A world file, a file of the launcher, a path that passes through the launcher's folder into
  // the worlds, and a world path with backslashes and a capital letter.
  for (const std::string planted : {"saves/w/level.dat", "Orvi/instance.json", "orvi/../saves/w/level.dat", "Saves\\w\\level.dat"}) {
    SCOPED_TRACE(planted);
    Scenario s;
    auto plan = s.plan();
    ASSERT_TRUE(s.apply(plan, false));
    const auto before = tree(s.dir);
    // Starts from the real record of this update, so the planted entry is the one thing wrong with
    // it.
    auto record = up::read_pack_rollback(s.dir);
    ASSERT_TRUE(record && record.value());
    auto planted_record = *record.value();
    // The digest is that of the world file as it is on disk. A rollback that deletes added files
    // whose content still matches would therefore delete it, and the refusal cannot come from a
    // changed digest.
    planted_record.added_files.insert(planted_record.added_files.begin(), {planted, sha("my world")});
    ASSERT_TRUE(up::write_pack_rollback(s.dir, planted_record));
    auto config = launcher_core::instance::load_instance_config(s.root, "Pack");
    ASSERT_TRUE(config && config.value());
    auto back = up::rollback_pack_update(s.root, *config.value(), s.clock);
    ASSERT_FALSE(back);
    EXPECT_EQ(tree(s.dir), before);
    EXPECT_EQ(read_file(s.dir / "saves/w/level.dat"), "my world");
    // No marker means the refusal came before the rollback began, so the next start has nothing to
    // finish.
    EXPECT_FALSE(stdfs::exists(up::pack_update_marker_path(s.dir)));
  }
}
