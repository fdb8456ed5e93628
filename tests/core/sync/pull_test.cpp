// The library around real instance folders: pull and write-back around a stand-in game session
// with two instances, the three strategies of a manual sync on three instances, first-write
// backups, shared packs placed by hard link and by copy, and a hostile sync-packs.json that must
// delete nothing outside the instance's pack folder.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <functional>

#include "app/log_capture.h"
#include "core/barrier.h"
#include "core/instance/config.h"
#include "core/sync/editors.h"
#include "core/sync/manual.h"
#include "core/sync/pull.h"
#include "core/sync/servers.h"
#include "support/temp_dir.h"

using namespace launcher_core::sync;
using launcher_core::config::SyncSettings;
using launcher_core::instance::Instance;
using launcher_core::instance::InstanceConfig;
using orvi_test::read_file;
using orvi_test::write_file;
namespace stdfs = std::filesystem;

namespace {

struct Game {
  orvi_test::TempDir dir;
  stdfs::path root() const { return dir.path(); }
  stdfs::path lib() const { return library_folder(root()); }
  stdfs::path inst(const std::string& id) const { return root() / "instances" / id; }

  Instance add(const std::string& id, double created, InstanceConfig c = {}) {
    c.name = id;
    c.game_version = "1.20.1";
    c.created_at = created;
    EXPECT_TRUE(launcher_core::instance::write_instance_config(inst(id) / "Orvi/instance.json", c).ok());
    return Instance{id, c};
  }
};

Tag server(const std::string& ip) {
  return Tag(TagCompound{{"name", Tag(ip)}, {"ip", Tag(ip)}});
}

void write_servers(const stdfs::path& p, std::vector<std::string> ips) {
  TagList l;
  for (auto& ip : ips) l.push_back(server(ip));
  write_file(p, nbt_write_root(Tag(TagCompound{{"servers", Tag(std::move(l))}})).value());
}

std::vector<std::string> server_ips(const stdfs::path& folder) {
  std::vector<std::string> out;
  for (const auto& r : read_servers_dat(folder)) out.push_back(r.address);
  return out;
}

SyncSettings all_on() {
  SyncSettings s;
  s.enabled = true;
  s.resource_packs = s.shader_packs = s.command_history = s.hotbar = true;
  return s;
}

struct stat stat_of(const stdfs::path& p) {
  struct stat st {};
  EXPECT_EQ(::stat(p.c_str(), &st), 0) << p;
  return st;
}

}  // namespace

TEST(SyncAuto, WriteBackThenPullAroundAStandInSession) {
  Game g;
  SyncSettings s;  // defaults: options (keybinds, audio, accessibility) and servers
  s.enabled = true;
  const Instance a = g.add("a", 2);
  const Instance b = g.add("b", 1);
  write_file(g.inst("a") / "options.txt", "version:3465\nfov:90\nkey_key.jump:key.keyboard.space\nsoundCategory_music:0.3\nlang:de_de\nodd:1\n");
  write_servers(g.inst("a") / "servers.dat", {"one.net", "two.net"});
  write_file(g.inst("b") / "options.txt", "key_key.jump:key.keyboard.j\nfov:70\n");
  write_servers(g.inst("b") / "servers.dat", {"TWO.net", "three.net"});

  // Nothing happens with the master switch off; the library does not exist yet, so no pull.
  sync_after_exit(g.root(), "a", SyncSettings{}, nullptr);
  EXPECT_FALSE(stdfs::exists(g.lib()));
  sync_before_launch(g.root(), a, s, nullptr, {});
  EXPECT_FALSE(stdfs::exists(g.lib()));

  // The stand-in session of `a` exits normally: the library is created and seeded.
  LibraryLocks locks;
  sync_after_exit(g.root(), "a", s, &locks);
  EXPECT_EQ(read_file(g.lib() / "options.txt"),
            "key_key.jump:key.keyboard.space\nlang:de_de\nsoundCategory_music:0.3\n");
  EXPECT_EQ(server_ips(g.lib()), (std::vector<std::string>{"one.net", "two.net"}));

  // `b` launches: it gets the library's values (backed up first) and the servers it lacked.
  sync_before_launch(g.root(), b, s, &locks, {});
  EXPECT_EQ(read_file(g.inst("b") / "options.txt"),
            "key_key.jump:key.keyboard.space\nfov:70\nlang:de_de\nsoundCategory_music:0.3\n");
  EXPECT_EQ(read_file(g.inst("b") / "Orvi/sync-backup/options.txt"), "key_key.jump:key.keyboard.j\nfov:70\n");
  EXPECT_EQ(server_ips(g.inst("b")), (std::vector<std::string>{"TWO.net", "three.net", "one.net"}));

  // `b` changes a key while playing and exits: only keys the library holds go back.
  write_file(g.inst("b") / "options.txt", "key_key.jump:key.keyboard.k\nfov:70\nlang:de_de\nsoundCategory_music:0.3\nnewKey:1\n");
  sync_after_exit(g.root(), "b", s, &locks);
  EXPECT_EQ(read_file(g.lib() / "options.txt"), "key_key.jump:key.keyboard.k\nlang:de_de\nsoundCategory_music:0.3\n");
  EXPECT_EQ(server_ips(g.lib()), (std::vector<std::string>{"one.net", "two.net", "three.net"}));

  // A `servers` exclusion leaves that instance's list alone in both directions.
  InstanceConfig excluded = a.config;
  excluded.overrides.sync_exclusions.servers = true;
  const Instance a2 = g.add("a", 2, excluded);
  sync_before_launch(g.root(), a2, s, &locks, {});
  EXPECT_EQ(server_ips(g.inst("a")), (std::vector<std::string>{"one.net", "two.net"}));
  EXPECT_EQ(read_file(g.inst("a") / "options.txt"),
            "version:3465\nfov:90\nkey_key.jump:key.keyboard.k\nsoundCategory_music:0.3\nlang:de_de\nodd:1\n");

  // A detached instance takes part in nothing.
  InstanceConfig detached;
  detached.overrides.sync_disabled = true;
  const Instance d = g.add("d", 0, detached);
  sync_before_launch(g.root(), d, s, &locks, {});
  EXPECT_FALSE(stdfs::exists(g.inst("d") / "options.txt"));
}

// Each automatic sync that fails itself (it threw) writes its own warning with what it threw and
// changes nothing: the write-back after a clean exit and the pull before a launch, which goes on.
TEST(SyncAuto, AThrownAutomaticSyncIsLoggedAndChangesNothing) {
#ifndef ORVI_TEST_SEAMS
  GTEST_SKIP() << "built without the test seams";
#endif
  Game g;
  SyncSettings s;
  s.enabled = true;
  const Instance a = g.add("a", 1);
  write_file(g.inst("a") / "options.txt", "key_key.jump:key.keyboard.j\n");
  write_file(g.lib() / "options.txt", "key_key.jump:key.keyboard.space\n");
  struct Case {
    const char* place;
    const char* line;
    std::function<void(LibraryLocks&)> run;
  };
  const Case cases[] = {
      {"sync-after-exit", "退出后自动回写共享同步库线程异常", [&](LibraryLocks& locks) { sync_after_exit(g.root(), "a", s, &locks); }},
      {"sync-before-launch", "启动前自动跨实例同步线程异常，照常启动",
       [&](LibraryLocks& locks) { sync_before_launch(g.root(), a, s, &locks, {}); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.place);
    orvi_test::LogCapture logs;
    LibraryLocks locks;
    launcher_core::barrier::arm_step_fault(c.place);
    c.run(locks);
    launcher_core::barrier::disarm_step_faults();
    size_t lines = 0;
    for (const auto& r : logs.records())
      lines += r.message == c.line && r.level == launcher_core::log::Level::Warn && r.field("error") == "step fault";
    EXPECT_EQ(lines, 1u);
    EXPECT_EQ(read_file(g.inst("a") / "options.txt"), "key_key.jump:key.keyboard.j\n");
    EXPECT_EQ(read_file(g.lib() / "options.txt"), "key_key.jump:key.keyboard.space\n");
    // The library's lock was given back: the next sync takes it.
    sync_after_exit(g.root(), "a", s, &locks);
    EXPECT_EQ(read_file(g.lib() / "options.txt"), "key_key.jump:key.keyboard.j\n");
    write_file(g.lib() / "options.txt", "key_key.jump:key.keyboard.space\n");
  }
}

TEST(SyncAuto, FirstWriteBackupAndHotbarMirror) {
  Game g;
  write_file(g.lib() / "hotbar.nbt", "LIB1");
  write_file(g.lib() / "options.txt", "fov:80\n");
  write_file(g.inst("x") / "hotbar.nbt", "MINE");
  write_file(g.inst("x") / "options.txt", "fov:70\n");
  write_servers(g.lib() / "servers.dat", {"s.net"});
  write_servers(g.inst("x") / "servers.dat", {"own.net"});
  const auto sw = sync_switches_for(all_on(), InstanceConfig{});
  auto first = sync_pull_into_instance(g.lib(), g.inst("x"), sw, false, {});
  ASSERT_TRUE(first.ok()) << first.error().to_string();
  EXPECT_EQ(first->backups_created, 3u);
  EXPECT_EQ(first->hotbar_synced, 1u);
  EXPECT_EQ(read_file(g.inst("x") / "hotbar.nbt"), "LIB1");
  EXPECT_EQ(read_file(g.inst("x") / "Orvi/sync-backup/hotbar.nbt"), "MINE");

  // Equal content: nothing written; a changed library: replaced, the first backup kept.
  EXPECT_EQ(sync_pull_into_instance(g.lib(), g.inst("x"), sw, false, {}).value(), PullReport{});
  write_file(g.lib() / "hotbar.nbt", "LIB2");
  auto second = sync_pull_into_instance(g.lib(), g.inst("x"), sw, false, {}).value();
  EXPECT_EQ(second.backups_created, 0u);
  EXPECT_EQ(second.hotbar_synced, 1u);
  EXPECT_EQ(read_file(g.inst("x") / "Orvi/sync-backup/hotbar.nbt"), "MINE");

  // A backup folder that is a file fails the pull and leaves the instance file alone.
  write_file(g.inst("y") / "Orvi/sync-backup", "file");
  write_file(g.inst("y") / "options.txt", "fov:1\n");
  auto failed = sync_pull_into_instance(g.lib(), g.inst("y"), sw, false, {});
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error().kind, SyncError::Kind::Io);
  EXPECT_EQ(failed.error().path, (g.inst("y") / "Orvi/sync-backup").string());
  EXPECT_EQ(read_file(g.inst("y") / "options.txt"), "fov:1\n");
}

TEST(SyncManual, ThreeStrategiesOnThreeInstances) {
  auto prepare = [](Game& g) {
    g.add("a", 3);
    g.add("b", 2);
    g.add("c", 1);
    InstanceConfig linked;
    linked.link = launcher_core::instance::Link{"/elsewhere", "1.20", "/elsewhere", {}};
    g.add("l", 0, linked);
    write_file(g.inst("a") / "options.txt", "fov:90\nkey_key.jump:a\n");
    write_file(g.inst("b") / "options.txt", "fov:70\ngamma:0.5\nkey_key.jump:b\n");
    write_servers(g.inst("a") / "servers.dat", {"a.net"});
    write_servers(g.inst("b") / "servers.dat", {"b.net", "A.NET"});
    write_servers(g.inst("c") / "servers.dat", {"c.net"});
    write_file(g.inst("a") / "command_history.txt", "/a\n");
    write_file(g.inst("b") / "hotbar.nbt", "HB-B");
    write_file(g.inst("c") / "hotbar.nbt", "HB-C");
  };
  SyncSettings s = all_on();
  s.options_categories.video = true;

  {
    Game g;
    prepare(g);
    auto r = apply_sync(g.root(), s, SyncStrategy::Merge, std::nullopt, {});
    ASSERT_TRUE(r.ok()) << r.error().to_string();
    // a seeds first; b only appends what a lacked.
    EXPECT_EQ(read_file(g.lib() / "options.txt"), "fov:90\nkey_key.jump:a\ngamma:0.5\n");
    for (const char* id : {"a", "b", "c"}) {
      EXPECT_EQ(server_ips(g.inst(id)).size(), 3u) << id;
      EXPECT_EQ(read_file(g.inst(id) / "hotbar.nbt"), "HB-B") << id;
      EXPECT_EQ(read_options_map(g.inst(id) / "options.txt").at("fov"), "90") << id;
    }
    EXPECT_FALSE(stdfs::exists(g.inst("l") / "options.txt"));
    EXPECT_EQ(r->updated_instances, 3u);
    EXPECT_EQ(r->options_written, 1u + 2u + 3u);  // a: gamma; b: fov, key; c: all three
    EXPECT_EQ(r->servers_merged, 2u + 1u + 2u);
    EXPECT_EQ(r->hotbars_synced, 2u);  // a had none, c differed
    EXPECT_EQ(r->commands_merged, 2u);
    EXPECT_EQ(r->backups_created, 2u + 2u + 2u);  // c had no options.txt, b's hotbar was the library's
  }
  {
    Game g;
    prepare(g);
    write_servers(g.lib() / "servers.dat", {"only.net"});
    auto r = apply_sync(g.root(), s, SyncStrategy::OverwriteFromShared, std::nullopt, {}).value();
    for (const char* id : {"a", "b", "c"}) {
      EXPECT_EQ(server_ips(g.inst(id)), std::vector<std::string>{"only.net"}) << id;
      EXPECT_TRUE(stdfs::exists(g.inst(id) / "Orvi/sync-backup/servers.dat")) << id;
    }
    EXPECT_EQ(r.servers_merged, 3u);
    EXPECT_EQ(r.updated_instances, 3u);
    EXPECT_EQ(r.options_written, 0u);
  }
  {
    Game g;
    prepare(g);
    write_file(g.lib() / "command_history.txt", "/old\n");
    EXPECT_EQ(apply_sync(g.root(), s, SyncStrategy::PullFromInstance, std::nullopt, {}).error().kind,
              SyncError::Kind::SourceNotFound);
    EXPECT_EQ(apply_sync(g.root(), s, SyncStrategy::PullFromInstance, "l", {}).error().kind, SyncError::Kind::SourceNotFound);
    auto r = apply_sync(g.root(), s, SyncStrategy::PullFromInstance, "b", {}).value();
    EXPECT_EQ(server_ips(g.lib()), (std::vector<std::string>{"b.net", "A.NET"}));
    EXPECT_FALSE(stdfs::exists(g.lib() / "command_history.txt"));  // b has none
    for (const char* id : {"a", "b", "c"}) EXPECT_EQ(server_ips(g.inst(id)), server_ips(g.lib())) << id;
    EXPECT_EQ(read_file(g.inst("a") / "options.txt"), "fov:70\nkey_key.jump:b\ngamma:0.5\n");
    EXPECT_EQ(r.updated_instances, 3u);
    EXPECT_EQ(r.hotbars_synced, 2u);
  }
}

TEST(SyncManual, PreviewAndOverviewCount) {
  Game g;
  g.add("p", 2);
  InstanceConfig detached;
  detached.overrides.sync_disabled = true;
  g.add("d", 1, detached);
  InstanceConfig linked;
  linked.overrides.sync_disabled = true;
  linked.link = launcher_core::instance::Link{"/x", "v", "/x", {}};
  g.add("l", 0, linked);
  write_file(g.lib() / "options.txt", "version:1\nfov:80\nodd:1\n");
  write_file(g.lib() / "resourcepacks/A.zip", "zip");
  write_file(g.lib() / "resourcepacks/.hidden", "x");
  write_file(g.lib() / "hotbar.nbt", "");
  write_file(g.inst("p") / "options.txt", "fov:80\n");
  write_servers(g.inst("p") / "servers.dat", {"p.net", "q.net"});

  const auto preview = preview_sync(g.root(), all_on());
  ASSERT_EQ(preview.instances.size(), 1u);
  const auto& d = preview.instances[0];
  EXPECT_TRUE(preview.shared_has_data);
  EXPECT_EQ(d.options_conflicts, 1u);  // odd: no category, still counted
  EXPECT_EQ(d.servers_diff, 2u);
  EXPECT_EQ(d.packs_pending, 1u);
  EXPECT_TRUE(d.hotbar_diff);
  EXPECT_TRUE(d.will_backup_first);

  const auto o = sync_overview(g.root());
  EXPECT_EQ(o.participating_instances, 1u);
  EXPECT_EQ(o.detached_instances, 1u);
  EXPECT_EQ(o.linked_instances, 1u);
  EXPECT_EQ(o.shared_options_keys, 2u);
  EXPECT_EQ(o.shared_resource_packs, 1u);
  EXPECT_EQ(o.shared_hotbar_bytes, std::optional<double>(0.0));
}

TEST(SyncPacks, PlacedByHardLinkOrCopyAndTakenOutAgain) {
  for (const bool force_copy : {false, true}) {
    Game g;
    write_file(g.lib() / "resourcepacks/A.zip", "aaaa");
    write_file(g.lib() / "resourcepacks/B/pack.mcmeta", "{}");
    write_file(g.lib() / "resourcepacks/B/assets/x.png", "png");
    write_file(g.inst("i") / "resourcepacks/Own.zip", "mine");
    FileOps ops = FileOps::real();
    if (force_copy) ops.hard_link = [](const stdfs::path&, const stdfs::path&) { return std::make_error_code(std::errc::cross_device_link); };
    SyncSwitches sw;
    sw.resource_packs = true;

    auto first = sync_pull_into_instance(g.lib(), g.inst("i"), sw, false, {}, ops);
    ASSERT_TRUE(first.ok()) << first.error().to_string();
    EXPECT_EQ(first->packs_synced, 2u);
    const auto placed = stat_of(g.inst("i") / "resourcepacks/A.zip");
    const auto source = stat_of(g.lib() / "resourcepacks/A.zip");
    EXPECT_EQ(placed.st_ino == source.st_ino, !force_copy);
    EXPECT_EQ(stat_of(g.inst("i") / "resourcepacks/B/assets/x.png").st_ino ==
                  stat_of(g.lib() / "resourcepacks/B/assets/x.png").st_ino,
              !force_copy);
    EXPECT_EQ(read_file(g.inst("i") / "Orvi/sync-packs.json"),
              "{\n  \"resourcePacks\": [\n    \"A.zip\",\n    \"B\"\n  ],\n  \"shaderPacks\": []\n}\n");

    // Nothing changed: a copy counts as up to date by size and time; the record is not rewritten.
    const auto manifest_time = stdfs::last_write_time(g.inst("i") / "Orvi/sync-packs.json");
    EXPECT_EQ(sync_pull_into_instance(g.lib(), g.inst("i"), sw, false, {}, ops).value().packs_synced, 0u);
    EXPECT_EQ(stdfs::last_write_time(g.inst("i") / "Orvi/sync-packs.json"), manifest_time);

    // A pack that left the library leaves the instance; the player's own stays.
    stdfs::remove(g.lib() / "resourcepacks/A.zip");
    write_file(g.lib() / "resourcepacks/Own.zip", "library's");
    sync_pull_into_instance(g.lib(), g.inst("i"), sw, false, {}, ops).value();
    EXPECT_FALSE(stdfs::exists(g.inst("i") / "resourcepacks/A.zip"));
    EXPECT_EQ(read_file(g.inst("i") / "resourcepacks/Own.zip"), "mine");
    EXPECT_TRUE(stdfs::exists(g.lib() / "resourcepacks/B/pack.mcmeta"));
  }
}

TEST(SyncPacks, HostileManifestDeletesNothingOutsideThePackFolder) {
  Game g;
  write_file(g.inst("i") / "saves/World/level.dat", "world");
  write_file(g.inst("i") / "Orvi/instance.json.keep", "keep");
  write_file(g.root() / "outside/secret", "secret");
  stdfs::create_directories(g.inst("i") / "resourcepacks");
  stdfs::create_symlink(g.root() / "outside", g.inst("i") / "resourcepacks/link");
  // A pack folder kept elsewhere through a link is the player's folder still: nothing recorded
  // leads out of it.
  stdfs::create_directories(g.root() / "elsewhere");
  stdfs::create_symlink(g.root() / "elsewhere", g.inst("i") / "shaderpacks");
  write_file(g.inst("i") / "Orvi/sync-packs.json",
             R"({"resourcePacks":["../saves","..","/","../Orvi/instance.json.keep",".","link","",".hidden"],"shaderPacks":["../../outside","secret"]})");
  SyncSwitches sw;
  sw.resource_packs = sw.shader_packs = true;
  ASSERT_TRUE(sync_pull_into_instance(g.lib(), g.inst("i"), sw, false, {}).ok());
  EXPECT_EQ(read_file(g.inst("i") / "saves/World/level.dat"), "world");
  EXPECT_EQ(read_file(g.inst("i") / "Orvi/instance.json.keep"), "keep");
  EXPECT_EQ(read_file(g.root() / "outside/secret"), "secret");
  // The recorded link is unlinked, never followed.
  EXPECT_FALSE(stdfs::exists(stdfs::symlink_status(g.inst("i") / "resourcepacks/link")));
}

TEST(SyncEditors, SharedServersAndOptions) {
  Game g;
  EXPECT_TRUE(read_shared_server_rows(g.root()).empty());
  EXPECT_EQ(add_shared_server(g.root(), "", " a.net ").value().size(), 1u);
  auto rows = add_shared_server(g.root(), "B", "b.net").value();
  EXPECT_EQ(rows.back(), (SharedServerEntry{"B", "b.net"}));  // appended at the end
  EXPECT_EQ(add_shared_server(g.root(), "again", "A.NET").value().size(), 2u);
  EXPECT_EQ(add_shared_server(g.root(), "x", "a b").error().servers.kind, ServersError::Kind::AddressInvalid);
  EXPECT_EQ(remove_shared_server(g.root(), " A.net ").value(), (std::vector<SharedServerEntry>{{"B", "b.net"}}));
  write_file(g.lib() / "servers.dat", "");
  EXPECT_EQ(remove_shared_server(g.root(), "b.net").error().to_string(), "合并服务器列表失败：服务器列表文件读不懂，没有改动它");
  EXPECT_EQ(read_file(g.lib() / "servers.dat"), "");

  auto saved = save_shared_options(g.root(), {{" fov ", "1"}, {"fov", "2\r\n"}, {"version", "9"}, {"a:b", "x"}, {"a0", "1"}, {"a", "c:d"}});
  EXPECT_EQ(saved.value(), (OptionMap{{"a", "c:d"}, {"a0", "1"}, {"fov", "2"}}));
  EXPECT_EQ(read_file(g.lib() / "options.txt"), "a0:1\na:c:d\nfov:2\n");
  EXPECT_TRUE(save_shared_options(g.root(), {}).value().empty());
  EXPECT_FALSE(stdfs::exists(g.lib() / "options.txt"));

  write_file(g.lib() / "options.txt", "fov:\xff\n");
  EXPECT_TRUE(shared_options_get(g.root()).empty());
}

// A folder pack is placed from a list of its folders, not by recursion: one as deep as a pack may
// go is placed whole, and one deeper fails the placing instead of running the stack out.
TEST(SyncPacks, AFolderPackDeeperThanAnyPackFailsTheCopyWithoutRecursion) {
  orvi_test::TempDir tmp;
  for (const auto& [levels, placed] : {std::pair{256, true}, std::pair{257, false}}) {
    SCOPED_TRACE(levels);
    const std::filesystem::path pack = tmp / ("P" + std::to_string(levels));
    std::filesystem::path deepest = pack;
    for (int i = 0; i < levels; ++i) deepest /= "a";
    write_file(deepest / "x.png", "png");
    const auto to = tmp / ("out" + std::to_string(levels));
    EXPECT_EQ(link_or_copy_tree(pack, to).ok(), placed);
    if (placed) {
      EXPECT_EQ(read_file(to / deepest.lexically_relative(pack) / "x.png"), "png");
    }
  }
}
