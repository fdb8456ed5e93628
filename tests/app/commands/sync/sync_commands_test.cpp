// The sync commands through the dispatcher: the bulk apply is refused while a game runs before any
// file is touched, and the editors answer an empty value for a library file that is not text.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "app/dispatch.h"
#include "app/registry/surface.h"
#include "app/state.h"
#include "core/sync/library.h"
#include "support/temp_dir.h"

namespace {

namespace stdfs = std::filesystem;
using Kind = launcher_app::DispatchOutcome::Kind;

// Sends sync commands by name with JSON arguments through a dispatcher built from the registered
// command surface, so argument parsing and error serialisation are exercised too. The data and
// game folders lie in a temporary directory, and outcomes are checked by kind first and then by
// their JSON.
struct SyncFixture {
  orvi_test::TempDir tmp;
  launcher_app::AppState state;
  std::unique_ptr<launcher_app::Dispatcher> dispatcher;

  SyncFixture() {
    state.data_dir = tmp / "data";
    state.game_dir.set(tmp / "game");
    auto surface = launcher_app::registry::build_command_surface();
    EXPECT_TRUE(surface.ok()) << surface.error();
    dispatcher = std::make_unique<launcher_app::Dispatcher>(surface->commands, state);
  }
  // Waits on the returned future, so a command has finished before the test looks at the disk.
  launcher_app::DispatchOutcome call(std::string_view name, std::string args = "{}") {
    return dispatcher->invoke(name, std::move(args), launcher_app::CallerContext{true}).get();
  }
};

TEST(SyncCommands, TheBulkApplyIsRefusedWhileAGameRunsAndTheEditorsReadWhatTheyCan) {
  SyncFixture f;
  // Stays true for the whole test, so the reads further down also show that a running game does
  // not block the editors.
  f.state.game_running = [] { return true; };
  auto refused = f.call("sync_apply", R"({"strategy":"merge","sourceInstanceId":null})");
  ASSERT_EQ(refused.kind, Kind::RejectedAppError) << refused.json;
  const auto error = nlohmann::json::parse(refused.json);
  EXPECT_EQ(error["code"], "sync.game_running");
  EXPECT_EQ(error["message"], "游戏正在运行，请先退出游戏再执行批量同步");
  // Has to come before the writes below, which create this folder themselves.
  EXPECT_FALSE(stdfs::exists(launcher_core::sync::library_folder(f.tmp / "game")));

  const stdfs::path shared = launcher_core::sync::library_folder(f.tmp / "game");
  // The bytes 0xff and 0xfe never occur in valid UTF-8.
  orvi_test::write_file(shared / "options.txt", "fov:\xff\n");
  orvi_test::write_file(shared / "command_history.txt", "/say \xfe\n");
  for (auto [command, empty] : {std::pair{"sync_shared_options_get", "{}"}, std::pair{"sync_shared_commands_get", "[]"}}) {
    auto out = f.call(command);
    ASSERT_EQ(out.kind, Kind::Ok) << command << ": " << out.json;
    EXPECT_EQ(nlohmann::json::parse(out.json), nlohmann::json::parse(empty)) << command;
  }
}

}  // namespace
