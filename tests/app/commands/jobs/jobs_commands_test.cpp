/*
 * Runs the job and claim-folder commands through the dispatcher and compares their JSON answers
 * with the state they leave behind. The fixture opens the job services on a temporary folder and
 * subscribes to job events before any job exists, so a test can check both the answers and the
 * sequence of changes. Jobs are started and ended by hand through their handles, without real
 * downloads. The claim-folder tests first need a settings store, which the fixture adds on
 * request. The last test opens the job services alone, on a history file prepared beforehand.
 */
#include <gtest/gtest.h>
#include "orvi_test_paths.h"

#include <nlohmann/json.hpp>

#include "app/services/jobs.h"
#include "app/dispatch.h"
#include "app/registry/command_table.h"
#include "app/registry/surface.h"
#include "app/state.h"
#include "core/config/settings_store.h"
#include "core/java/retry_recipe.h"
#include "core/jobs/history.h"
#include "support/temp_dir.h"
#include "support/shown_text.h"

using namespace launcher_app;
using launcher_core::jobs::JobState;
using launcher_core::java::kJavaRecipe;
using launcher_core::java::RetryJava;
using Kind = DispatchOutcome::Kind;

namespace {

const CallerContext kPage{true};

// The folder and the clock are declared before the state and so outlive it. No settings, events or
// net are set up, which is enough for the job commands; the claim-folder tests add their settings
// themselves.
struct Fixture {
  orvi_test::TempDir dir;
  launcher_core::ManualClock clock;
  AppState state;
  std::shared_ptr<const registry::CommandRegistry> registry;
  std::unique_ptr<Dispatcher> dispatcher;
  // Optional because a receiver can only come from subscribe(), and state.jobs exists only after
  // open_job_services has run in the constructor.
  std::optional<launcher_core::BroadcastChannel<launcher_core::jobs::JobSnapshot>::Receiver> events;

  Fixture() {
    services::open_job_services(state, dir.path(), clock);
    events.emplace(state.jobs->subscribe());
    auto surface = registry::build_command_surface();
    EXPECT_TRUE(surface.ok());
    registry = surface->commands;
    dispatcher = std::make_unique<Dispatcher>(registry, state);
  }
  // Empty settings saved to settings.json in the fixture folder (returned); Downloads beside it.
  std::filesystem::path use_settings_file() {
    // Building the store puts no file on disk; settings.json appears with the first successful
    // save. Tests use the file's existence to tell whether a command has saved. The Downloads
    // folder is only named here, not created.
    state.settings = std::make_shared<launcher_core::config::SettingsStore>(dir / "settings.json",
                                                                            launcher_core::config::Settings{});
    state.system_downloads_dir = dir / "Downloads";
    return dir / "settings.json";
  }
  DispatchOutcome call(std::string_view name, std::string args = "{}") {
    return dispatcher->invoke(name, std::move(args), kPage).get();
  }
  // Gives the test the handle that keeps the job running until it is finished, failed or released.
  // The key must be free: start_job refuses one that a running job holds, and the result is
  // unwrapped here without a check.
  launcher_core::jobs::JobHandle start(const std::string& key, bool retryable = false) {
    launcher_core::jobs::JobStartOptions o;
    // The stored recipe, here Java 17, is what a later retry hands to the registered starter. A
    // job started without it has nothing to be started from again.
    if (retryable) o.retry = launcher_core::jobs::store_job_retry_recipe(kJavaRecipe, RetryJava{17});
    return std::move(*state.jobs->start_job(key, orvi_test::text("下载 Java 17"), launcher_core::jobs::ProgressUnit::Bytes, o));
  }
};

// The id is pasted into the JSON without escaping, so it must not contain quotes or backslashes.
std::string id_arg(const std::string& id) { return R"({"id":")" + id + R"("})"; }

}  // namespace

TEST(JobCommands, MatchTheCommandTable) {
  Fixture f;
  auto rows = registry::load_command_table(std::string(ORVI_SOURCE_DIR) + "/data/command_table.tsv");
  ASSERT_TRUE(rows.ok());
  // check_against_table returns the differences as text. Comparing with an empty list makes a
  // failing test print each mismatch between the registered commands and the table.
  EXPECT_EQ(registry::check_against_table(*f.registry, *rows), std::vector<std::string>{});
}

TEST(JobCommands, ListPauseResumeCancelRemove) {
  Fixture f;
  auto h = f.start("java:17");
  std::string id = h.id();
  auto list = nlohmann::json::parse(f.call("jobs_list").json);
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0]["id"], id);
  EXPECT_EQ(list[0]["state"], "running");
  EXPECT_TRUE(list[0].contains("diagnosis"));

  // The answer says whether anything changed: the first pause gives true, the second finds the job
  // already paused and gives false.
  EXPECT_EQ(f.call("jobs_pause", id_arg(id)).json, "true");
  EXPECT_EQ(f.call("jobs_pause", id_arg(id)).json, "false");
  EXPECT_EQ(f.call("jobs_resume", id_arg(id)).json, "true");
  EXPECT_EQ(f.call("jobs_remove", id_arg(id)).json, "false");  // still running
  EXPECT_EQ(f.call("jobs_cancel", id_arg(id)).json, "true");
  // An unknown id is a normal false, while an id of the wrong type, as in the next call, is
  // rejected before the command can look anything up.
  EXPECT_EQ(f.call("jobs_cancel", id_arg("nope")).json, "false");
  EXPECT_EQ(f.call("jobs_cancel", R"({"id":5})").kind, Kind::RejectedString);
  // Cancelling only asks the job to stop. Once the handle is let go, the job is found in the
  // history as cancelled, and from there it can be removed.
  h.release();
  EXPECT_EQ(nlohmann::json::parse(f.call("jobs_history").json)[0]["state"], "cancelled");
  EXPECT_EQ(f.call("jobs_remove", id_arg(id)).json, "true");
  EXPECT_EQ(f.call("jobs_history").json, "[]");

  // Every change reached the job-event channel, in order.
  std::vector<std::string> states;
  // try_recv does not wait. The loop collects snapshots until the channel answers with something
  // else, which means nothing more is queued.
  for (;;) {
    auto r = f.events->try_recv();
    auto* s = std::get_if<launcher_core::jobs::JobSnapshot>(&r);
    if (!s) break;
    states.emplace_back(launcher_core::jobs::to_string(s->state));
  }
  // Four entries for start, pause, resume and cancel. The second pause, the refused removal, the
  // unknown id and the later removal from the history sent no snapshot.
  EXPECT_EQ(states, (std::vector<std::string>{"running", "paused", "running", "cancelled"}));
}

TEST(JobCommands, RetryAnswersWithAppErrors) {
  Fixture f;
  auto missing = f.call("jobs_retry", id_arg("nope"));
  EXPECT_EQ(missing.kind, Kind::RejectedAppError);
  EXPECT_EQ(missing.json, R"({"code":"jobs.not_found","message":"找不到这个任务，可能已经清掉了","detail":null})");

  auto h = f.start("java:17", true);
  std::string id = h.id();
  h.fail(orvi_test::text("下载失败"));
  // No starter is registered for the Java recipe yet, so even a failed job that carries a recipe
  // answers jobs.not_retryable.
  auto unavailable = f.call("jobs_retry_failed", id_arg(id));  // no receipt: whole-job retry
  EXPECT_EQ(unavailable.kind, Kind::RejectedAppError);
  EXPECT_NE(unavailable.json.find("jobs.not_retryable"), std::string::npos);

  // Holds the handles of retried jobs so they stay running after the starter returns. It is
  // declared after the fixture and so is destroyed before the job center goes.
  std::vector<launcher_core::jobs::JobHandle> started;
  // The starter is looked up by recipe name and gets the decoded RetryJava. The id it returns
  // becomes the command's answer, a JSON string with quotes.
  f.state.retry_starters->add<RetryJava>(std::string(kJavaRecipe), [&](const RetryJava&)
                                             -> launcher_core::Result<std::string, launcher_core::jobs::JobError> {
    started.push_back(f.start("java:17", true));
    return started.back().id();
  });
  auto ok = f.call("jobs_retry", id_arg(id));
  ASSERT_EQ(ok.kind, Kind::Ok) << ok.json;
  EXPECT_EQ(ok.json, "\"" + started.back().id() + "\"");
  auto again = f.call("jobs_retry", id_arg(started.back().id()));  // still running
  EXPECT_EQ(again.json, R"({"code":"jobs.not_retryable","message":"只有失败或取消的任务能重试","detail":null})");

  // The history survives a restart through jobs-history.json.
  started.back().finish(JobState::Failed, orvi_test::text("又失败了"));
  f.state.jobs->save_jobs_history();
  AppState next;
  services::open_job_services(next, f.dir.path(), f.clock);
  auto hist = next.jobs->job_history_snapshots();
  // Two jobs failed under the key java:17, yet one entry remains, and it carries the second error.
  // The failure that was retried does not stay beside its successor.
  ASSERT_EQ(hist.size(), 1u);
  EXPECT_EQ(hist[0].error, "又失败了");
  // The recipe is saved with the entry, so the job can still be retried after a restart.
  EXPECT_TRUE(next.jobs->find_job_entry(hist[0].id)->retry);

  // Clearing the history also deletes what unfinished pack imports left (they cannot be retried
  // any more); other leftovers of the temporary folder are not this clean-up's.
  const auto tmp = f.dir / "game/.qorn-tmp";
  // Two leftovers side by side: an import folder that the clean-up must delete and a copy folder
  // it must leave. The game directory is set afterwards so that the command looks below this
  // .qorn-tmp.
  orvi_test::write_file(tmp / "import-mr-abc/mods/a.jar", "a");
  orvi_test::write_file(tmp / "copy-1/x", "x");
  f.state.game_dir.set(f.dir / "game");
  f.call("jobs_clear_history");
  EXPECT_EQ(f.call("jobs_history").json, "[]");
  EXPECT_FALSE(std::filesystem::exists(tmp / "import-mr-abc"));
  EXPECT_TRUE(std::filesystem::exists(tmp / "copy-1/x"));
}

TEST(ClaimFolderCommands, InfoAndReset) {
  Fixture f;
  const auto settings_path = f.use_settings_file();
  // Dumping through the JSON library gives the path quoted and escaped, ready to be placed in the
  // expected answers below.
  const std::string downloads = nlohmann::json((f.dir / "Downloads").string()).dump();

  EXPECT_EQ(f.call("claim_folder_info").json, R"({"path":)" + downloads + R"(,"custom":false})");
  auto chosen = f.dir / "chosen";
  std::filesystem::create_directories(chosen);
  ASSERT_TRUE(f.state.settings->update([&](auto& s) { s.download.claim_folder = chosen.string(); }));
  EXPECT_EQ(f.call("claim_folder_info").json,
            R"({"path":)" + nlohmann::json(chosen.string()).dump() + R"(,"custom":true})");
  std::filesystem::remove(chosen);  // gone: the Downloads folder is watched, the setting stays
  // custom tells whether a folder is set, not whether it is the one in use. With the chosen folder
  // gone, path falls back to Downloads while custom stays true.
  EXPECT_EQ(f.call("claim_folder_info").json, R"({"path":)" + downloads + R"(,"custom":true})");

  auto reset = f.call("claim_folder_reset");
  ASSERT_EQ(reset.kind, Kind::Ok) << reset.json;
  EXPECT_EQ(reset.json, R"({"path":)" + downloads + R"(,"custom":false})");
  EXPECT_TRUE(std::filesystem::exists(settings_path));  // written even when nothing changed
  EXPECT_FALSE(f.state.settings->snapshot().download.claim_folder);

  f.state.system_downloads_dir.reset();
  // With neither a choice nor a system Downloads folder there is nothing to fall back to, so path
  // is null instead of an error.
  EXPECT_EQ(f.call("claim_folder_info").json, R"({"path":null,"custom":false})");
}

// The picker is the platform folder dialog; a stand-in zenity on PATH answers it.
TEST(ClaimFolderCommands, ChooseStoresThePickedFolderAndCancelLeavesTheSettings) {
  Fixture f;
  const auto settings_path = f.use_settings_file();
  const auto bin = f.dir / "bin";
  const auto chosen = f.dir / "补件";
  std::filesystem::create_directories(bin);
  std::filesystem::create_directories(chosen);
  // Each call replaces the script and makes it executable again, so one name can play a cancel, a
  // choice and a breakdown in turn.
  auto fake_zenity = [&](const std::string& body) {
    orvi_test::write_file(bin / "zenity", "#!/bin/sh\n" + body);
    std::filesystem::permissions(bin / "zenity", std::filesystem::perms::owner_all);
  };
  const std::string old_path = std::getenv("PATH") ? std::getenv("PATH") : "";
  // PATH holds just this folder, so an installed zenity cannot be found. The scripts still run
  // because they name /bin/sh in full and use commands built into the shell.
  setenv("PATH", bin.c_str(), 1);

  fake_zenity("exit 1\n");  // closed without choosing
  // Exit code 1 means the user closed the dialog. That is a successful null, and nothing is saved,
  // so settings.json does not exist yet.
  auto cancelled = f.call("claim_folder_choose");
  EXPECT_EQ(cancelled.kind, Kind::Ok);
  EXPECT_EQ(cancelled.json, "null");
  EXPECT_FALSE(std::filesystem::exists(settings_path));

  // The dialog prints the path with a line break after it. The checks below expect the path
  // without it, in the answer, in memory and in the file, here with a non-ASCII folder name.
  fake_zenity("printf '%s\\n' '" + chosen.string() + "'\n");
  auto picked = f.call("claim_folder_choose");
  ASSERT_EQ(picked.kind, Kind::Ok) << picked.json;
  EXPECT_EQ(picked.json, R"({"path":)" + nlohmann::json(chosen.string()).dump() + R"(,"custom":true})");
  EXPECT_EQ(f.state.settings->snapshot().download.claim_folder, chosen.string());
  EXPECT_EQ(nlohmann::json::parse(orvi_test::read_file(settings_path))["download"]["claimFolder"], chosen.string());

  // Any exit code other than success or the cancel code 1 must not pass for a cancel; 5 stands for
  // a dialog that broke.
  fake_zenity("echo broken >&2; exit 5\n");
  auto failed = f.call("claim_folder_choose");
  EXPECT_EQ(failed.kind, Kind::RejectedAppError);
  EXPECT_NE(failed.json.find(R"("code":"dialog.failed","message":"打开选择窗口失败")"), std::string::npos);

  // A settings file that cannot be written: the error, and the previous folder stays.
  f.state.settings = std::make_shared<launcher_core::config::SettingsStore>(
      settings_path / "settings.json", f.state.settings->snapshot());  // under a file
  // By now settings.json is a regular file, so no settings file can be created below it. The
  // picked folder differs from the stored one, so a change kept in memory after the failed save
  // would be noticed.
  fake_zenity("printf '/elsewhere\\n'\n");
  auto unsaved = f.call("claim_folder_choose");
  EXPECT_EQ(unsaved.kind, Kind::RejectedAppError);
  EXPECT_NE(unsaved.json.find("settings.save_failed"), std::string::npos);
  EXPECT_EQ(f.state.settings->snapshot().download.claim_folder, chosen.string());
  setenv("PATH", old_path.c_str(), 1);
}

// A history file that could neither be read nor kept aside (every backup name taken) is never
// written over: the center keeps this run's history in memory only.
TEST(JobServices, UnreadableHistoryThatCannotBeKeptIsNeverSavedOver) {
  orvi_test::TempDir dir;
  launcher_core::ManualClock clock(5000);
  const std::string newer = R"({"format":9,"jobs":[]})";
  orvi_test::write_file(dir / "jobs-history.json", newer);
  // The clock stands at 5000 and the backup names count up from there, so these files take 5000 to
  // 5999 and leave no name for setting the unreadable history aside.
  for (int i = 0; i < 1000; ++i) orvi_test::write_file(dir / ("jobs-history.json.corrupt-" + std::to_string(5000 + i)), "");
  AppState state;
  services::open_job_services(state, dir.path(), clock);
  auto h = std::move(*state.jobs->start_job("k", orvi_test::text("下载"), launcher_core::jobs::ProgressUnit::Bytes, {}));
  h.finish(JobState::Succeeded);
  state.jobs->save_jobs_history();
  // The finished job is in the history in memory, while the file still holds its first contents
  // byte for byte after an explicit save.
  EXPECT_EQ(state.jobs->job_history_snapshots().size(), 1u);
  EXPECT_EQ(orvi_test::read_file(dir / "jobs-history.json"), newer);
}
