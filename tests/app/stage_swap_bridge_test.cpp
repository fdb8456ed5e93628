// The game folder's work folder `.qorn-tmp`, swapped for a link to a player's folder while a flow
// works in it (a copy, a switch as a copy, another launcher's instance imported, a map install),
// receives nothing: each flow goes on in the folder it opened and ends whole, and the player's
// folder holds only what it held. Through the real program, held right after its stage is held
// (the test build's gate ORVI_TEST_HOLD_STAGE). The same for a folder a flow made below the stage,
// swapped for a link over and over while it works.
#include <gtest/gtest.h>

#include <sys/inotify.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <iostream>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "fakes/curseforge_api.h"
#include "fakes/modrinth_api.h"
#include "support/fifo_gate.h"
#include "support/instance_record.h"
#include "support/loader_fakes.h"
#include "support/running_launcher.h"
#include "support/stage_flows.h"
#include "support/temp_dir.h"
#include "support/version_fixtures.h"
#include "support/zip_files.h"

namespace stdfs = std::filesystem;
using nlohmann::json;
using orvi_test::call;

namespace {

std::vector<std::string> player_entries(const stdfs::path& dir) {
  std::vector<std::string> out;
  for (const auto& e : stdfs::recursive_directory_iterator(dir)) out.push_back(e.path().lexically_relative(dir).string());
  return out;
}

// What is made in or moved into a folder while it watches (a name, made and gone again before the
// end, counts as well).
class Arrivals {
 public:
  explicit Arrivals(const stdfs::path& dir) : fd_(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
    if (fd_ < 0 || ::inotify_add_watch(fd_, dir.c_str(), IN_CREATE | IN_MOVED_TO) < 0) ADD_FAILURE() << "no watch on " << dir;
  }
  ~Arrivals() {
    if (fd_ >= 0) ::close(fd_);
  }
  Arrivals(const Arrivals&) = delete;
  Arrivals& operator=(const Arrivals&) = delete;
  // The names that came so far.
  std::vector<std::string> names() {
    alignas(inotify_event) char buffer[4096];
    ssize_t got = 0;
    while (fd_ >= 0 && (got = ::read(fd_, buffer, sizeof buffer)) > 0) {
      for (char* at = buffer; at < buffer + got;) {
        const auto* e = reinterpret_cast<const inotify_event*>(at);
        if (e->len > 0) names_.emplace_back(e->name);
        at += sizeof(inotify_event) + e->len;
      }
    }
    return names_;
  }

 private:
  int fd_;
  std::vector<std::string> names_;
};

// The listed instances: id by name.
std::map<std::string, std::string> listed_by_name(orvi_test::RunningLauncher& launcher) {
  std::map<std::string, std::string> out;
  for (const auto& i : call(launcher, "instances_list", json::object())) out[i.value("name", "")] = i.value("id", "");
  return out;
}

}  // namespace

TEST(StageSwapBridge, AStageSwappedForALinkDuringEachFlowReceivesNothing) {
  ORVI_SKIP_WITHOUT_TEST_SEAMS();
  using Flow = orvi_test::StageFlow;
  struct Case {
    const char* what;
    Flow flow;
    std::vector<std::string> names;  // the instances listed once it is done
    const char* holder;              // the one of them holding `file` with `body`
    const char* file;
    const char* body;
  };
  const Case cases[] = {
      {"a copy", Flow::Copy, {"Two", "one"}, "Two", "saves/World/level.dat", "our level"},
      {"a switch as a copy", Flow::SwitchAsCopy, {"one", "one (1.20.1 Fabric)"}, "one (1.20.1 Fabric)", "config/a.toml", "a=1"},
      {"a foreign import", Flow::ForeignImport, {"Their Pack", "one"}, "Their Pack", "saves/World/level.dat", "their level"},
      {"a map install", Flow::MapInstall, {"one"}, "one", "saves/Sky Island/level.dat", "nbt"},
  };
  auto server = orvi_test::serve_with_loaders();
  orvi_test::route_fabric_loader(*server);
  orvi_test::FakeCurseForgeApi cf;
  orvi_test::add_sky_island(cf);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    orvi_test::TempDir tmp;
    const stdfs::path player = tmp / "PlayerStuff";
    orvi_test::write_file(player / "mine.txt", "mine");
    orvi_test::FifoGate gate(tmp / "stage-gate");

    auto env = orvi_test::seams_to_fake(orvi_test::loader_hosts(), server->port());
    env.emplace_back("ORVI_TEST_HOLD_STAGE", gate.path().string());
    env.emplace_back("QORN_CURSEFORGE_KEY", "k-swap");
    for (const auto& to : cf.connect_to())
      orvi_test::add_connect_to(env, to.host + ":443:127.0.0.1:" + std::to_string(to.to_port));
    // The switch's instance is on an older game with Fabric, to be switched to the modern one.
    const bool switched = c.flow == Flow::SwitchAsCopy;
    orvi_test::RunningLauncher launcher(env, [&](const stdfs::path& data) {
      const stdfs::path one = data / "minecraft/instances/one";
      orvi_test::write_instance_record(one, switched ? "1.19.2" : orvi_test::kModernId,
                                       switched ? orvi_test::InstanceLoader{"fabric", "0.15.0"} : orvi_test::InstanceLoader{},
                                       "one");
      orvi_test::write_file(one / "config/a.toml", "a=1");
      orvi_test::write_file(one / "saves/World/level.dat", "our level");
    });
    orvi_test::FifoGate::OpenOnExit opens{gate};
    const stdfs::path game = launcher.data_dir() / "minecraft";
    const stdfs::path stage = game / ".qorn-tmp";
    ASSERT_FALSE(stdfs::exists(stage)) << "the flow below is the first to make and hold it";

    const std::string started = orvi_test::start_stage_flow(launcher, c.flow);
    ASSERT_FALSE(started.empty());
    // The flow holds its stage and waits at the gate: the folder is put aside and a link to the
    // player's folder stands at its name, then the flow goes on.
    ASSERT_TRUE(orvi_test::wait_folder_held(launcher.pid(), stage, std::chrono::minutes(2)));
    stdfs::rename(stage, game / "moved-away");
    stdfs::create_directory_symlink(player, stage);
    Arrivals arrivals(player);
    gate.open();
    const json job = orvi_test::wait_for_job(launcher, started, std::chrono::seconds(120));

    // Nothing was put there, not even for a while.
    EXPECT_EQ(arrivals.names(), std::vector<std::string>{}) << "nothing in the player's folder";
    EXPECT_EQ(player_entries(player), std::vector<std::string>{"mine.txt"});
    EXPECT_EQ(job["state"], "succeeded") << job.dump();
    EXPECT_EQ(job.dump().find("/proc/self/fd"), std::string::npos) << job.dump();
    const auto instances = listed_by_name(launcher);
    std::vector<std::string> names;
    for (const auto& [name, id] : instances) names.push_back(name);
    EXPECT_EQ(names, c.names);
    const auto holder = instances.find(c.holder);
    ASSERT_NE(holder, instances.end());
    EXPECT_EQ(orvi_test::read_file(game / "instances" / holder->second / c.file), c.body);
  }
}

// A folder a flow made below the stage, swapped with a link to a player's folder over and over
// while the flow works (another program at work there), is never written through: the player's
// folder receives nothing, and each flow either ends whole in its own folders or fails with the
// stage's taken text, leaving no instance behind.
TEST(StageSwapBridge, AFolderMadeBelowTheStageSwappedForALinkInALoopReceivesNothing) {
  ORVI_SKIP_WITHOUT_TEST_SEAMS();
  using Flow = orvi_test::StageFlow;
  const char* const kCopyTaken = orvi_test::kCopyStageTaken;
  const char* const kPackTaken = orvi_test::kPackStageTaken;
  constexpr int kFiles = 300;  // enough work below the stage for the loop to meet it
  struct Case {
    const char* what;
    Flow flow;
    const char* made;    // the instance the flow makes
    const char* file;    // one of its files, and what it holds
    const char* body;
    const char* taken;   // the flow's words for a stage taken
  };
  const Case cases[] = {
      {"a copy", Flow::Copy, "Two", "saves/World/region/r0007.mca", "r0007", kCopyTaken},
      {"a foreign import", Flow::ForeignImport, "Their Pack", "saves/World/region/r0007.mca", "r0007", kCopyTaken},
      {"a pack import", Flow::PackImport, "Prism Pack", "config/sub/c0007.txt", "c0007", kPackTaken},
  };
  const auto region_files = [](const stdfs::path& world) {
    for (int i = 0; i < kFiles; ++i) {
      char name[16];
      std::snprintf(name, sizeof name, "r%04d", i);
      orvi_test::write_file(world / "region" / (std::string(name) + ".mca"), name);
    }
  };
  auto server = orvi_test::serve_with_loaders();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    orvi_test::TempDir tmp;
    const stdfs::path player = tmp / "PlayerStuff";
    orvi_test::write_file(player / "mine.txt", "mine");
    orvi_test::FifoGate gate(tmp / "stage-gate");
    auto env = orvi_test::seams_to_fake(orvi_test::loader_hosts(), server->port());
    env.emplace_back("ORVI_TEST_HOLD_STAGE", gate.path().string());
    if (c.flow == Flow::PackImport) orvi_test::add_pack_pick(env, tmp.path(), kFiles);
    orvi_test::RunningLauncher launcher(env, [&](const stdfs::path& data) {
      const stdfs::path one = data / "minecraft/instances/one";
      orvi_test::write_instance_record(one, orvi_test::kModernId, {}, "one");
      region_files(one / "saves/World");
    });
    if (c.flow == Flow::ForeignImport) region_files(launcher.home() / "data/PrismLauncher/instances/Theirs/.minecraft/saves/World");
    orvi_test::FifoGate::OpenOnExit opens{gate};
    const stdfs::path game = launcher.data_dir() / "minecraft";
    const stdfs::path stage = game / ".qorn-tmp";

    const std::string started = orvi_test::start_stage_flow(launcher, c.flow);
    ASSERT_FALSE(started.empty());
    ASSERT_TRUE(orvi_test::wait_folder_held(launcher.pid(), stage, std::chrono::minutes(2)));
    Arrivals arrivals(player);
    orvi_test::SwapLoop loop(stage, player);
    gate.open();
    const json job = orvi_test::wait_for_job(launcher, started, std::chrono::seconds(180));
    const size_t swaps = loop.stop();

    EXPECT_GT(swaps, 0u) << "the loop met the flow's folders";
    EXPECT_EQ(arrivals.names(), std::vector<std::string>{}) << "nothing in the player's folder";
    EXPECT_EQ(orvi_test::tree_of(player), std::set<std::string>{"mine.txt"});
    EXPECT_EQ(job.dump().find("/proc/self/fd"), std::string::npos) << job.dump();
    const auto instances = listed_by_name(launcher);
    if (job["state"] == "succeeded") {
      const auto made = instances.find(c.made);
      ASSERT_NE(made, instances.end()) << job.dump();
      const stdfs::path home = game / "instances" / made->second;
      EXPECT_EQ(orvi_test::read_file(home / c.file), c.body);
      for (const auto& e : stdfs::recursive_directory_iterator(home))
        EXPECT_FALSE(e.is_symlink()) << e.path() << ": a link another program put in the stage";
    } else {
      EXPECT_EQ(job["state"], "failed") << job.dump();
      EXPECT_EQ(job.value("error", ""), c.taken) << job.dump();
      EXPECT_EQ(instances.count(c.made), 0u) << job.dump();
    }
    std::cout << "[ SWAPPED  ] " << c.what << ": " << swaps << " swaps, the flow " << job["state"].get<std::string>() << "\n";
  }
}
