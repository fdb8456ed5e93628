// The version switch's pure parts and its file work on a small instance: the classification of
// the pre-check, release numbers, the options' wire form, the request and plan maps, the mod
// actions, the copy's name, the job summary and the record switch (a failed write keeps patches).
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "core/content/history.h"
#include "core/instance/config.h"
#include "core/upgrade/preview.h"
#include "core/upgrade/requests.h"
#include "core/upgrade/switch.h"
#include "support/temp_dir.h"

namespace stdfs = std::filesystem;
using namespace launcher_core;
using launcher_core::upgrade::ModUpgradeAction;
using launcher_core::upgrade::ModUpgradeStatus;
using launcher_core::upgrade::UpgradeOptions;

namespace {

content::ContentItem mod(std::string name, bool enabled = true, bool locked = false, bool known = true,
                         std::optional<content::IdentitySource> source = std::nullopt) {
  content::ContentItem m;
  m.file_name = std::move(name);
  m.title = m.file_name;
  m.enabled = enabled;
  m.locked = locked;
  if (known) m.project_id = "P" + m.file_name;
  m.source = source;
  m.page_url = "https://own/" + m.file_name;
  return m;
}

// The version is fixed at 2.0. Without a page argument page_url stays empty, which is what makes
// the plan fall back to the mod's own page.
content::UpdateInfo update(std::string name, content::Delivery delivery = content::Delivery::Direct,
                           std::optional<std::string> page = std::nullopt) {
  content::UpdateInfo u;
  u.file_name = std::move(name);
  u.version_number = "2.0";
  u.delivery = delivery;
  u.page_url = std::move(page);
  return u;
}

// A baseline in which both the game version and the loader version differ while the loader kind
// stays Fabric. The same_game_version and same_loader_kind flags are left alone here, so a test
// that needs them sets them itself.
upgrade::PreviewFacts facts_with_loader() {
  upgrade::PreviewFacts f;
  f.instance.id = "pack";
  f.instance.config.name = "Pack";
  f.instance.config.game_version = "1.20.1";
  f.instance.config.loader = instance::LoaderRef{instance::LoaderKind::Fabric, "0.15.0"};
  f.target_game_version = "1.21.1";
  f.target_loader = instance::LoaderRef{instance::LoaderKind::Fabric, "0.16.0"};
  return f;
}

}  // namespace

TEST(UpgradePreview, ClassifiesEachModAndSortsByStatus) {
  upgrade::PreviewFacts f = facts_with_loader();
  // One mod for each route through the classification. local.jar and plain.jar both lack a project
  // id and differ just in their identity source: without one the mod ends up Unknown, with File it
  // ends up Incompatible.
  f.mods = {mod("compatible.jar"), mod("Upgrade-Me.jar"), mod("manual.jar"), mod("gone.jar"), mod("locked.jar", true, true),
            mod("local.jar", true, false, false), mod("plain.jar", true, false, false, content::IdentitySource::File),
            mod("off.jar", false)};
  f.updates.emplace("Upgrade-Me.jar", update("Upgrade-Me.jar", content::Delivery::Direct, "https://target/page"));
  f.updates.emplace("manual.jar", update("manual.jar", content::Delivery::Manual));
  // off.jar and locked.jar have an update on offer as well, to show that being disabled or locked
  // outranks it: neither may become Upgradable or get a target.
  f.updates.emplace("off.jar", update("off.jar"));
  f.updates.emplace("locked.jar", update("locked.jar"));
  f.compatible_files = {"compatible.jar"};
  const upgrade::UpgradePlan plan = upgrade::plan_upgrade_preview(f);
  std::vector<std::pair<std::string, ModUpgradeStatus>> got;
  for (const auto& m : plan.preview.mods) got.emplace_back(m.file_name, m.status);
  // The status order puts what needs attention first, and Compatible and Disabled last. Within a
  // status, Upgrade-Me.jar before manual.jar fits input order and byte order (U sorts before m),
  // but a sort that ignores case would swap them.
  const std::vector<std::pair<std::string, ModUpgradeStatus>> want = {
      {"gone.jar", ModUpgradeStatus::Incompatible},   {"plain.jar", ModUpgradeStatus::Incompatible},
      {"Upgrade-Me.jar", ModUpgradeStatus::Upgradable}, {"manual.jar", ModUpgradeStatus::Upgradable},
      {"locked.jar", ModUpgradeStatus::Locked},       {"local.jar", ModUpgradeStatus::Unknown},
      {"compatible.jar", ModUpgradeStatus::Compatible}, {"off.jar", ModUpgradeStatus::Disabled}};
  EXPECT_EQ(got, want);
  // The counts stand in the order compatible, upgradable, incompatible, locked, unknown, disabled,
  // the same as in the wire form below. They add up to the eight mods.
  EXPECT_EQ(plan.preview.counts, (upgrade::UpgradeCounts{1, 2, 2, 1, 1, 1}));
  EXPECT_EQ(plan.preview.manual_count, 1u);
  ASSERT_EQ(plan.targets.size(), 2u);  // exactly the upgradable ones, by exact name
  EXPECT_TRUE(plan.targets.contains("Upgrade-Me.jar"));
  // The rows at 2 and 3 are the two upgradable mods. The first shows the page its update named;
  // the update of manual.jar named none, so the mod's own page is used.
  EXPECT_EQ(plan.preview.mods[2].page_url, "https://target/page");
  EXPECT_EQ(plan.preview.mods[3].page_url, "https://own/manual.jar");
  EXPECT_EQ(plan.preview.mods[2].target_version, "2.0");
  EXPECT_EQ(plan.preview.mods[0].delivery, std::nullopt);

  // A failed look-up leaves the mods it did not name unknown.
  f.lookup_failed = true;
  // local.jar was unknown already; gone.jar and plain.jar join it, since a failed look-up is no
  // proof that nothing fits: 1 + 2 = 3. Mods with an update or in compatible_files keep their
  // status.
  EXPECT_EQ(upgrade::plan_upgrade_preview(f).preview.counts.unknown, 3u);

  // A vanilla target: every enabled mod incompatible, locked ones too.
  f.target_loader.reset();
  f.updates.clear();
  f.lookup_failed = false;
  const auto vanilla = upgrade::plan_upgrade_preview(f).preview;
  // Eight mods less the disabled one make seven. compatible.jar is still listed in
  // compatible_files, so the missing loader has to win over that list.
  EXPECT_EQ(vanilla.counts, (upgrade::UpgradeCounts{0, 0, 7, 0, 0, 1}));
  EXPECT_EQ(vanilla.target_loader, std::nullopt);

  // Only the loader version changes: compatible or locked.
  f.target_game_version = "1.20.1";
  f.target_loader = instance::LoaderRef{instance::LoaderKind::Fabric, "0.16.0"};
  f.same_game_version = f.same_loader_kind = true;
  // With game version and loader kind unchanged no look-up result is needed: even gone.jar,
  // local.jar and plain.jar count as compatible. Eight mods less one locked and one disabled leave
  // six.
  EXPECT_EQ(upgrade::plan_upgrade_preview(f).preview.counts, (upgrade::UpgradeCounts{6, 0, 0, 1, 0, 1}));
}

TEST(UpgradePreview, ReleaseNumbersAndRiskFlags) {
  struct Case {
    const char* from;
    const char* to;
    bool downgrade;
  };
  for (const Case& c : {Case{"1.20.1", "1.19.4", true}, Case{"1.20", "1.20.0", false}, Case{"1.20.1", "1.21", false},
                        Case{"24w14a", "1.19", false}, Case{"1.20.1", "1.20-pre1", false},
                        Case{" 1.20.1 ", "1.19", true}, Case{"1.2.3.4", "1.0", false}, Case{"+1.20", "1.19", true}}) {
    upgrade::PreviewFacts f = facts_with_loader();
    f.instance.config.game_version = c.from;
    f.target_game_version = c.to;
    EXPECT_EQ(upgrade::plan_upgrade_preview(f).preview.is_downgrade, c.downgrade) << c.from << " -> " << c.to;
  }
  upgrade::PreviewFacts f = facts_with_loader();
  f.instance.config.overrides.java_id = "abcdefabcdef";
  f.instance.config.source = instance::PackSource{"mrpack", "Big Pack", "1", {}, {}, {}};
  f.patch_names = {"LWJGL"};
  auto p = upgrade::plan_upgrade_preview(f).preview;
  EXPECT_TRUE(p.has_custom_java);
  EXPECT_TRUE(p.has_patches);
  EXPECT_EQ(p.managed_pack_name, "Big Pack");
  EXPECT_FALSE(p.is_linked);
  // The version strings still differ (1.20.1 and 1.21.1), so this shows that the plan takes the
  // flag as given. The Java override is reported just when the game version changes.
  f.same_game_version = true;
  EXPECT_FALSE(upgrade::plan_upgrade_preview(f).preview.has_custom_java);
}

TEST(UpgradePreview, WireFormOfPreviewAndOptions) {
  upgrade::PreviewFacts f = facts_with_loader();
  // Clearing both loaders covers their null form. The text is compared whole, so key names, key
  // order and the writing of empty values as null or [] are all part of the contract.
  f.instance.config.loader.reset();
  f.target_loader.reset();
  const std::string wire = json::to_json(upgrade::plan_upgrade_preview(f).preview);
  EXPECT_EQ(wire,
            R"({"instanceId":"pack","instanceName":"Pack","currentGameVersion":"1.20.1","currentLoader":null,)"
            R"("targetGameVersion":"1.21.1","targetLoader":null,"sameGameVersion":false,"sameLoaderKind":false,)"
            R"("lookupFailed":false,"manualCount":0,"hasPatches":false,"patchNames":[],"isDowngrade":false,)"
            R"("hasCustomJava":false,"managedPackName":null,"isLinked":false,"hasWorlds":false,)"
            R"("counts":{"compatible":0,"upgradable":0,"incompatible":0,"locked":0,"unknown":0,"disabled":0},"mods":[]})");

  // installDependencies and modActions are absent here and must fall back to true and an empty
  // map, so a sender that leaves them out is still understood.
  auto minimal = json::from_json<UpgradeOptions>(
      R"({"mode":"clone","cloneName":null,"includeWorlds":true,"updateMods":true,"disableIncompatible":false})");
  ASSERT_TRUE(minimal) << minimal.error().to_string();
  EXPECT_TRUE(minimal->install_dependencies);
  EXPECT_TRUE(minimal->mod_actions.empty());
  EXPECT_EQ(minimal->clone_name, std::nullopt);
  // An empty cloneName stays an empty string and does not turn into the nullopt that null gives;
  // treating blank names as absent is left to upgrade_copy_name.
  auto empty_name = json::from_json<UpgradeOptions>(
      R"({"mode":"inPlace","cloneName":"","includeWorlds":false,"updateMods":true,"disableIncompatible":true,)"
      R"("modActions":{"A.jar":"keep"}})");
  ASSERT_TRUE(empty_name);
  EXPECT_EQ(empty_name->clone_name, std::string());
  EXPECT_EQ(empty_name->mod_actions.at("A.jar"), ModUpgradeAction::Keep);
  // The three refusals are a mode in the wrong letter case, a missing includeWorlds and an unknown
  // action word. None of them may fall back to a default.
  for (const char* bad : {R"({"mode":"InPlace","includeWorlds":true,"updateMods":true,"disableIncompatible":true})",
                          R"({"mode":"clone","updateMods":true,"disableIncompatible":true})",
                          R"({"mode":"clone","includeWorlds":true,"updateMods":true,"disableIncompatible":true,"modActions":{"a":"drop"}})"}) {
    EXPECT_FALSE(json::from_json<UpgradeOptions>(bad)) << bad;
  }
}

TEST(UpgradeRequests, RequestIdsAndTokens) {
  upgrade::PreviewRequests requests;
  jobs::CancelToken blank_token;
  // A blank id is not registered, which serial 0 signals. Otherwise callers that send blank ids
  // would share one entry and could cancel each other.
  EXPECT_EQ(requests.add(std::string("   "), blank_token).serial, 0u);
  requests.cancel("   ");
  EXPECT_FALSE(blank_token.is_cancelled());

  jobs::CancelToken first, second;
  // Ids are compared exactly, blanks included: below, cancelling "r1" does not reach the entry "
  // r1 ", although an id made of blanks alone is refused.
  auto a = requests.add(std::string(" r1 "), first);
  auto b = requests.add(std::string(" r1 "), second);  // replaces, does not cancel
  EXPECT_FALSE(first.is_cancelled());
  // Both handles carry the same id, so removal has to go by serial as well. Going by id alone, the
  // end of the first request would drop the entry of the second, and the later cancel would find
  // nothing.
  requests.remove(a);  // the older pre-check ends: the newer one stays cancellable
  requests.cancel("r1");
  EXPECT_FALSE(second.is_cancelled());
  requests.cancel(" r1 ");
  EXPECT_TRUE(second.is_cancelled());
  EXPECT_FALSE(first.is_cancelled());
  requests.remove(b);
  EXPECT_EQ(requests.size(), 0u);

  upgrade::UpgradePlans plans;
  std::vector<std::string> tokens;
  // Sixteen plans fit. The seventeenth insert empties the store before it adds its own, so the
  // size falls from 16 to 1 and the earlier tokens stop working.
  for (int i = 0; i < 16; ++i) tokens.push_back(plans.insert({}));
  EXPECT_EQ(tokens[0].size(), 32u);
  EXPECT_EQ(plans.size(), 16u);
  const std::string newest = plans.insert({});
  EXPECT_EQ(plans.size(), 1u);
  for (const auto& t : tokens) EXPECT_FALSE(plans.take(t));
  // Taking a plan removes it, so a token works once and the same plan cannot be started twice.
  EXPECT_TRUE(plans.take(newest));
  EXPECT_FALSE(plans.take(newest));
  // Discarding a token that was not handed out has to pass quietly.
  plans.discard("never");
}

TEST(UpgradeSwitch, ModActionsNamesAndSummaries) {
  upgrade::UpgradePlan plan;
  auto item = [](std::string name, ModUpgradeStatus s) {
    upgrade::ModUpgradeItem i;
    i.file_name = std::move(name);
    i.status = s;
    return i;
  };
  plan.preview.mods = {item("inc.jar", ModUpgradeStatus::Incompatible), item("up.jar", ModUpgradeStatus::Upgradable),
                       item("Up2.jar", ModUpgradeStatus::Upgradable), item("ok.jar", ModUpgradeStatus::Compatible),
                       item("off.jar", ModUpgradeStatus::Disabled)};
  plan.targets.emplace("up.jar", update("up.jar"));
  plan.targets.emplace("Up2.jar", update("Up2.jar"));
  // There are no entries per mod here, so the two general switches decide: both upgradable mods
  // are upgraded and the incompatible one is disabled, while ok.jar and off.jar are left alone.
  UpgradeOptions defaults;
  defaults.update_mods = true;
  defaults.disable_incompatible = true;
  auto chosen = upgrade::choose_mod_actions(plan, defaults);
  ASSERT_EQ(chosen.upgrades.size(), 2u);
  EXPECT_EQ(chosen.disables, std::vector<std::string>{"inc.jar"});

  // Entries per mod decide here. Upgrade for off.jar has no effect, as that mod is Disabled and
  // has no target, and Keep for inc.jar holds it back from being disabled.
  UpgradeOptions manual;
  manual.mod_actions = {{"Up2.jar", ModUpgradeAction::Upgrade}, {"ok.jar", ModUpgradeAction::Upgrade},
                        {"off.jar", ModUpgradeAction::Upgrade}, {"ok.jar", ModUpgradeAction::Disable}};
  // The list above names ok.jar twice and a map keeps one entry per key, so this assignment
  // settles the action as Disable whichever of the two was kept.
  manual.mod_actions["ok.jar"] = ModUpgradeAction::Disable;
  manual.mod_actions["inc.jar"] = ModUpgradeAction::Keep;
  chosen = upgrade::choose_mod_actions(plan, manual);
  ASSERT_EQ(chosen.upgrades.size(), 1u);  // the exact name; up.jar has no entry and updateMods is off
  EXPECT_EQ(chosen.upgrades[0].file_name, "Up2.jar");
  EXPECT_EQ(chosen.disables, std::vector<std::string>{"ok.jar"});

  upgrade::UpgradePreview p;
  p.instance_name = "Pack";
  p.target_game_version = "1.21.1";
  p.target_loader = instance::LoaderRef{instance::LoaderKind::NeoForge, "21.1.77"};
  EXPECT_EQ(upgrade::upgrade_copy_name(p, std::nullopt), "Pack (1.21.1 NeoForge)");
  // U+3000 is the ideographic space, so trimming has to know more than ASCII blanks; a name of
  // such characters counts as none and the generated name is used.
  EXPECT_EQ(upgrade::upgrade_copy_name(p, std::string("\u3000 ")), "Pack (1.21.1 NeoForge)");
  EXPECT_EQ(upgrade::upgrade_copy_name(p, std::string(" New ")), "New");
  // Unlike the copy's name, which gives just the loader's kind, this label also carries the loader
  // version.
  EXPECT_EQ(upgrade::upgrade_target_label("1.20.1", instance::LoaderRef{instance::LoaderKind::Quilt, "0.26.0"}),
            "1.20.1 · Quilt 0.26.0");
  // The label starts with its own separator, so it can be appended directly to a game version.
  EXPECT_EQ(upgrade::loader_display_label(instance::LoaderRef{instance::LoaderKind::LegacyFabric, "1"}),
            " · Legacy Fabric 1");
  p.target_loader.reset();
  EXPECT_EQ(upgrade::upgrade_copy_name(p, std::nullopt), "Pack (1.21.1)");
  const auto outcome = [](uint32_t upgraded, uint32_t deps, uint32_t disabled, uint32_t manual) {
    return upgrade::UpgradeOutcome{.instance_id = "x",
                                   .upgraded_mods = upgraded,
                                   .installed_deps = deps,
                                   .disabled_mods = disabled,
                                   .manual_files = manual,
                                   .left_out = {},
                                   .links_left_out = {}};
  };
  // Parts with a zero count are dropped: of 3, 0, 1, 0 two parts remain, joined by one separator.
  // With all counts at zero the words are empty.
  EXPECT_EQ(upgrade::upgrade_summary(outcome(3, 0, 1, 0)).words, "升级 3 个模组 · 停用 1 个不兼容模组");
  EXPECT_EQ(upgrade::upgrade_summary(outcome(0, 0, 0, 0)).words, "");
  const auto summary = upgrade::upgrade_summary(outcome(0, 2, 0, 1));
  EXPECT_EQ(summary.words, "补装 2 个前置 · 1 个需手动补件");
  // The translatable text names the join by its number of parts. For each part it carries the key,
  // the finished words as a fallback and the count as a string, under a name of its own (deps,
  // manual) so the two counts cannot collide.
  EXPECT_EQ(summary.text, launcher_core::local_text("jobText.join.2", {{"aKey", "jobText.part.installedDeps"},
                                                                       {"a", "补装 2 个前置"},
                                                                       {"deps", "2"},
                                                                       {"bKey", "jobText.part.manualFiles"},
                                                                       {"b", "1 个需手动补件"},
                                                                       {"manual", "1"}}));
  EXPECT_EQ(upgrade::UpgradeError::of(upgrade::UpgradeError::Kind::Cancelled).to_string(), "已取消");
}

TEST(UpgradeSwitch, RecordIsWrittenBeforePatchesGo) {
  orvi_test::TempDir tmp;
  const stdfs::path root = tmp.path();
  const stdfs::path folder = root / "instances/pack";
  instance::InstanceConfig config;
  // 70 letters inside blanks: trimming leaves 70 and the cut leaves 64. Both steps show in the
  // name read back at the end.
  config.name = "  " + std::string(70, 'n') + " ";
  config.game_version = "1.20.1";
  config.loader = instance::LoaderRef{instance::LoaderKind::NeoForge, "47.1.106"};
  config.source = instance::PackSource{"mrpack", "Pack", "1", {}, {}, {}};
  config.recommended_memory_mb = 4096;
  ASSERT_TRUE(instance::write_instance_config(folder / "Orvi/instance.json", config));
  orvi_test::write_file(folder / "Orvi/patches.json", R"({"format":1,"patches":[]})");

  upgrade::UpgradePreview p;
  p.target_game_version = "1.21.1";
  p.target_loader = instance::LoaderRef{instance::LoaderKind::NeoForge, "21.1.77"};
  upgrade::RecordSwitch change{"neoforge-21.1.77", upgrade::UpgradeMode::InPlace, std::string("   ")};
  // Takes the place of the config writer and fails each time, so the test sees what the switch has
  // done by the moment the record cannot be written.
  auto refuse = [](const stdfs::path&, const instance::InstanceConfig&) -> Status<fs::atomic::JsonWriteError> {
    return err(fs::atomic::JsonWriteError{fs::atomic::JsonWriteError::Kind::Io, {}, {}, {}});
  };
  auto failed = upgrade::switch_instance_record(root, "pack", folder, p, change, refuse);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().kind, upgrade::UpgradeError::Kind::Instance);
  // If the patches went first, a failed write would leave the old version's record without the
  // patches that belong to it. The same folder then serves the successful run below, which needs
  // it unchanged.
  EXPECT_TRUE(stdfs::exists(folder / "Orvi/patches.json"));

  auto done = upgrade::switch_instance_record(root, "pack", folder, p, change);
  ASSERT_TRUE(done) << done.error().to_string();
  EXPECT_FALSE(stdfs::exists(folder / "Orvi/patches.json"));
  auto back = instance::read_instance_config(folder / "Orvi/instance.json");
  // Two checks: the read succeeded, and it found a config.
  ASSERT_TRUE(back && *back);
  EXPECT_EQ((*back)->name, std::string(64, 'n'));  // blank new name ignored, then trimmed and cut
  EXPECT_EQ((*back)->game_version, "1.21.1");
  EXPECT_EQ((*back)->version_id, "neoforge-21.1.77");
  // The game version changed, so the instance no longer matches the pack it came from and its
  // origin is dropped.
  EXPECT_EQ((*back)->source, std::nullopt);
  EXPECT_EQ((*back)->recommended_memory_mb, 4096u);  // other fields survive
  EXPECT_EQ(upgrade::switch_history_summary(**back), "切换版本至 1.21.1 · NeoForge 21.1.77");

  // Only the loader version changes: patches and the pack origin stay.
  orvi_test::write_file(folder / "Orvi/patches.json", "{}");
  p.same_game_version = p.same_loader_kind = true;
  change.new_name = std::string(" Renamed ");
  auto kept = upgrade::switch_instance_record(root, "pack", folder, p, change);
  ASSERT_TRUE(kept);
  EXPECT_TRUE(stdfs::exists(folder / "Orvi/patches.json"));
  EXPECT_EQ(kept->name, "Renamed");
  // No folder was made for this id. A missing instance is reported as NotFound, apart from the
  // Instance kind that a failed write gives.
  EXPECT_EQ(upgrade::switch_instance_record(root, "gone", root / "instances/gone", p, change).error().kind,
            upgrade::UpgradeError::Kind::NotFound);
}

TEST(UpgradeSwitch, AQuitWhileTheOldModsAreReadAgainEndsItWithNothingChanged) {
  orvi_test::TempDir tmp;
  const content::ContentPaths paths{tmp.path() / "inst", tmp.path() / "store"};
  const stdfs::path staging = paths.store / ".staging" / "0123456789abcdef0123456789abcdef";
  orvi_test::write_file(paths.root / "mods/big.jar", "PK");
  // At 1 GiB, reading the file takes many steps, which leaves room for the quit check to be asked
  // between them.
  stdfs::resize_file(paths.root / "mods/big.jar", uintmax_t{1} << 30);  // sparse: read, never written
  orvi_test::write_file(staging / "big-2.jar", "big new");
  upgrade::PreparedUpdate update;
  update.old_file_name = "big.jar";
  update.install.file_name = "big-2.jar";
  update.install.sha1 = "0000000000000000000000000000000000000000";
  update.install.urls = std::vector<std::string>{"https://cdn.example/big-2.jar"};
  update.staged = staging / "big-2.jar";
  int asked = 0;
  constexpr int kQuitAt = 3;
  // Answers false twice and true from the third call on, so a quit stays in force however often it
  // is asked again.
  const std::function<bool()> stopping = [&asked] { return ++asked >= kQuitAt; };
  auto applied = upgrade::apply_content_updates(paths, {update}, staging, {}, system_clock(), stopping);
  ASSERT_FALSE(applied);
  // Allows two more questions while the call unwinds, five in all. Reading on to the end, asking
  // as it goes, would push the counter far beyond that.
  EXPECT_LE(asked, kQuitAt + 2);  // the 1 GiB file was not read on after the quit
  // The old jar keeps its full size, the staged one has not reached the mods folder and no history
  // entry exists, so stopping during the read leaves the instance as it was.
  EXPECT_EQ(stdfs::file_size(paths.root / "mods/big.jar"), uintmax_t{1} << 30);
  EXPECT_FALSE(stdfs::exists(paths.root / "mods/big-2.jar"));
  EXPECT_TRUE(content::read_history(paths.root).empty());
}
