// The export commands in process: sessions under their tokens (eight at most), the export job
// after a stand-in save dialog, its steps and final line, and the archive record behind the
// reveal command.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <memory>
#include <optional>
#include <string>

#include "app/dispatch.h"
#include "app/registry/surface.h"
#include "app/services/exports.h"
#include "app/services/jobs.h"
#include "app/state.h"
#include "core/config/settings_store.h"
#include "core/jobs/holds.h"
#include "core/jobs/turns.h"
#include "platform/dialogs.h"
#include "support/answering_dialogs.h"
#include "support/temp_dir.h"

using namespace launcher_app;
using nlohmann::json;
namespace stdfs = std::filesystem;
namespace pdialogs = launcher_platform::dialogs;

namespace {

// Members go in reverse order, so the dispatcher is destroyed before the state it was built over,
// and the temp directory last, after whatever still keeps files in it.
struct ExportFixture {
  orvi_test::TempDir dir;
  launcher_core::ManualClock clock;
  AppState state;
  std::unique_ptr<Dispatcher> dispatcher;
  stdfs::path game;
  // Answers the save dialog with `file` (none: the player closed it).
  std::shared_ptr<orvi_test::AnsweringDialogs> dialogs = std::make_shared<orvi_test::AnsweringDialogs>();

  // `game` is built from `dir`, which works because `dir` is declared first. The tests set no
  // `state.spawn` and read a job's final row right after the command, so they rely on the job
  // having ended by the time the call returns.
  ExportFixture() : game(dir / "game") {
    services::open_job_services(state, dir / "data", clock);
    state.data_dir = dir / "data";
    state.settings = std::make_shared<launcher_core::config::SettingsStore>(dir / "data/settings.json",
                                                                            launcher_core::config::Settings{});
    state.game_dir.set(game);
    state.turns = std::make_shared<launcher_core::jobs::GameDirTurns>();
    state.holds = launcher_core::jobs::PathHolds::create();
    auto surface = registry::build_command_surface();
    EXPECT_TRUE(surface.ok());
    dispatcher = std::make_unique<Dispatcher>(surface->commands, state);
    pdialogs::set_provider(dialogs);
  }
  // The provider is set for the whole process through a free function, so it is cleared here to
  // keep this fixture's dialogs out of the next test.
  ~ExportFixture() { pdialogs::set_provider(nullptr); }

  DispatchOutcome call(std::string_view name, const json& args) { return dispatcher->invoke(name, args.dump(), CallerContext{true}).get(); }
  // An outcome of the wrong kind is recorded with the command's name and its answer, and null
  // comes back instead of parsed text.
  json ok(std::string_view name, const json& args = json::object()) {
    auto out = call(name, args);
    EXPECT_EQ(out.kind, DispatchOutcome::Kind::Ok) << name << ": " << out.json;
    return out.kind == DispatchOutcome::Kind::Ok ? json::parse(out.json) : json();
  }
  // Gives back the error code alone. The empty string for a wrong kind matches none of the codes
  // the tests expect.
  std::string refused(std::string_view name, const json& args) {
    auto out = call(name, args);
    EXPECT_EQ(out.kind, DispatchOutcome::Kind::RejectedAppError) << name << ": " << out.json;
    return out.kind == DispatchOutcome::Kind::RejectedAppError ? json::parse(out.json)["code"].get<std::string>() : "";
  }
  // Besides the record, the instance gets just the two files that `export_args` selects, which is
  // why a finished export counts two.
  void instance(const std::string& id) {
    orvi_test::write_file(game / "instances" / id / "Orvi/instance.json",
                          R"({"format":2,"name":"My Pack","gameVersion":"1.20.1","createdAt":1})");
    orvi_test::write_file(game / "instances" / id / "options.txt", "lang:en_us");
    orvi_test::write_file(game / "instances" / id / "config/a.toml", "a = 1");
  }
  // Looks the job up through the history command, as the page would. An id that is not there gives
  // null, so comparisons on the row fail instead of matching.
  json job(const std::string& id) {
    for (const auto& row : ok("jobs_history"))
      if (row["id"] == id) return row;
    return json();
  }
};

// The blank name and empty version leave the defaults to the command: "My Pack" from the record
// and "1.0.0". The token is json so that a test can pass null for no session.
json export_args(const std::string& id, const json& token, const std::string& format = "fullOffline") {
  return {{"instanceId", id},
          {"token", token},
          {"options", {{"format", format}, {"name", " "}, {"version", ""}, {"selectedKeys", {"options.txt", "config/a.toml"}}}}};
}

TEST(ExportCommands, SessionsHoldEightAndBelongToTheirInstance) {
  ExportFixture f;
  f.instance("pack");
  f.instance("other");
  std::vector<std::string> tokens;
  // Nine previews of one instance leave one session: a newer preview takes the place of the
  // earlier one, so `tokens[0]` has expired while `tokens[8]` still answers.
  for (int i = 0; i < 9; ++i) tokens.push_back(f.ok("instances_export_preview", {{"instanceId", "pack"}})["token"]);
  EXPECT_EQ(services::export_sessions(f.state)->size(), 1u);
  EXPECT_EQ(f.refused("instances_export_match", {{"token", tokens[0]}}), "export.expired");
  EXPECT_EQ(f.ok("instances_export_match", {{"token", tokens[8]}}),
            (json{{"modrinthLinked", json::array()}, {"curseforgeLinked", json::array()},
                  {"modrinthError", nullptr}, {"curseforgeError", nullptr}}));
  // A refused preview must not open a session, so the count is still one afterwards.
  EXPECT_EQ(f.refused("instances_export_preview", {{"instanceId", "missing"}}), "instance.not_found");
  EXPECT_EQ(services::export_sessions(f.state)->size(), 1u);

  // Closing the save dialog: no job, the session stays. The dialog offers the format's file.
  const std::string other = f.ok("instances_export_preview", {{"instanceId", "other"}})["token"];
  EXPECT_TRUE(f.ok("instances_export", export_args("pack", other, "modrinth")).is_null());
  EXPECT_EQ(f.dialogs->last.default_name, "My Pack-1.0.0.mrpack");
  EXPECT_EQ(f.dialogs->last.filter->extensions, std::vector<std::string>{"mrpack"});

  // Another instance's token leaves that session alone; the job scans the instance itself.
  f.dialogs->file = f.dir / "out.zip";
  const std::string job_id = f.ok("instances_export", export_args("pack", other));
  // The match still answers for `other`, which shows that the export of "pack" did not spend it.
  EXPECT_EQ(f.ok("instances_export_match", {{"token", other}})["modrinthError"], nullptr);
  json row = f.job(job_id);
  EXPECT_EQ(row["state"], "succeeded") << row;
  EXPECT_EQ(row["title"], "导出整合包 out.zip");
  EXPECT_EQ(row["steps"][0]["label"], "扫描实例文件");
  EXPECT_EQ(row["progress"]["message"], "已导出（共 2 个文件）");
  EXPECT_TRUE(stdfs::is_regular_file(f.dir / "out.zip"));
  EXPECT_EQ(services::exported_files(f.state)->find(job_id), f.dir / "out.zip");

  // The session of this instance is taken: the job starts writing at once, and the token is spent.
  const std::string mine = f.ok("instances_export_preview", {{"instanceId", "pack"}})["token"];
  // The chosen path has no extension; the archive is written as again.zip, following the
  // fullOffline format.
  f.dialogs->file = f.dir / "again";
  const std::string taken_job = f.ok("instances_export", export_args("pack", mine));
  row = f.job(taken_job);
  EXPECT_EQ(row["state"], "succeeded") << row;
  // The preview's scan is reused, so no scanning step may come first. An empty step list is just
  // as good.
  EXPECT_TRUE(row["steps"].empty() || row["steps"][0]["label"] != "扫描实例文件") << row;
  EXPECT_TRUE(stdfs::is_regular_file(f.dir / "again.zip"));
  EXPECT_EQ(f.refused("instances_export_match", {{"token", mine}}), "export.expired");
}

TEST(ExportCommands, AFailedExportLeavesNothingToReveal) {
  ExportFixture f;
  f.instance("pack");
  f.dialogs->file = f.dir / "missing-folder/pack.zip";
  // With a good path form but no such folder, the command itself succeeds and the failure shows in
  // the job's row.
  const std::string job_id = f.ok("instances_export", export_args("pack", nullptr));
  json row = f.job(job_id);
  EXPECT_EQ(row["state"], "failed") << row;
  EXPECT_TRUE(row["error"].get<std::string>().starts_with("文件操作失败：")) << row;
  // No archive was recorded for the failed job, so there is nothing to look up by its id.
  EXPECT_EQ(f.refused("instances_reveal_export", {{"jobId", job_id}}), "export.not_found");
  // Discarding a token that is not held is no error, so a page may discard without checking first.
  EXPECT_TRUE(f.ok("instances_export_discard", {{"token", "never-issued"}}).is_null());

  // A relative answer from the dialog is refused by the command itself, before there is a job id
  // to give back.
  f.dialogs->file = stdfs::path("relative.zip");
  EXPECT_EQ(f.refused("instances_export", export_args("pack", nullptr)), "dialog.failed");
}

}  // namespace
