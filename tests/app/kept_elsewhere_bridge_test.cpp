// Folders a player keeps elsewhere work like folders kept in the game folder: with each of them in
// turn on a file system of its own (a tmpfs mounted there) and linked to one, and with the whole
// game folder on an overlay of two file systems, the player's main flows run in the real program
// and leave nothing of the launcher's work behind. What the launcher finds mounted or linked
// inside a folder it walks stays another program's; the folders themselves are the player's.
#include <gtest/gtest.h>
#include "orvi_test_paths.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <utime.h>

#include <chrono>
#include <ctime>
#include <iostream>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/java/java.h"
#include "core/saves/world_fixture.h"
#include "fakes/http_server.h"
#include "fakes/modrinth_api.h"
#include "support/bind_mounts.h"
#include "support/desktop_stand_ins.h"
#include "support/drag_drop.h"
#include "support/english_text.h"
#include "support/instance_record.h"
#include "support/java_fakes.h"
#include "support/loader_fakes.h"
#include "support/pack_files.h"
#include "support/running_launcher.h"
#include "support/temp_dir.h"
#include "support/version_fixtures.h"

namespace {

namespace stdfs = std::filesystem;
using nlohmann::json;
using orvi_test::call;
using namespace std::chrono_literals;

// Where the player keeps one folder: `folder` (relative to the game folder; empty for the game
// folder itself) on a tmpfs of its own, a bind mount of a folder of the same disk, linked to a
// tmpfs, or (the game folder) an overlay whose lower layer is a tmpfs and whose upper layer is on
// the disk and holds an instance of the old layout, or (`instances`) a btrfs subvolume of the game
// folder's btrfs (one mount, another device).
enum class Kept { Mounted, Bound, Linked, Overlay, Subvolume };
struct Placement {
  const char* folder;
  Kept kept;
};

std::string name_of(const Placement& p) {
  const std::string folder = *p.folder ? p.folder : "the game folder";
  switch (p.kept) {
    case Kept::Mounted: return folder + " on a tmpfs";
    case Kept::Bound: return folder + " bind-mounted";
    case Kept::Linked: return folder + " linked to a tmpfs";
    case Kept::Subvolume: return folder + " a btrfs subvolume";
    case Kept::Overlay: break;
  }
  return folder + " on an overlay";
}

constexpr timespec kOldTimes[2] = {{1700000000, 7}, {1700000000, 7}};

// Puts the folder where the placement says, before anything of the flows is written there.
::testing::AssertionResult keep_elsewhere(const Placement& p, const stdfs::path& game, const stdfs::path& other,
                                          orvi_test::BindMounts& mounts) {
  const stdfs::path at = game / p.folder;
  switch (p.kept) {
    case Kept::Mounted:
      if (!mounts.tmpfs(at)) return ::testing::AssertionFailure() << "no tmpfs at " << at;
      break;
    case Kept::Bound:
      stdfs::create_directories(other / "bound");
      if (!mounts.mount(other / "bound", at)) return ::testing::AssertionFailure() << "no bind mount at " << at;
      break;
    case Kept::Linked: {
      if (!mounts.tmpfs(other / "disk")) return ::testing::AssertionFailure() << "no tmpfs at " << other / "disk";
      std::error_code ec;
      stdfs::remove(at, ec);  // an empty folder the start made
      stdfs::create_directories(at.parent_path());
      stdfs::create_directory_symlink(other / "disk", at);
      break;
    }
    case Kept::Overlay:
      if (!mounts.tmpfs(other / "lower-disk")) return ::testing::AssertionFailure() << "no tmpfs for the lower layer";
      // What an earlier run left in the lower layer, read through the overlay.
      orvi_test::write_file(other / "lower-disk/l/libraries/org/x/1.0/x-1.0.jar", "jar");
      // An instance of the old layout, in its version's folder: the next start moves it.
      orvi_test::write_instance_record(other / "lower-disk/l/versions/Old", "1.20.1", {}, "Old");
      orvi_test::write_file(other / "lower-disk/l/versions/Old/saves/w/level.dat", "old level");
      ::utimensat(AT_FDCWD, (other / "lower-disk/l/versions/Old/saves/w/level.dat").c_str(), kOldTimes, 0);
      if (!mounts.overlay(other / "lower-disk/l", other / "upper", other / "work", game))
        return ::testing::AssertionFailure() << "no overlay at " << game;
      break;
    case Kept::Subvolume:
      if (!mounts.btrfs(other / "btrfs.img", game) || !orvi_test::btrfs_subvolume(game / p.folder))
        return ::testing::AssertionFailure() << "no btrfs subvolume at " << at;
      break;
  }
  return ::testing::AssertionSuccess();
}

// The launcher's own work under `game` (links followed, as the launcher reaches the folders the
// player keeps elsewhere): staging and work folders, what waits set aside, staged outputs, partial
// downloads.
std::vector<std::string> work_left(const stdfs::path& game) {
  std::vector<std::string> out;
  std::error_code ec;
  for (stdfs::recursive_directory_iterator it(game, stdfs::directory_options::follow_directory_symlink, ec), end;
       !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    const bool own = name.starts_with(".qorn-removing-") || name.starts_with(".qorn-incoming-") ||
                     name.starts_with("copy-") || name.starts_with("import-") || name.starts_with(".libraries.") ||
                     name.ends_with(".part") || (name.starts_with(".") && name.ends_with(".tmp"));
    if (own) out.push_back(it->path().lexically_relative(game).string());
  }
  return out;
}

// What the file at `p` holds; "(missing)" when nothing is there, so one flow that failed does not
// end the run of the others.
std::string text_at(const stdfs::path& p) {
  std::error_code ec;
  return stdfs::is_regular_file(p, ec) ? orvi_test::read_file(p) : "(missing)";
}

// The end of the job a start answered with (its id, or an answer naming it as `jobId`); the
// answer itself when it names none.
json job_of(orvi_test::RunningLauncher& l, const json& started) {
  const json id = started.is_object() && started.contains("jobId") ? started["jobId"] : started;
  if (!id.is_string()) return started;
  return orvi_test::wait_for_job(l, id.get<std::string>(), 120s);
}

// A backup of the world `world` (`home` of the instance `a`, holding "chunks v1"), a change to
// it, and a restore of that backup: the world is as it was backed up.
void back_up_and_restore(orvi_test::RunningLauncher& l, const stdfs::path& world) {
  const json args = {{"instanceId", "a"}, {"folder", "home"}};
  json job = job_of(l, call(l, "backups_create", args));
  EXPECT_EQ(job["state"], "succeeded") << job.dump();
  const json backups = call(l, "backups_list", args);
  if (backups.is_array() && !backups.empty()) {
    orvi_test::write_file(world / "region/r.0.0.mca", "chunks v2");
    json restore = args;
    restore["backupId"] = backups[0]["id"];
    job = job_of(l, call(l, "backups_restore", restore));
    EXPECT_EQ(job["state"], "succeeded") << job.dump();
    EXPECT_EQ(text_at(world / "region/r.0.0.mca"), "chunks v1");
  } else {
    ADD_FAILURE() << "no backup listed: " << backups.dump();
  }
}

// A creation with a loader (its version, profile and libraries installed), a switch of another
// instance into a copy, and a pack file imported: the flows that reach the fakes of the official
// and loader hosts.
void run_installs(orvi_test::RunningLauncher& l, const stdfs::path& game) {
  json job = job_of(l, call(l, "instances_create", {{"name", "Fab"}, {"gameVersion", "1.20.1"},
                                                     {"loader", {{"kind", "fabric"}, {"version", "0.15.0"}}}}));
  EXPECT_EQ(job["state"], "succeeded") << job.dump();
  EXPECT_TRUE(stdfs::exists(game / "instances/Fab/Orvi/instance.json"));
  EXPECT_TRUE(stdfs::exists(game / "versions/fabric-loader-0.15.0-1.20.1/fabric-loader-0.15.0-1.20.1.json"));
  EXPECT_TRUE(stdfs::exists(game / "libraries/net/fabricmc/fabric-loader/0.15.0/fabric-loader-0.15.0.jar"));

  orvi_test::write_instance_record(game / "instances/sw", "1.19.2", {"fabric", "0.15.0"}, "Old");
  const json fabric = {{"kind", "fabric"}, {"version", "0.15.0"}};
  const json choice = call(l, "instances_upgrade_preview",
                           {{"instanceId", "sw"}, {"gameVersion", "1.20.1"}, {"loader", fabric}, {"requestId", "r1"}});
  const json options = {{"mode", "clone"}, {"cloneName", nullptr}, {"includeWorlds", false},
                        {"updateMods", true}, {"disableIncompatible", true}};
  const json started = choice.contains("token")
                           ? call(l, "instances_upgrade_start", {{"token", choice["token"]}, {"options", options}})
                           : choice;
  job = job_of(l, started);
  EXPECT_EQ(job["state"], "succeeded") << job.dump();
  if (started.contains("instanceId") && job["state"] == "succeeded") {
    const auto record = text_at(game / "instances" / started["instanceId"].get<std::string>() / "Orvi/instance.json");
    EXPECT_EQ(json::parse(record, nullptr, false)["gameVersion"], "1.20.1") << record;
  }

  // Another launcher's instance imported.
  const stdfs::path prism = l.home() / "data/PrismLauncher/instances/Theirs";
  orvi_test::write_file(prism / "instance.cfg", "[General]\nname=Their Pack\n");
  orvi_test::write_file(prism / "mmc-pack.json",
                        json({{"components", {{{"uid", "net.minecraft"}, {"version", "1.20.1"}}}}}).dump());
  orvi_test::write_file(prism / ".minecraft/saves/World/level.dat", "their level");
  const json listed = call(l, "foreign_list", json::object());
  job = listed.is_array() && listed.size() == 1 ? job_of(l, call(l, "foreign_import", {{"id", listed[0]["id"]}})) : listed;
  EXPECT_EQ(job["state"], "succeeded") << job.dump();
  EXPECT_EQ(text_at(game / "instances/Their Pack/saves/World/level.dat"), "their level");

  const json picked = call(l, "modpack_pick", json::object());
  job = picked.is_object() ? job_of(l, call(l, "modpack_import", {{"token", picked["token"]}, {"name", nullptr}})) : picked;
  EXPECT_EQ(job["state"], "succeeded") << job.dump();
  EXPECT_EQ(text_at(game / "instances/Net Pack/config/a.toml"), "a=1");
}

// The flows, one after the other, in one running launcher whose game folder is `game`; `dropped`
// is a world folder to drop.
void run_flows(orvi_test::RunningLauncher& l, const stdfs::path& game, bool with_installs, const stdfs::path& dropped,
               size_t moved_in) {
  const stdfs::path a = game / "instances/a";
  orvi_test::write_instance_record(a, "1.20.1", {}, "A");
  const stdfs::path world = orvi_test::worlds::make_world(a, "home", "Home", "chunks v1");
  if (with_installs) run_installs(l, game);

  // A Storage clean: an old partial download of the launcher's own is counted and goes.
  const stdfs::path part = game / "assets/objects/ab/old.part";
  orvi_test::write_file(part, std::string(40, 'p'));
  const time_t old = std::time(nullptr) - 4 * 86400;
  const utimbuf times{old, old};
  ::utime(part.c_str(), &times);
  const json scanned = call(l, "storage_scan", json::object());
  EXPECT_EQ(scanned["cacheFiles"], 1) << scanned.dump();
  EXPECT_EQ(scanned["cacheBytes"], 40) << scanned.dump();
  const json cleaned = call(l, "storage_clean_cache", json::object());
  EXPECT_EQ(cleaned["removedFiles"], 1) << cleaned.dump();
  EXPECT_FALSE(stdfs::exists(part));

  // A copy with its worlds lands in `instances`.
  json job = job_of(l, call(l, "instances_copy", {{"instanceId", "a"}, {"name", "Copy"}, {"includeWorlds", true}}));
  EXPECT_EQ(job["state"], "succeeded") << job.dump();
  // A linked `saves` is a link, and links are not copied.
  EXPECT_EQ(stdfs::exists(game / "instances/Copy/saves/home/level.dat"), !stdfs::is_symlink(a / "saves"));
  EXPECT_TRUE(stdfs::exists(game / "instances/Copy/Orvi/instance.json"));

  back_up_and_restore(l, world);

  // A downloaded Java removed.
  const stdfs::path runtime = game / ".qorn-java/java-runtime-gamma";
  orvi_test::make_java_home(runtime, "17.0.8");
  orvi_test::write_file(runtime / ".qorn-runtime.json", "{}");
  const std::string java_id = launcher_core::java::java_id(runtime);
  const auto [deleted_status, deleted] = l.invoke("java_delete", json{{"id", java_id}}.dump());
  EXPECT_EQ(deleted_status, 200) << deleted;
  EXPECT_FALSE(stdfs::exists(stdfs::symlink_status(runtime)));

  // A shared pack is placed into the instance's `resourcepacks` and taken back once it leaves the
  // library; the player's own pack stays.
  orvi_test::write_file(game / "Orvi/shared/resourcepacks/P.zip", "shared pack");
  orvi_test::write_file(a / "resourcepacks/Own.zip", "mine");
  json applied = call(l, "sync_apply", {{"strategy", "merge"}, {"sourceInstanceId", nullptr}});
  EXPECT_EQ(text_at(a / "resourcepacks/P.zip"), "shared pack") << applied.dump();
  call(l, "sync_shared_packs_remove", {{"kind", "resourcePacks"}, {"name", "P.zip"}});
  applied = call(l, "sync_apply", {{"strategy", "merge"}, {"sourceInstanceId", nullptr}});
  EXPECT_FALSE(stdfs::exists(a / "resourcepacks/P.zip")) << applied.dump();
  EXPECT_EQ(text_at(a / "resourcepacks/Own.zip"), "mine");

  // A world dropped onto the instance lands in its `saves`, beside the one there.
  orvi_test::EventStream es(l);
  EXPECT_EQ(orvi_test::drag(l, "drop", {dropped}), 200);
  const json drop = orvi_test::last_drop(es, 0);
  if (drop.contains("items") && drop["items"].size() == 1) {
    job = job_of(l, call(l, "drops_install", {{"instanceId", "a"},
                                              {"choices", {{{"token", drop["items"][0]["token"]}, {"replace", nullptr}}}},
                                              {"world", nullptr}}));
    EXPECT_EQ(job["state"], "succeeded") << job.dump();
    EXPECT_EQ(text_at(a / "saves/Dropped/level.dat"), "dropped level");
  } else {
    ADD_FAILURE() << "the drop: " << drop.dump();
  }

  // Nothing of the launcher's work stays (what waits set aside goes in the background).
  EXPECT_TRUE(orvi_test::comes_within([&] { return work_left(game).empty(); }, 30s))
      << testing::PrintToString(work_left(game));

  // What a kill leaves in those folders goes at the next start: a Java removal's set-aside
  // runtime, a copy's staging folder in `instances`.
  orvi_test::make_java_home(game / ".qorn-java" / (".qorn-removing-" + std::string(32, 'b') + "-java-runtime-beta"), "17.0.8");
  orvi_test::write_file(game / "instances/.qorn-tmp/copy-00000000-0000-4000-8000-000000000000/Orvi/instance.json", "{}");
  ASSERT_TRUE(l.restart());
  EXPECT_TRUE(orvi_test::comes_within([&] { return work_left(game).empty(); }, 30s))
      << testing::PrintToString(work_left(game));
  EXPECT_EQ(call(l, "instances_list", json::object()).size(), (with_installs ? 7u : 2u) + moved_in);
}

}  // namespace

// The net: every flow, with each folder a player may keep elsewhere in turn.
TEST(KeptElsewhereBridge, EveryFlowWorksWithEachFolderKeptElsewhereAndLeavesNothingBehind) {
  ORVI_SKIP_WITHOUT_TEST_SEAMS();
  if (!orvi_test::bind_mounts_allowed()) GTEST_SKIP() << "mounts are not allowed here (they need root)";
  const bool with_installs = stdfs::exists("/usr/lib/jvm");  // the installs run the Java of this computer
  const std::vector<Placement> placements = {
      {"instances", Kept::Mounted},  {"instances", Kept::Bound},       {"instances", Kept::Linked},      {"libraries", Kept::Mounted},
      {"libraries", Kept::Linked},   {"libraries/org", Kept::Mounted}, {"libraries/org", Kept::Linked},
      {"instances/a/saves", Kept::Mounted}, {"instances/a/saves", Kept::Linked},
      {"versions", Kept::Mounted},   {"versions", Kept::Linked},       {".qorn-java", Kept::Mounted},
      {".qorn-java", Kept::Linked},  {"instances/a/resourcepacks", Kept::Mounted},
      {"instances/a/resourcepacks", Kept::Bound}, {"instances/a/resourcepacks", Kept::Linked},
      {"", Kept::Overlay},           {"instances", Kept::Subvolume}};
  auto server = orvi_test::serve_with_loaders();
  orvi_test::route_fabric_loader(*server);
  for (const auto& p : placements) {
    SCOPED_TRACE(name_of(p));
    orvi_test::TempDir tmp, other;
    const auto pack = tmp / "Net Pack.zip";
    const json components = {{"formatVersion", 1},
                             {"components", {{{"uid", "net.minecraft"}, {"version", orvi_test::kModernId}}}}};
    orvi_test::write_pack(pack, {{"Pack/mmc-pack.json", components.dump()},
                                 {"Pack/instance.cfg", "name=Net Pack\n"},
                                 {"Pack/.minecraft/config/a.toml", "a=1"}});
    orvi_test::write_file(tmp / "pick", pack.string() + "\n");
    orvi_test::write_file(tmp / "Dropped/level.dat", "dropped level");
    orvi_test::write_file(tmp / "Dropped/region/r.0.0.mca", "chunks");
    stdfs::create_directories(tmp / "tools");
    orvi_test::write_dialog_stand_in(tmp / "tools", tmp / "pick");
    auto env = orvi_test::seams_to_fake(orvi_test::loader_hosts(), server->port());
    orvi_test::add_connect_to(env, std::string(orvi_test::kModrinthApiHost) + ":443:127.0.0.1:9");  // no mod lookups
    env.emplace_back("PATH", (tmp / "tools").string() + ":/usr/bin:/bin");
    orvi_test::RunningLauncher launcher(env, [](const stdfs::path& data) {
      orvi_test::write_file(data / "settings.json", R"({"sync":{"enabled":true,"resourcePacks":true}})");
    });
    const stdfs::path game = launcher.data_dir() / "minecraft";
    orvi_test::BindMounts mounts;  // undone before the launcher's folders go
    if (p.kept == Kept::Subvolume && !mounts.btrfs(other / "probe.img", other / "probe")) {
      std::cout << "[ SKIPPED  ] " << name_of(p) << ": no btrfs file system can be made on this machine\n";
      continue;
    }
    ASSERT_TRUE(keep_elsewhere(p, game, other.path(), mounts));
    size_t moved_in = 0;
    if (p.kept == Kept::Overlay) {
      // The old instance of the lower layer is moved (copied: the overlay will not rename it),
      // listed, its files' times kept.
      ASSERT_TRUE(launcher.restart());
      EXPECT_EQ(text_at(game / "instances/Old/saves/w/level.dat"), "old level");
      EXPECT_FALSE(stdfs::exists(game / "versions/Old"));
      struct stat st {};
      EXPECT_EQ(::stat((game / "instances/Old/saves/w/level.dat").c_str(), &st), 0);
      EXPECT_EQ(st.st_mtim.tv_sec, kOldTimes[1].tv_sec);
      EXPECT_EQ(st.st_mtim.tv_nsec, kOldTimes[1].tv_nsec);
      EXPECT_NE(call(launcher, "instances_list", json::object()).dump().find("\"Old\""), std::string::npos);
      moved_in = 1;
    }
    run_flows(launcher, game, with_installs, tmp / "Dropped", moved_in);
  }
}

// With the game folder on an overlay whose lower layer holds an instance with its world and a
// mod, a restore (which sets the world it replaces aside: the kernel will not rename a folder of
// the lower layer, so it is copied aside instead), a removal and a Storage clean work and leave
// nothing behind.
TEST(KeptElsewhereBridge, FoldersOfAnOverlaysLowerLayerAreRenamedAndRemoved) {
  ORVI_SKIP_WITHOUT_TEST_SEAMS();
  if (!orvi_test::bind_mounts_allowed()) GTEST_SKIP() << "mounts are not allowed here (they need root)";
  orvi_test::TempDir other;
  orvi_test::RunningLauncher launcher;
  const stdfs::path game = launcher.data_dir() / "minecraft";
  orvi_test::BindMounts mounts;  // undone before the launcher's folders go
  ASSERT_TRUE(mounts.tmpfs(other / "lower-disk"));
  const stdfs::path lower = other / "lower-disk/l";
  orvi_test::write_instance_record(lower / "instances/a", "1.20.1", {}, "A");
  orvi_test::worlds::make_world(lower / "instances/a", "home", "Home", "chunks v1");
  orvi_test::write_file(lower / "instances/a/mods/m.jar", "mod");
  const stdfs::path part = lower / "assets/objects/ab/old.part";
  orvi_test::write_file(part, std::string(40, 'p'));
  const time_t old = std::time(nullptr) - 4 * 86400;
  const utimbuf times{old, old};
  ::utime(part.c_str(), &times);
  ASSERT_TRUE(mounts.overlay(lower, other / "upper", other / "work", game));
  const stdfs::path a = game / "instances/a";

  // A restore sets the world it replaces aside.
  back_up_and_restore(launcher, a / "saves/home");
  EXPECT_EQ(text_at(a / "saves/home/level.dat"), text_at(lower / "instances/a/saves/home/level.dat"));

  // A mod of the lower layer removed.
  const json job = job_of(launcher, call(launcher, "content_remove", {{"instanceId", "a"}, {"kind", "mod"}, {"fileName", "m.jar"}}));
  EXPECT_FALSE(stdfs::exists(a / "mods/m.jar")) << job.dump();

  // A Storage clean counts and takes an old partial download of the lower layer.
  const json scanned = call(launcher, "storage_scan", json::object());
  EXPECT_EQ(scanned["cacheFiles"], 1) << scanned.dump();
  const json cleaned = call(launcher, "storage_clean_cache", json::object());
  EXPECT_EQ(cleaned["removedFiles"], 1) << cleaned.dump();
  EXPECT_FALSE(stdfs::exists(game / "assets/objects/ab/old.part"));

  EXPECT_TRUE(orvi_test::comes_within([&] { return work_left(game).empty(); }, 30s))
      << testing::PrintToString(work_left(game));
  ASSERT_TRUE(launcher.restart());
  EXPECT_EQ(text_at(a / "saves/home/region/r.0.0.mca"), "chunks v1");
  EXPECT_TRUE(orvi_test::comes_within([&] { return work_left(game).empty(); }, 30s))
      << testing::PrintToString(work_left(game));
}

// A world of an overlay's lower layer holding a mount point cannot be moved whole: the kernel will
// not rename it, and its copy aside could not take the mount along. Its restore is refused, in
// both languages, before anything moves; the world stays listed and whole, before the next start
// and after it, and the mounted folder stays the player's.
TEST(KeptElsewhereBridge, ARestoreOfAWorldHoldingAMountOnAnOverlayLeavesTheWorldListedAndWhole) {
  ORVI_SKIP_WITHOUT_TEST_SEAMS();
  if (!orvi_test::bind_mounts_allowed()) GTEST_SKIP() << "mounts are not allowed here (they need root)";
  orvi_test::TempDir other;
  orvi_test::RunningLauncher launcher;
  const stdfs::path game = launcher.data_dir() / "minecraft";
  orvi_test::BindMounts mounts;  // undone before the launcher's folders go
  ASSERT_TRUE(mounts.tmpfs(other / "lower-disk"));
  const stdfs::path lower = other / "lower-disk/l";
  orvi_test::write_instance_record(lower / "instances/a", "1.20.1", {}, "A");
  orvi_test::worlds::make_world(lower / "instances/a", "home", "Home", "chunks v1");
  stdfs::create_directories(lower / "instances/a/saves/home/extra");
  orvi_test::write_file(other / "outside/keep.txt", "keep");
  ASSERT_TRUE(mounts.overlay(lower, other / "upper", other / "work", game));
  const stdfs::path world = game / "instances/a/saves/home";
  ASSERT_TRUE(mounts.mount(other / "outside", world / "extra"));

  const json args = {{"instanceId", "a"}, {"folder", "home"}};
  json job = job_of(launcher, call(launcher, "backups_create", args));
  ASSERT_EQ(job["state"], "succeeded") << job.dump();
  const json backups = call(launcher, "backups_list", args);
  ASSERT_TRUE(backups.is_array() && !backups.empty()) << backups.dump();
  orvi_test::write_file(world / "region/r.0.0.mca", "chunks v2");
  json restore = args;
  restore["backupId"] = backups[0]["id"];
  job = job_of(launcher, call(launcher, "backups_restore", restore));
  EXPECT_EQ(job["state"], "failed") << job.dump();
  EXPECT_EQ(job["errorText"]["key"], "error.backend.backup.holds_mount") << job.dump();
  const launcher_core::LocalText text{job["errorText"]["key"].get<std::string>(),
                                      job["errorText"].value("args", std::map<std::string, std::string>{})};
  EXPECT_NE(orvi_test::english_text(text, job.value("error", "")).find("mount point"), std::string::npos) << job.dump();

  const auto listed_whole = [&] {
    const json list = call(launcher, "worlds_list", {{"instanceId", "a"}});
    EXPECT_EQ(list["worlds"].size(), 1u) << list.dump();
    if (list["worlds"].size() == 1) {
      EXPECT_EQ(list["worlds"][0]["folder"], "home") << list.dump();
    }
    EXPECT_EQ(text_at(world / "region/r.0.0.mca"), "chunks v2");
    EXPECT_EQ(text_at(world / "level.dat"), text_at(lower / "instances/a/saves/home/level.dat"));
    EXPECT_EQ(text_at(world / "extra/keep.txt"), "keep");
    EXPECT_TRUE(orvi_test::comes_within([&] { return work_left(game).empty(); }, 30s))
        << testing::PrintToString(work_left(game));
    EXPECT_FALSE(stdfs::exists(game / "instances/a/Orvi/world-restore.json"));
    std::vector<std::string> in_saves;
    for (const auto& e : stdfs::directory_iterator(world.parent_path())) in_saves.push_back(e.path().filename().string());
    EXPECT_EQ(in_saves, std::vector<std::string>{"home"});
  };
  listed_whole();
  ASSERT_TRUE(launcher.restart());
  listed_whole();
  EXPECT_EQ(text_at(other / "outside/keep.txt"), "keep");
}
