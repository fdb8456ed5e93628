// Nothing another program puts on a folder a flow made below the game folder's stage `.qorn-tmp`
// is crossed: a link in its place, a bind mount or a FUSE mount of a player's folder on it, once
// as soon as the flow's folder appears or over and over on any folder of the stage. The player's
// folder stays as it was, byte for byte; a flow either ends whole in its own folders, publishing
// no link and no mount, or fails with its stage-taken text. The same where openat2 answers ENOSYS
// (an older kernel) or EPERM (a sandbox's filter that does not know it): the launcher then goes
// name by name, and with nothing put there every flow succeeds; and where statx answers ENOSYS (a
// kernel before 5.8: no mount id from it, the mount learnt another way). Through the real program.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <linux/fs.h>
#include <stdio.h>
#include <spawn.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <iostream>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/fs/entry.h"
#include "fakes/curseforge_api.h"
#include "support/bind_mounts.h"
#include "support/desktop_stand_ins.h"
#include "support/pack_files.h"
#include "support/instance_record.h"
#include "support/loader_fakes.h"
#include "support/running_launcher.h"
#include "support/stage_flows.h"
#include "support/temp_dir.h"
#include "support/version_fixtures.h"

namespace stdfs = std::filesystem;
using nlohmann::json;
using orvi_test::call;

namespace {

// What is put on a flow's folder below the stage.
enum class Put { Nothing, Link, Bind, BindLoop, Fuse };

const char* put_name(Put p) {
  switch (p) {
    case Put::Nothing: return "nothing";
    case Put::Link: return "a link once";
    case Put::Bind: return "a bind mount once";
    case Put::BindLoop: return "bind mounts in a loop";
    case Put::Fuse: return "a FUSE mount once";
  }
  return "?";
}

// Whether bindfs can mount here (a FUSE device this process may open, the program installed).
bool fuse_usable() {
  return ::access("/usr/bin/bindfs", X_OK) == 0 && ::access("/dev/fuse", R_OK | W_OK) == 0 &&
         orvi_test::bind_mounts_allowed();
}

// Runs `argv` and waits; its exit code (-1 when it did not run).
int run_program(std::vector<std::string> argv) {
  std::vector<char*> args;
  for (auto& a : argv) args.push_back(a.data());
  args.push_back(nullptr);
  pid_t pid = -1;
  if (::posix_spawn(&pid, args[0], nullptr, nullptr, args.data(), environ) != 0) return -1;
  int status = 0;
  if (::waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

// Another program at work on the stage while a flow works there: it watches for the flow's own
// folder below `stage` (the first folder there other than the shared `maps`) and puts the
// player's folder `player` on it once, or (`BindLoop`) bind-mounts it on each folder of the stage
// in turn and takes it off again. Everything it mounted is off once it has stopped.
class StagePutter {
 public:
  StagePutter(Put put, stdfs::path stage, stdfs::path player)
      : put_(put), stage_(std::move(stage)), player_(std::move(player)), thread_([this](const std::stop_token& s) { run(s); }) {}
  ~StagePutter() { stop(); }
  StagePutter(const StagePutter&) = delete;
  StagePutter& operator=(const StagePutter&) = delete;
  // Ends the watch and takes off what it mounted; how many times it put something.
  size_t stop() {
    if (thread_.joinable()) {
      thread_.request_stop();
      thread_.join();
    }
    for (auto it = mounted_.rbegin(); it != mounted_.rend(); ++it) ::umount2(it->c_str(), MNT_DETACH);
    mounted_.clear();
    return puts_.load();
  }

 private:
  std::vector<stdfs::path> folders() const {
    std::vector<stdfs::path> out;
    std::error_code ec;
    for (auto it = stdfs::recursive_directory_iterator(stage_, ec); !ec && it != stdfs::recursive_directory_iterator();
         it.increment(ec)) {
      std::error_code kind;
      if (it->is_symlink(kind) || !it->is_directory(kind)) continue;
      if (it.depth() == 0 && it->path().filename() == "maps") continue;
      out.push_back(it->path());
      if (put_ != Put::BindLoop) break;  // the flow's own folder: the first one there
    }
    return out;
  }

  bool put_on(const stdfs::path& dir) {
    switch (put_) {
      case Put::Link: {
        // One rename that exchanges the folder with a link made beside the stage.
        const stdfs::path link = stage_.parent_path() / ".put-link";
        std::error_code ec;
        stdfs::create_directory_symlink(player_, link, ec);
        return !ec && ::renameat2(AT_FDCWD, link.c_str(), AT_FDCWD, dir.c_str(), RENAME_EXCHANGE) == 0;
      }
      case Put::Bind:
      case Put::BindLoop:
        if (::mount(player_.c_str(), dir.c_str(), nullptr, MS_BIND, nullptr) != 0) return false;
        break;
      case Put::Fuse:
        if (run_program({"/usr/bin/bindfs", "-o", "nonempty", player_.string(), dir.string()}) != 0) return false;
        break;
      case Put::Nothing: return false;
    }
    mounted_.push_back(dir);
    return true;
  }

  void run(const std::stop_token& stop) {
    for (size_t turn = 0; !stop.stop_requested(); ++turn) {
      const auto found = folders();
      if (found.empty()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        continue;
      }
      const stdfs::path dir = found[turn % found.size()];
      if (!put_on(dir)) continue;
      ++puts_;
      if (put_ != Put::BindLoop) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(4));
      if (::umount2(dir.c_str(), MNT_DETACH) == 0) mounted_.pop_back();
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }

  Put put_;
  stdfs::path stage_;
  stdfs::path player_;
  std::vector<stdfs::path> mounted_;  // written by the thread, read once it is joined
  std::atomic<size_t> puts_{0};
  std::jthread thread_;
};

// Every file below `dir` with its bytes.
std::map<std::string, std::string> files_of(const stdfs::path& dir) {
  std::map<std::string, std::string> out;
  for (const auto& e : stdfs::recursive_directory_iterator(dir))
    out[e.path().lexically_relative(dir).string()] = e.is_regular_file() ? orvi_test::read_file(e.path()) : "<folder>";
  return out;
}

// The first entry below `dir` that is a link or lies on another mount than `dir`; empty if none.
std::string link_or_mount_below(const stdfs::path& dir) {
  const auto own = launcher_core::fs::entry_at(AT_FDCWD, dir.c_str());
  if (!own) return dir.string();
  for (const auto& e : stdfs::recursive_directory_iterator(dir)) {
    const auto node = launcher_core::fs::entry_at(AT_FDCWD, e.path().c_str());
    if (!node || node->is_link() || (node->is_dir() && !node->same_place(*own))) return e.path().string();
  }
  return {};
}

}  // namespace

TEST(StageMountsBridge, NothingPutOnAFlowsFolderBelowTheStageIsCrossedWhateverWayPathsAreResolved) {
  ORVI_SKIP_WITHOUT_TEST_SEAMS();
  using Flow = orvi_test::StageFlow;
  const char* const kCopyTaken = orvi_test::kCopyStageTaken;
  const char* const kPackTaken = orvi_test::kPackStageTaken;
  constexpr int kFiles = 300;  // enough work below the stage for what is put there to meet it
  struct FlowCase {
    const char* what;
    Flow flow;
    const char* made;  // the instance the flow makes (or fills: the map's)
    const char* file;  // one of its files, and what it holds
    const char* body;
    const char* taken;  // the flow's words for a stage taken
  };
  const FlowCase flows[] = {
      {"a copy", Flow::Copy, "Two", "saves/World/region/r0007.mca", "r0007", kCopyTaken},
      {"a foreign import", Flow::ForeignImport, "Their Pack", "saves/World/region/r0007.mca", "r0007", kCopyTaken},
      {"a local pack import", Flow::PackImport, "Prism Pack", "config/sub/c0007.txt", "c0007", kPackTaken},
      {"a map install", Flow::MapInstall, "one", "saves/Sky Island/level.dat", "nbt", nullptr},
  };
  struct WayCase {
    const char* refused;  // the calls a filter refuses and what they answer ("": no filter)
    Put put;
  };
  const WayCase ways[] = {
      {"", Put::Nothing},         {"ENOSYS openat2", Put::Nothing}, {"EPERM openat2", Put::Nothing},
      {"", Put::Link},            {"ENOSYS openat2", Put::Link},    {"EPERM openat2", Put::Link},
      {"", Put::Bind},            {"ENOSYS openat2", Put::Bind},    {"ENOSYS statx", Put::Bind},
      {"ENOSYS openat2,statx", Put::Bind},   {"", Put::BindLoop},   {"ENOSYS openat2", Put::BindLoop},
      {"ENOSYS statx", Put::BindLoop},       {"", Put::Fuse},       {"ENOSYS openat2", Put::Fuse},
      {"ENOSYS statx", Put::Nothing},
  };
  const bool mounts = orvi_test::bind_mounts_allowed();
  const bool fuse = fuse_usable();
  if (!fuse) std::cout << "[  SKIPPED ] the FUSE rows: no usable /dev/fuse or bindfs here\n";
  if (!mounts) std::cout << "[  SKIPPED ] the mount rows: mounting is not allowed here\n";
  const auto region_files = [](const stdfs::path& world) {
    for (int i = 0; i < kFiles; ++i) {
      char name[16];
      std::snprintf(name, sizeof name, "r%04d", i);
      orvi_test::write_file(world / "region" / (std::string(name) + ".mca"), name);
    }
  };
  auto server = orvi_test::serve_with_loaders();
  orvi_test::FakeCurseForgeApi cf;
  orvi_test::add_sky_island(cf);
  for (const auto& way : ways) {
    if (way.put == Put::Fuse ? !fuse : (way.put != Put::Nothing && way.put != Put::Link && !mounts)) continue;
    for (const auto& c : flows) {
      // The map's own download names a folder taken in its own words; it is here for the
      // resolving ways, with nothing put there.
      if (c.taken == nullptr && way.put != Put::Nothing) continue;
      const std::string trace = std::string(c.what) + ", " + put_name(way.put) + ", " +
                                (*way.refused ? std::string("refused: ") + way.refused : std::string("no filter"));
      SCOPED_TRACE(trace);
      orvi_test::TempDir tmp;
      const stdfs::path player = tmp / "PlayerStuff";
      orvi_test::write_file(player / "mine.txt", "mine");
      orvi_test::write_file(player / "config/theirs.toml", "theirs=1");
      const auto player_before = files_of(player);
      auto env = orvi_test::seams_to_fake(orvi_test::loader_hosts(), server->port());
      if (*way.refused) env.emplace_back(orvi_test::RunningLauncher::kRefuseCalls, way.refused);
      env.emplace_back("QORN_CURSEFORGE_KEY", "k-mounts");
      for (const auto& to : cf.connect_to())
        orvi_test::add_connect_to(env, to.host + ":443:127.0.0.1:" + std::to_string(to.to_port));
      if (c.flow == Flow::PackImport) orvi_test::add_pack_pick(env, tmp.path(), kFiles);
      orvi_test::RunningLauncher launcher(env, [&](const stdfs::path& data) {
        const stdfs::path one = data / "minecraft/instances/one";
        orvi_test::write_instance_record(one, orvi_test::kModernId, {}, "one");
        region_files(one / "saves/World");
      });
      if (c.flow == Flow::ForeignImport)
        region_files(launcher.home() / "data/PrismLauncher/instances/Theirs/.minecraft/saves/World");
      const stdfs::path game = launcher.data_dir() / "minecraft";
      const stdfs::path stage = game / ".qorn-tmp";
      stdfs::create_directories(stage);

      std::optional<StagePutter> putter;
      if (way.put != Put::Nothing) putter.emplace(way.put, stage, player);
      const std::string started = orvi_test::start_stage_flow(launcher, c.flow);
      ASSERT_FALSE(started.empty());
      const json job = orvi_test::wait_for_job(launcher, started, std::chrono::seconds(180));
      const size_t puts = putter ? putter->stop() : 0;

      EXPECT_EQ(files_of(player), player_before) << "nothing in the player's folder";
      EXPECT_EQ(job.dump().find("/proc/self/fd"), std::string::npos) << job.dump();
      std::map<std::string, std::string> listed;
      for (const auto& i : call(launcher, "instances_list", json::object())) listed[i.value("name", "")] = i.value("id", "");
      if (way.put == Put::Nothing) {
        EXPECT_EQ(job["state"], "succeeded") << job.dump();
      }
      if (job["state"] == "succeeded") {
        const auto made = listed.find(c.made);
        ASSERT_NE(made, listed.end()) << job.dump();
        const stdfs::path home = game / "instances" / made->second;
        EXPECT_EQ(orvi_test::read_file(home / c.file), c.body);
        EXPECT_EQ(link_or_mount_below(home), "") << "what was published holds a link or a mount";
      } else {
        EXPECT_EQ(job["state"], "failed") << job.dump();
        EXPECT_EQ(job.value("error", ""), c.taken ? c.taken : "") << job.dump();
        EXPECT_EQ(listed.count(c.made), 0u) << job.dump();
      }
      std::cout << "[ PUT      ] " << trace << ": " << puts << " times, the flow " << job["state"].get<std::string>()
                << "\n";
    }
  }
}

// A pack update of a pack-installed instance stages the new pack's files below `.qorn-tmp`: what
// is put on its folder there is crossed neither: the instance and the player's folder stay as they
// were (or the update ends whole in the instance), and a failure is the stage-taken text.
TEST(StageMountsBridge, NothingPutOnAPackUpdatesFolderBelowTheStageIsCrossed) {
  ORVI_SKIP_WITHOUT_TEST_SEAMS();
  if (!stdfs::exists("/usr/lib/jvm")) GTEST_SKIP() << "no Java installed on this computer";
  constexpr const char* kTaken = "启动器的暂存文件夹被换成了链接或挂载点，没有往里面放任何东西。把它删掉再试";
  constexpr int kFiles = 300;
  struct WayCase {
    const char* refused;  // as above
    Put put;
  };
  const WayCase ways[] = {{"EPERM openat2", Put::Nothing},  {"", Put::Link},       {"EPERM openat2", Put::Link},
                          {"", Put::Bind},                  {"ENOSYS openat2", Put::Bind}, {"ENOSYS statx", Put::Bind},
                          {"", Put::BindLoop},              {"ENOSYS openat2", Put::BindLoop},
                          {"ENOSYS statx", Put::BindLoop},  {"", Put::Fuse}};
  const bool mounts = orvi_test::bind_mounts_allowed();
  const bool fuse = fuse_usable();
  auto server = orvi_test::version_fixtures().serve();
  for (const auto& way : ways) {
    if (way.put == Put::Fuse ? !fuse : (way.put != Put::Nothing && way.put != Put::Link && !mounts)) continue;
    const std::string trace = std::string("a pack update, ") + put_name(way.put) + ", " +
                              (*way.refused ? std::string("refused: ") + way.refused : std::string("no filter"));
    SCOPED_TRACE(trace);
    orvi_test::TempDir tmp;
    const stdfs::path player = tmp / "PlayerStuff";
    orvi_test::write_file(player / "mine.txt", "mine");
    const auto player_before = files_of(player);
    std::vector<orvi_test::PackEntry> v1{{"modrinth.index.json", orvi_test::modern_mrpack_index("1.0").dump()}};
    std::vector<orvi_test::PackEntry> v2{{"modrinth.index.json", orvi_test::modern_mrpack_index("2.0").dump()}};
    for (int i = 0; i < kFiles; ++i) {
      char name[16];
      std::snprintf(name, sizeof name, "c%04d", i);
      v1.push_back({std::string("overrides/config/sub/") + name + ".txt", std::string("1-") + name});
      v2.push_back({std::string("overrides/config/sub/") + name + ".txt", std::string("2-") + name});
    }
    orvi_test::write_pack(tmp / "pack-1.0.mrpack", v1);
    orvi_test::write_pack(tmp / "pack-2.0.mrpack", v2);
    orvi_test::write_file(tmp / "choice", (tmp / "pack-1.0.mrpack").string());
    auto env = orvi_test::picker_env(tmp.path(), tmp / "choice", server->port());
    if (*way.refused) env.emplace_back(orvi_test::RunningLauncher::kRefuseCalls, way.refused);
    orvi_test::RunningLauncher launcher(env);
    const stdfs::path game = launcher.data_dir() / "minecraft";
    const stdfs::path dir = game / "instances/Pack";

    const json picked = call(launcher, "modpack_pick", json::object());
    ASSERT_TRUE(picked.is_object()) << picked.dump();
    const json imported = call(launcher, "modpack_import", {{"token", picked["token"]}, {"name", nullptr}});
    ASSERT_TRUE(imported.is_string()) << imported.dump();
    ASSERT_EQ(orvi_test::wait_for_job(launcher, imported.get<std::string>(), std::chrono::seconds(180))["state"], "succeeded");
    const auto instance_before = files_of(dir);
    orvi_test::write_file(tmp / "choice", (tmp / "pack-2.0.mrpack").string());
    const json preview = call(launcher, "modpack_update_preview_file", {{"instanceId", "Pack"}});
    ASSERT_TRUE(preview.is_object()) << preview.dump();

    std::optional<StagePutter> putter;
    if (way.put != Put::Nothing) putter.emplace(way.put, game / ".qorn-tmp", player);
    const json started = call(launcher, "modpack_update_start", {{"token", preview["token"]}, {"options", json::object()}});
    ASSERT_TRUE(started.is_string()) << started.dump();
    const json job = orvi_test::wait_for_job(launcher, started.get<std::string>(), std::chrono::seconds(180));
    const size_t puts = putter ? putter->stop() : 0;

    EXPECT_EQ(files_of(player), player_before) << "nothing in the player's folder";
    if (way.put == Put::Nothing) {
      EXPECT_EQ(job["state"], "succeeded") << job.dump();
    }
    if (job["state"] == "succeeded") {
      EXPECT_EQ(orvi_test::read_file(dir / "config/sub/c0007.txt"), "2-c0007");
      EXPECT_EQ(link_or_mount_below(dir), "") << "what was published holds a link or a mount";
    } else {
      EXPECT_EQ(job["state"], "failed") << job.dump();
      EXPECT_EQ(job.value("error", ""), kTaken) << job.dump();
      EXPECT_EQ(files_of(dir), instance_before) << "the instance as it was";
    }
    std::cout << "[ PUT      ] " << trace << ": " << puts << " times, the update " << job["state"].get<std::string>() << "\n";
  }
}
