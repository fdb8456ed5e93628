// Immediate content changes meet running jobs at the game folder's turn: a content job that is
// still downloading holds nothing of the content, one that holds the turn to place its files
// refuses them at once (switching one item does not wait behind it), a short holder of the turn
// is waited out by a switch, and an export refuses them for its whole run in every instance of
// its folder.
#include <gtest/gtest.h>

#include <future>
#include <nlohmann/json.hpp>

#include "app/dispatch.h"
#include "app/registry/surface.h"
#include "app/services/jobs.h"
#include "app/state.h"
#include "core/config/settings_store.h"
#include "core/jobs/holds.h"
#include "core/jobs/job_center.h"
#include "core/jobs/turns.h"
#include "support/shown_text.h"
#include "support/temp_dir.h"

using namespace launcher_app;
using nlohmann::json;
namespace stdfs = std::filesystem;
namespace jobs = launcher_core::jobs;

namespace {

struct ContentTurnFixture {
  orvi_test::TempDir dir;
  launcher_core::ManualClock clock;
  AppState state;
  std::unique_ptr<Dispatcher> dispatcher;
  stdfs::path game;
  stdfs::path pack;

  ContentTurnFixture() : game(dir / "game"), pack(dir / "game/instances/pack") {
    services::open_job_services(state, dir / "data", clock);
    state.data_dir = dir / "data";
    state.settings = std::make_shared<launcher_core::config::SettingsStore>(dir / "data/settings.json",
                                                                            launcher_core::config::Settings{});
    state.game_dir.set(game);
    state.turns = std::make_shared<jobs::GameDirTurns>();
    state.holds = jobs::PathHolds::create();
    auto surface = registry::build_command_surface();
    EXPECT_TRUE(surface.ok());
    dispatcher = std::make_unique<Dispatcher>(surface->commands, state);
    write_record("pack", "");
    // A second instance playing in the same folder.
    write_record("twin", R"(,"link":{"root":")" + pack.string() + R"(","version":"1.20.1","gameDir":")" + pack.string() +
                             R"(","launcher":"other"})");
    for (const char* name : {"a.jar", "b.jar", "c.jar"}) orvi_test::write_file(pack / "mods" / name, name);
  }
  void write_record(const std::string& id, const std::string& extra) {
    orvi_test::write_file(game / "instances" / id / "Orvi/instance.json",
                          R"({"format":2,"name":")" + id + R"(","gameVersion":"1.20.1","createdAt":1)" + extra + "}");
  }
  DispatchOutcome call(std::string_view name, const json& args) {
    return dispatcher->invoke(name, args.dump(), CallerContext{true}).get();
  }
  jobs::JobHandle start(const std::string& key, jobs::BusyActions blocks, std::string activity) {
    jobs::JobStartOptions o;
    o.claim = jobs::JobClaim{"pack", pack, blocks, std::move(activity)};
    return std::move(state.jobs->start_job(key, orvi_test::text("t"), jobs::ProgressUnit::Bytes, o)).value();
  }
};

json turn_toggle(const std::string& instance, const std::string& file) {
  return {{"instanceId", instance}, {"kind", "mod"}, {"fileName", file}, {"enabled", false}};
}
json turn_removal(const std::string& instance, const std::string& file) {
  return {{"instanceId", instance}, {"kind", "mod"}, {"fileName", file}};
}

}  // namespace

TEST(ContentTurn, ChangesMeetJobsAtTheTurn) {
  ContentTurnFixture f;
  using Kind = DispatchOutcome::Kind;
  auto install = f.start("content:pack:x", jobs::kContentJobBlocks, "安装内容");
  // Downloading: the job holds nothing of the content.
  EXPECT_EQ(f.call("content_set_enabled", turn_toggle("pack", "a.jar")).kind, Kind::Ok);
  EXPECT_EQ(f.call("content_remove", turn_removal("pack", "b.jar")).kind, Kind::Ok);

  // Placing: it holds the turn, and every change of either instance of the folder is refused at once.
  {
    auto placing = f.state.turns->get(f.pack)->try_lock();
    ASSERT_TRUE(placing);
    for (const auto& [command, args] : {std::pair<std::string, json>{"content_set_enabled", turn_toggle("pack", "c.jar")},
                                        {"content_set_enabled", turn_toggle("twin", "c.jar")},
                                        {"content_remove", turn_removal("pack", "c.jar")}}) {
      auto refused = f.call(command, args);
      ASSERT_EQ(refused.kind, Kind::RejectedAppError) << command << " " << refused.json;
      EXPECT_EQ(json::parse(refused.json)["code"], "instance.busy");
      EXPECT_EQ(json::parse(refused.json)["message"], "这个实例正在装东西，等装完再改（任务中心里能看到进度）");
    }
  }
  install.finish(jobs::JobState::Succeeded);

  // A short holder of the turn (no job) is waited out by a switch.
  {
    auto short_change = f.state.turns->get(f.pack)->try_lock();
    ASSERT_TRUE(short_change);
    auto waiting = std::async(std::launch::async, [&] { return f.call("content_set_enabled", turn_toggle("pack", "c.jar")); });
    short_change.reset();
    EXPECT_EQ(waiting.get().kind, Kind::Ok);
  }
  EXPECT_TRUE(stdfs::exists(f.pack / "mods/c.jar.disabled"));

  // An export refuses them for its whole run, naming itself, in the linked instance too.
  auto exporting = f.start("instance-export:pack", jobs::kExportBlocks, "导出");
  for (const char* instance : {"pack", "twin"}) {
    auto refused = f.call("content_remove", turn_removal(instance, "a.jar.disabled"));
    ASSERT_EQ(refused.kind, Kind::RejectedAppError) << refused.json;
    EXPECT_EQ(json::parse(refused.json)["code"], "instance.busy");
    EXPECT_EQ(json::parse(refused.json)["message"], "这个实例正在导出，等它做完再改（任务中心里能看到进度）");
  }
  exporting.finish(jobs::JobState::Succeeded);
}
