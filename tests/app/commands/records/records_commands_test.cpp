// The launch record commands called through the dispatcher, with a blocking pool that drops the
// work it is given (as a stopping pool does).
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "app/dispatch.h"
#include "app/registry/surface.h"
#include "app/state.h"
#include "support/temp_dir.h"

namespace {

using launcher_app::DispatchOutcome;
using nlohmann::json;

TEST(RecordCommands, ASharedLogWhoseReadNeverRunsAnswersTheRecordReadFailure) {
  orvi_test::TempDir dir;
  launcher_app::AppState state;
  state.game_dir.set(dir / "game");
  orvi_test::write_file(dir / "game/instances/pack/Orvi/instance.json",
                        R"({"format":2,"name":"Pack","gameVersion":"1.20.1","createdAt":1})");
  auto surface = launcher_app::registry::build_command_surface();
  ASSERT_TRUE(surface.ok());
  launcher_app::Dispatcher dropping(surface->commands, state, {}, [](std::function<void()>) {});
  const json args = {{"instanceId", "pack"}, {"recordId", "1700000000000-a1b2c3"}};
  auto out = dropping.invoke("launch_record_upload_log", args.dump(), launcher_app::CallerContext{true}).get();
  ASSERT_EQ(out.kind, DispatchOutcome::Kind::RejectedAppError) << out.json;
  const json error = json::parse(out.json);
  EXPECT_EQ(error["code"], "launch.record_read_failed");
  EXPECT_EQ(error["message"], "读取这次启动的记录失败");
  EXPECT_EQ(error["detail"], "后台任务在结束前被取消");
}

}  // namespace
