// Content history around real plays, in the real program: the stand-in game (served under the
// official host names, the player signed in through the loopback fakes) is launched over the
// browser bridge. A change cut off after the start is rolled back by the launch before the game
// starts; a play that reaches a world and exits records the verified state; after a change and a
// crash the crash offer and the timeline list the change, and both returns (to the verified state,
// and to a timeline node) put the files back byte for byte. While the game runs, changes are
// refused.
#include <gtest/gtest.h>
#include "orvi_test_paths.h"

#include <cstdlib>
#include <map>
#include <nlohmann/json.hpp>

#include "core/content/journal.h"
#include "core/fs/sha1.h"
#include "support/fake_game.h"
#include "support/fake_game_version.h"
#include "support/instance_record.h"
#include "support/play_env.h"
#include "support/running_launcher.h"

namespace {

namespace stdfs = std::filesystem;
namespace ct = launcher_core::content;
using nlohmann::json;
using orvi_test::call;
using orvi_test::EventStream;
using namespace std::chrono_literals;

std::string play_bridge_sha1(const std::string& bytes) {
  launcher_core::fs::Sha1 h;
  h.update(bytes);
  return h.finish_hex();
}

// The content folders' files with their bytes.
std::map<std::string, std::string> play_bridge_content(const stdfs::path& dir) {
  std::map<std::string, std::string> out;
  for (const char* folder : {"mods", "resourcepacks", "shaderpacks"}) {
    if (!stdfs::exists(dir / folder)) continue;
    for (const auto& e : stdfs::recursive_directory_iterator(dir / folder))
      if (e.is_regular_file()) out[stdfs::relative(e.path(), dir).generic_string()] = orvi_test::read_file(e.path());
  }
  return out;
}

std::vector<std::string> play_bridge_summaries(const json& view) {
  std::vector<std::string> out;
  for (const auto& e : view["entries"])
    if (e["kind"] == "snapshot") out.push_back(e["summary"]);
  return out;
}

}  // namespace

TEST(ContentPlayBridge, RecoveryVerifiedPlayCrashOfferTimelineAndBothReturns) {
  ORVI_SKIP_WITHOUT_TEST_SEAMS();
  if (!orvi_test::fake_game()) GTEST_SKIP() << "no JDK";
  const auto fakes = orvi_test::start_play_fakes();
  ASSERT_TRUE(fakes);
  stdfs::path dir, store;
  orvi_test::RunningLauncher launcher(fakes->env, [&](const stdfs::path& data) {
    dir = data / "minecraft/instances/pack";
    store = data / "minecraft/.qorn-store";
    orvi_test::write_instance_record(dir, orvi_test::kFakeGameId);
    orvi_test::write_file(dir / "mods/a.jar", "A");
    orvi_test::write_file(dir / "mods/b.jar", "B");
  });
  EventStream stream(launcher);
  const json instance = {{"instanceId", "pack"}};
  ASSERT_EQ(call(launcher, "accounts_microsoft_login", json::object())["accounts"].size(), 1u);
  // A play, until its work after play (the playable mark among it) is done too.
  size_t plays = 0;
  auto play = [&](const char* mode) {
    orvi_test::write_file(dir / "fake-game-mode.txt", mode);
    const size_t from = stream.events().size();
    EXPECT_TRUE(call(launcher, "launch_start", instance).is_null());
    return stream.wait_until([&](const auto& e) { return orvi_test::play_ended_and_recorded(e, from); }, 120s) &&
           orvi_test::wait_for_launches_done(launcher, ++plays);
  };

  // A change cut off after the start (the launcher did not see it happen) is undone by the launch
  // before the game starts; the play reaches a world and exits, so this state is the verified one.
  const auto verified = play_bridge_content(dir);
  {
    orvi_test::write_file(launcher.root() / "staging/c.jar", "C");
    ct::JournalTxn txn;
    txn.take("mods/a.jar", play_bridge_sha1("A"));
    txn.place_file("mods/c.jar", play_bridge_sha1("C"), launcher.root() / "staging/c.jar");
    ct::JournalOptions crash;
    crash.seams.crash_after = [](size_t step) { return step == 2; };
    ASSERT_FALSE(ct::run_journal({dir, store}, std::move(txn), "安装 C", crash));
    ASSERT_TRUE(ct::journal_pending(dir));
  }
  ASSERT_TRUE(play("exit"));
  EXPECT_FALSE(ct::journal_pending(dir));
  EXPECT_EQ(play_bridge_content(dir), verified);
  EXPECT_EQ(json::parse(orvi_test::read_file(dir / "Orvi/snapshot.json"))["verified"], true);
  EXPECT_TRUE(call(launcher, "content_crash_offer", instance).is_null());
  // What the captures learned is kept in the store's identity cache for the next ones.
  const json identities = json::parse(orvi_test::read_file(store / "identity.json"));
  size_t known_mods = 0;
  for (const auto& [key, sha1] : identities["fileHashes"].items()) known_mods += key.starts_with("mods/");
  EXPECT_GE(known_mods, 2u) << identities.dump();

  // A removal, then a crash: the offer and the timeline name the removal.
  EXPECT_TRUE(call(launcher, "content_remove", {{"instanceId", "pack"}, {"kind", "mod"}, {"fileName", "b.jar"}}).is_null());
  const auto removed = play_bridge_content(dir);
  ASSERT_TRUE(play("crash"));
  const json offer = call(launcher, "content_crash_offer", instance);
  EXPECT_EQ(offer["verified"], true) << offer.dump();
  EXPECT_EQ(offer["changes"], json::parse(R"([{"kind":"mod","change":"removed","title":"b","fromVersion":null,"toVersion":null}])"))
      << offer.dump();
  json view = call(launcher, "content_timeline", instance);
  EXPECT_EQ(play_bridge_summaries(view), (std::vector<std::string>{"删除 b", "已验证可玩"})) << view.dump();
  size_t launches = 0;
  std::string removal_node;
  for (const auto& e : view["entries"]) {
    launches += e["kind"] == "launch";
    if (e["kind"] == "snapshot" && e["summary"] == "删除 b") {
      removal_node = e["id"];
      EXPECT_EQ(e["isCurrent"], true) << e.dump();
      EXPECT_EQ(e["crashedAfter"], true) << e.dump();
    }
  }
  EXPECT_EQ(launches, 2u) << view.dump();
  ASSERT_FALSE(removal_node.empty());

  // While the game runs, every change is refused and nothing moves.
  {
    orvi_test::write_file(dir / "fake-game-mode.txt", "wait");
    const size_t from = stream.events().size();
    EXPECT_TRUE(call(launcher, "launch_start", instance).is_null());
    ASSERT_TRUE(stream.wait_until(
        [&](const auto& events) {
          for (size_t i = from; i < events.size(); ++i)
            if (events[i].name == "session-updated" && json::parse(events[i].data)["state"]["kind"] == "inWorld") return true;
          return false;
        },
        120s));
    for (const auto& [command, args] : std::vector<std::pair<std::string, json>>{
             {"content_remove", {{"instanceId", "pack"}, {"kind", "mod"}, {"fileName", "a.jar"}}},
             {"content_set_enabled", {{"instanceId", "pack"}, {"kind", "mod"}, {"fileName", "a.jar"}, {"enabled", false}}},
             {"content_restore_snapshot", instance},
             {"content_restore_timeline_node", {{"instanceId", "pack"}, {"nodeId", removal_node}}}}) {
      EXPECT_EQ(call(launcher, command, args, 400)["code"], "content.game_running") << command;
    }
    EXPECT_EQ(play_bridge_content(dir), removed);
    EXPECT_EQ(call(launcher, "launch_stop", instance), true);
    ASSERT_TRUE(stream.wait_until([&](const auto& e) { return orvi_test::play_ended_and_recorded(e, from); }, 30s));
    ASSERT_TRUE(orvi_test::wait_for_launches_done(launcher, ++plays));
  }

  // Back to the verified state, then forward again to the removal's node: byte for byte each time.
  EXPECT_EQ(call(launcher, "content_restore_snapshot", instance), 1);
  EXPECT_EQ(play_bridge_content(dir), verified);
  EXPECT_TRUE(call(launcher, "content_crash_offer", instance).is_null());
  EXPECT_EQ(call(launcher, "content_restore_timeline_node", {{"instanceId", "pack"}, {"nodeId", removal_node}}), 1);
  EXPECT_EQ(play_bridge_content(dir), removed);
  view = call(launcher, "content_timeline", instance);
  EXPECT_EQ(play_bridge_summaries(view),
            (std::vector<std::string>{"恢复到「删除 b」", "回到上次能玩的状态", "删除 b", "已验证可玩"}))
      << view.dump();
}
