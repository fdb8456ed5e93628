// A command whose blocking work fails itself (the work throws, or a stopping pool drops it before
// it ends) answers the failure its declaration names, with the failure's text as detail, in both
// languages; a command that declares none answers the internal error. The pools here let a row's
// first pieces of blocking work run and fail every later one, so each command gets as far as the
// task of its row and no further; work whose failure has a fallback lets the command go on.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <atomic>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "app/dispatch.h"
#include "app/registry/surface.h"
#include "app/services/claims.h"
#include "app/services/drops.h"
#include "app/services/exports.h"
#include "app/services/images.h"
#include "app/services/jobs.h"
#include "app/services/linked_roots.h"
#include "app/services/modpack_import.h"
#include "app/state.h"
#include "core/auth/accounts.h"
#include "core/auth/vault.h"
#include "core/claims/service.h"
#include "core/config/settings_store.h"
#include "core/external/roots_file.h"
#include "core/java/java.h"
#include "core/java/runtime/discovery.h"
#include "core/jobs/holds.h"
#include "core/jobs/turns.h"
#include "core/modpack/export/records.h"
#include "core/redact.h"
#include "platform/dialogs.h"
#include "support/answering_dialogs.h"
#include "support/english_text.h"
#include "support/java_fakes.h"
#include "support/pack_files.h"
#include "support/temp_dir.h"

using namespace launcher_app;
using nlohmann::json;
namespace stdfs = std::filesystem;
namespace pdialogs = launcher_platform::dialogs;

namespace {

// An application state put together by hand, with just enough on disk and in its services for each
// row's command to reach the blocking work that is to fail. Members are destroyed in reverse
// order, so the temporary folder, declared first, goes last, and the clock handed to the job
// services outlives the state.
struct FailingPoolFixture {
  orvi_test::TempDir dir;
  launcher_core::ManualClock clock;
  AppState state;
  stdfs::path game;
  stdfs::path other_root;
  // Every picker answers at once with a place the command can use.
  std::shared_ptr<orvi_test::AnsweringDialogs> pickers = std::make_shared<orvi_test::AnsweringDialogs>();
  std::shared_ptr<const registry::CommandRegistry> commands;
  // A runtime the launcher downloaded, for the deletion.
  std::filesystem::path runtime;
  // An open claim of one hand-fetched file, for the pick.
  std::optional<launcher_core::claims::ClaimGuard> claim;

  // Both paths are built from dir, so dir has to stay declared before them.
  FailingPoolFixture() : game(dir / "game"), other_root(dir / "other/.minecraft") {
    services::open_job_services(state, dir / "data", clock);
    state.data_dir = dir / "data";
    launcher_core::config::Settings settings;
    // The setting starts at backups-now while the folder picker answers backups-new, so choosing a
    // folder is a real move. A failed move must leave this value as it is, which the first test
    // checks after its rows.
    settings.worlds.backup_dir = (dir / "backups-now").string();
    state.settings = std::make_shared<launcher_core::config::SettingsStore>(dir / "data/settings.json", settings);
    state.game_dir.set(game);
    state.turns = std::make_shared<launcher_core::jobs::GameDirTurns>();
    state.holds = launcher_core::jobs::PathHolds::create();
    state.images = std::make_shared<services::ImageTokens>();
    // This instance and its world w are what in_a and the world rows name; without them a command
    // could be refused before it posts any work.
    orvi_test::write_file(game / "instances/a/Orvi/instance.json",
                          R"({"format":2,"name":"a","gameVersion":"1.20.1","createdAt":1})");
    orvi_test::write_file(game / "instances/a/saves/w/level.dat", "level");
    // A second game folder outside the launcher's own, for the rows about linked folders.
    orvi_test::write_file(other_root / "versions/v/v.json", "{}");
    stdfs::create_directories(dir / "backups-new");
    stdfs::create_directories(dir / "backups-now");
    // Only the path is given; no picture is written there. The rows that pick a file fail before
    // its content matters.
    pickers->file = dir / "picked.png";
    pickers->folder = dir / "backups-new";
    pdialogs::set_provider(pickers);
    // The word found is the suggestionId that the linked_roots_add row sends.
    services::linked_roots(state)->remember("found", other_root);
    state.module_services.put(std::make_shared<services::PendingPacks>());
    state.ignore_system_java = true;
    runtime = game / ".qorn-java/java-runtime-gamma";
    orvi_test::make_java_home(runtime, "17.0.8");
    // The marker file is written beside the fake Java home, so the folder has both a runtime and
    // the launcher's marker when java_delete looks for it.
    orvi_test::write_file(runtime / launcher_core::java::runtime::kRuntimeMarker, "{}");
    // This has to come before claim_service is asked for a claim below.
    services::setup_curseforge_and_claims(state, true);
    EXPECT_TRUE(services::set_curseforge_key(state, "test-key").ok());
    launcher_core::claims::ManualFile wanted;
    wanted.project_id = 1;
    wanted.file_id = 10;
    wanted.file_name = "wanted.jar";
    wanted.required = true;
    // Forty times the letter a has the length of a hex SHA-1 but is not the hash of any file made
    // here.
    wanted.sha1 = std::string(40, 'a');
    wanted.path = "mods/wanted.jar";
    launcher_core::claims::ClaimRequest request;
    request.job_id = "job";
    request.files = {wanted};
    request.store_dir = game / ".qorn-store";
    // The guard is kept in the fixture, so the claim's id can be used by the claim_pick rows of
    // both tests.
    claim = services::claim_service(state)->start_claim(std::move(request));
    EXPECT_TRUE(claim);
    // The command table is built once and shared by every Dispatcher the tests make; only the pool
    // differs between them.
    auto surface = registry::build_command_surface();
    EXPECT_TRUE(surface.ok());
    commands = surface->commands;
  }
  // The claim is let go while the state that holds its service is still whole. The provider is
  // taken out so that a later test cannot reach pickers that name a deleted temporary folder.
  ~FailingPoolFixture() {
    claim.reset();
    pdialogs::set_provider(nullptr);
  }

  // A dropped pack of the player's own ("own") and one out of an unpacked bundle ("bundled"): each
  // call takes its token, so they are dropped afresh.
  void drop_packs() {
    // Builds one dropped file. No pack is written at its path, since the rows fail before the pack
    // is read.
    auto entry = [&](const char* name, bool bundled) {
      launcher_core::drops::DropEntry e;
      e.file.name = name;
      e.file.path = dir / "drops" / name;
      // Having an unpack folder is what sets the bundled pack apart: its row expects
      // drop.pack_failed where the player's own pack expects modpack.failed. The callback given
      // here does nothing.
      if (bundled) e.unpack = launcher_core::drops::UnpackFolder(dir / "drops", [](std::filesystem::path) {});
      return e;
    };
    services::drop_service(state)->registry.refill({{"own", entry("own.mrpack", false)}, {"bundled", entry("b.mrpack", true)}});
  }
};

// One command call and the whole error it must answer. A command with several pieces of blocking
// work has a row for each failing piece under test, told apart by passes: 0 fails its dialog, 1
// lets the dialog through and fails what follows.
struct Row {
  const char* command;
  json args;
  const char* code;
  const char* message;  // "{}": the failure's text
  const char* english;
  int passes = 0;            // pieces of blocking work that run before the failing one
  // By default the error's detail is the failure's text alone. Two rows set their own: java_add
  // after its picker, which gives the redacted path, and instances_export_preview, which puts the
  // text inside a sentence.
  std::string detail = "{}";
};

// A way for blocking work to fail, with the text that the error must then carry. The text belongs
// to the pool and not to the row, so each row can be checked against both pools.
struct Pool {
  const char* name;
  Poster fail;
  const char* detail;
};

// Runs the first `passes` pieces of work in place and hands every later one to the failing pool.
Poster failing_after(int passes, const Pool& pool) {
  // A std::function can be copied, and each copy of the lambda copies its captures. The count sits
  // behind a shared pointer so that all copies go on with the same one, and it is atomic because
  // work may be posted from more than one thread.
  auto posted = std::make_shared<std::atomic<int>>(0);
  // The failing poster is captured by value, so the result does not depend on the Pool it was made
  // from.
  return [posted, passes, fail = pool.fail](std::function<void()> work) {
    // fetch_add gives the count before the addition. With passes 1 the first piece sees 0 and
    // runs, the second sees 1 and fails; with passes 0 the very first one fails. Work that passes
    // runs on the posting thread, before the post returns.
    if (posted->fetch_add(1) < passes) work();
    else fail(std::move(work));
  };
}

// Puts the failure's text in place of the first pair of braces; a text without them comes back
// unchanged. So one comparison serves both fixed messages and those that quote the failure.
std::string filled(std::string text, const std::string& failure) {
  if (auto at = text.find("{}"); at != std::string::npos) text.replace(at, 2, failure);
  return text;
}

// Adds the fixture's instance to a command's arguments, replacing an instanceId that is already
// there.
json in_a(json more = json::object()) {
  more["instanceId"] = "a";
  return more;
}

}  // namespace

// Runs each row under both pools against one shared fixture, then checks that the failures changed
// nothing they should have kept. The last part covers the other outcomes: a command with no
// declared failure, and work whose failure has a fallback, where the command must still succeed.
TEST(TaskFailureRows, EachCommandAnswersItsOwnFailureWhenItsWorkFailsItself) {
  FailingPoolFixture f;
  // The id is taken from the mounted form of the path, not from the path as the fixture spells it,
  // and the linked_roots_restore row sends it.
  const std::string other_id = launcher_core::external::root_id(launcher_core::external::mount_form(f.other_root));
  const json world = in_a({{"folder", "w"}});
  const json record = in_a({{"recordId", "r1"}});
  const json export_options = {{"format", "fullOffline"}, {"name", "a"}, {"version", "1"}, {"selectedKeys", json::array()}};
  const std::string runtime_id = launcher_core::java::java_id(f.runtime);
  const std::string claim_id = f.claim->claim()->id;
  // The order is free only as long as failing work leaves the fixture alone: instance a must
  // survive its instances_delete row, because later rows and the second pool use it again. A new
  // row whose work succeeds in changing something would break that.
  const Row rows[] = {
      {"worlds_list", in_a(), "worlds.failed", "读取存档失败", "The worlds could not be read."},
      {"worlds_recent", json::object(), "worlds.failed", "读取存档失败", "The worlds could not be read."},
      {"worlds_recent_servers", json::object(), "servers.failed", "读取服务器列表失败", "The server list could not be read."},
      {"backups_usage", json::object(), "backup.failed", "统计备份占用失败",
       "Orvi could not add up the space the world backups take."},
      {"backups_clear", json::object(), "backup.failed", "删除备份失败", "The world backups could not be deleted."},
      // The folder dialog is a step of its own before the move.
      {"backups_dir_choose", json::object(), "dialog.failed", "打开选择窗口失败", "The file dialog could not be opened."},
      {"backups_dir_choose", json::object(), "backup.failed", "迁移世界备份失败",
       "Moving the world backups to the new folder failed.", 1},
      {"backups_dir_reset", json::object(), "backup.failed", "迁回世界备份失败",
       "Moving the world backups back to their usual place failed."},
      {"instances_screenshots", in_a(), "screenshots.failed", "读取截图失败", "Orvi could not read the screenshots."},
      {"worlds_background_pick", world, "dialog.failed", "打开选择窗口失败", "The file dialog could not be opened."},
      {"worlds_background_pick", world, "background.save_failed", "保存背景图失败",
       "The background could not be saved or its settings could not be read.", 1},
      {"worlds_auto_covers_list", world, "background.unreadable", "读取自动封面失败",
       "The automatic covers could not be read."},
      // The save dialog is a step of its own before the file is written.
      {"worlds_save_share_card", {{"suggestedName", "w"}, {"pngBase64", "iVBORw0KGgo="}}, "dialog.failed",
       "打开保存窗口失败", "The file dialog could not be opened."},
      {"worlds_save_share_card", {{"suggestedName", "w"}, {"pngBase64", "iVBORw0KGgo="}}, "share_card.save_failed",
       "保存分享卡片失败", "The share card could not be saved.", 1},
      {"sync_overview", json::object(), "sync.failed", "读取同步状态失败", "The sync status could not be read."},
      {"sync_preview", json::object(), "sync.failed", "检查同步差异失败", "Checking what the sync would change failed."},
      {"sync_apply", {{"strategy", "merge"}, {"sourceInstanceId", nullptr}}, "sync.failed", "执行同步任务失败",
       "The sync could not be run."},
      {"sync_shared_options_get", json::object(), "sync.failed", "读取共享游戏设置失败",
       "The shared game options could not be read."},
      {"sync_shared_options_set", {{"entries", json::object()}}, "sync.failed", "保存共享游戏设置失败",
       "The shared game options could not be saved."},
      {"sync_shared_servers_list", json::object(), "sync.failed", "读取共享服务器列表失败",
       "The shared server list could not be read."},
      {"sync_shared_servers_add", {{"name", "s"}, {"address", "example.org"}}, "sync.failed", "添加共享服务器失败",
       "The server could not be added to the shared list."},
      {"sync_shared_servers_remove", {{"address", "example.org"}}, "sync.failed", "删除共享服务器失败",
       "The server could not be removed from the shared list."},
      {"sync_shared_packs_list", {{"kind", "resourcePacks"}}, "sync.failed", "读取共享包列表失败",
       "The shared packs could not be listed."},
      {"sync_shared_packs_remove", {{"kind", "resourcePacks"}, {"name", "p.zip"}}, "sync.failed", "删除共享包失败",
       "The shared pack could not be deleted."},
      {"sync_shared_commands_get", json::object(), "sync.failed", "读取共享命令记录失败",
       "The shared command history could not be read."},
      {"sync_shared_commands_set", {{"lines", json::array()}}, "sync.failed", "保存共享命令记录失败",
       "The shared command history could not be saved."},
      {"sync_shared_hotbar_clear", json::object(), "sync.failed", "清空共享创造物品栏失败",
       "The shared creative hotbars could not be cleared."},
      {"sync_import_from_instance",
       in_a({{"importOptions", true}, {"importServers", true}, {"importCommands", true}, {"importHotbar", true}}),
       "sync.failed", "从实例导入到共享库失败", "Importing from the instance into the shared library failed."},
      {"linked_roots_discover", json::object(), "linked.discover_failed", "找目录失败",
       "Orvi could not look for other launchers' folders."},
      {"linked_roots_add", {{"suggestionId", "found"}}, "linked.scan_failed", "扫描目录失败",
       "Orvi could not read the linked folder."},
      {"linked_roots_restore", {{"id", other_id}}, "linked.scan_failed", "扫描目录失败",
       "Orvi could not read the linked folder."},
      {"foreign_list", json::object(), "foreign.list_failed", "找别的启动器的实例失败",
       "Looking for other launchers' instances failed."},
      {"launch_preflight", in_a(), "launch.failed", "启动前检查失败", "The check before starting the game failed."},
      // Every picker's dialog is blocking work of its own before the rest.
      {"instances_cover_pick", in_a(), "dialog.failed", "打开选择窗口失败", "The file dialog could not be opened."},
      {"instances_cover_pick", in_a(), "background.save_failed", "保存实例封面失败",
       "The instance cover could not be saved.", 1},
      {"game_dir_choose", json::object(), "dialog.failed", "打开选择窗口失败", "The file dialog could not be opened."},
      {"foreign_pick", json::object(), "dialog.failed", "打开选择窗口失败", "The file dialog could not be opened."},
      {"linked_roots_pick", json::object(), "dialog.failed", "打开选择窗口失败", "The file dialog could not be opened."},
      {"modpack_pick", json::object(), "dialog.failed", "打开选择窗口失败", "The file dialog could not be opened."},
      {"settings_export", json::object(), "dialog.failed", "打开保存窗口失败", "The file dialog could not be opened."},
      {"settings_import", json::object(), "dialog.failed", "打开选择窗口失败", "The file dialog could not be opened."},
      {"launch_record_log", record, "launch.record_read_failed", "读取这次启动的记录失败",
       "The record of this start could not be read."},
      {"launch_record_crash", record, "launch.record_read_failed", "读取这次启动的记录失败",
       "The record of this start could not be read."},
      {"launch_record_diagnosis", record, "launch.record_read_failed", "读取这次启动的记录失败",
       "The record of this start could not be read."},
      {"launch_record_diagnostic_export", record, "launch.diagnostic_export_failed", "无法保存诊断包",
       "The diagnostic bundle could not be saved."},
      {"launch_record_upload_log", record, "launch.record_read_failed", "读取这次启动的记录失败",
       "The record of this start could not be read."},
      {"content_mod_deps", in_a(), "content.deps_failed", "分析模组依赖失败",
       "The mod dependencies could not be analysed."},
      {"content_mod_impact", in_a({{"fileNames", json::array()}, {"action", "disable"}}), "content.impact_failed",
       "分析模组影响失败", "What this change would break could not be analysed."},
      {"storage_scan", json::object(), "storage.scan_failed", "统计存储占用失败",
       "Orvi could not scan the game folder. Try again later."},
      {"storage_clean_cache", json::object(), "storage.clean_failed", "清理缓存失败", "Cleaning up failed. Try again later."},
      {"storage_unused_versions", json::object(), "storage.scan_failed", "扫描闲置游戏版本失败",
       "Orvi could not scan the game folder. Try again later."},
      {"storage_clean_unused_versions", {{"ids", {"old"}}}, "storage.clean_failed", "清理闲置版本失败",
       "Cleaning up failed. Try again later."},
      {"java_add", json::object(), "dialog.failed", "打开选择窗口失败", "The file dialog could not be opened."},
      // After the picker: a probe that never ends finds no usable runtime in the picked folder.
      {"java_add", json::object(), "java.invalid", "这不是能用的 Java。请选 Java 文件夹里 bin 下面的 java",
       "This is not a usable Java. Choose the java program in the bin folder of a Java installation.", 1,
       launcher_core::redact::redact(f.pickers->file->string())},
      {"memory_clean", json::object(), "memory.clean_failed", "内存优化失败", "The memory optimisation did not finish."},
      {"instances_delete", in_a(), "instance.trash_failed", "移到回收站失败", "It could not be moved to the Trash."},
      {"claim_folder_choose", json::object(), "dialog.failed", "打开选择窗口失败", "The file dialog could not be opened."},
      {"claim_pick", {{"claimId", claim_id}}, "dialog.failed", "打开选择窗口失败", "The file dialog could not be opened."},
      {"instances_export", in_a({{"token", nullptr}, {"options", export_options}}), "dialog.failed", "打开保存窗口失败",
       "The file dialog could not be opened."},
      // The scan's failure is a modpack error of the export, its text the failure's.
      {"instances_export_preview", in_a(), "modpack.export_failed", "整合包有问题：读取实例文件的任务异常结束：{}",
       "The modpack could not be exported.", 0, "整合包有问题：读取实例文件的任务异常结束：{}"},
      // After the picker: reading the pack.
      {"modpack_pick", json::object(), "modpack.failed", "读取整合包失败", "The modpack could not be read.", 1},
      {"modpack_update_preview_file", in_a(), "modpack.failed", "读取整合包失败", "The modpack could not be read.", 1},
      {"drops_modpack", {{"token", "own"}}, "modpack.failed", "读取整合包失败", "The modpack could not be read."},
      {"drops_modpack", {{"token", "bundled"}}, "drop.pack_failed", "读整合包失败", "The modpack could not be read."},
      {"drops_check", {{"tokens", json::array()}, {"instanceId", "a"}}, "drop.check_failed", "检查文件失败",
       "The dropped files could not be checked."},
      // After the scan that finds the runtime: its deletion.
      {"java_delete", {{"id", runtime_id}}, "java.delete_failed", "删除 Java 失败", "Deleting the Java failed.", 1},
  };
  // The throwing pool fails inside the post itself. The stopped one returns normally and destroys
  // the work without running it, so the command must learn from that destruction that no result
  // will come; otherwise the get below would wait forever.
  const Pool pools[] = {
      {"throwing", [](std::function<void()>) { throw std::runtime_error("pool fault"); }, "pool fault"},
      {"stopped", [](std::function<void()>) {}, "后台任务在结束前被取消"},
  };
  for (const auto& pool : pools) {
    // Each token appears in one row, so one refill is enough for a pass over the table; without it
    // the second pool would find both tokens used up.
    f.drop_packs();
    for (const auto& row : rows) {
      SCOPED_TRACE(std::string(pool.name) + " pool, " + row.command + " " + row.args.dump());
      // A new Dispatcher for each row starts the count of passed work at zero again.
      Dispatcher dispatcher(f.commands, f.state, {}, failing_after(row.passes, pool));
      auto out = dispatcher.invoke(row.command, row.args.dump(), CallerContext{true}).get();
      // A failed ASSERT leaves the whole test, not just this row, because nothing below can be
      // read from an answer that is no application error. The EXPECT lines let the remaining rows
      // run.
      ASSERT_EQ(out.kind, DispatchOutcome::Kind::RejectedAppError) << out.json;
      const auto error = AppError::from_json(out.json);
      ASSERT_TRUE(error.has_value()) << out.json;
      EXPECT_EQ(error->code, row.code);
      // Only the message of instances_export_preview has braces. Under the throwing pool it ends
      // in pool fault; all other messages must be the same for both pools.
      EXPECT_EQ(error->message, filled(row.message, pool.detail));
      // For java_add after its picker the detail has no braces, so it is the redacted path under
      // either pool.
      EXPECT_EQ(error->detail, filled(row.detail, pool.detail));
      // The English texts are compared as they stand, without filling in, so the failure's own
      // text must not show up in them.
      EXPECT_EQ(orvi_test::english_text(error->local_text(), error->message), row.english);
    }
  }
  // The runtime whose deletion failed is still there; the setting still names the old backup folder;
  // the folder whose scan failed stays in the file, for the next rescan to mount.
  EXPECT_TRUE(std::filesystem::exists(f.runtime / "release"));
  // Both the choosing and the resetting of the backup folder have failed by now, twice each.
  EXPECT_EQ(f.state.settings->snapshot().worlds.backup_dir, (f.dir / "backups-now").string());
  // The list is loaded from its file and not asked of the service, so this checks what a later
  // start would find.
  const auto remembered = launcher_core::external::load_linked_roots(services::linked_roots(f.state)->file());
  // linked_roots_add ran once under each pool for the same folder, and the file still has a single
  // entry.
  EXPECT_EQ(remembered.size(), 1u);
  // One that declares no failure of its own keeps the internal error (after its dialog).
  Dispatcher after_dialog(f.commands, f.state, {}, failing_after(1, pools[0]));
  // The one piece of work let through is the dialog, which answers backups-new; the piece after it
  // throws.
  auto out = after_dialog.invoke("linked_roots_pick", "{}", CallerContext{true}).get();
  ASSERT_EQ(out.kind, DispatchOutcome::Kind::RejectedAppError) << out.json;
  EXPECT_EQ(AppError::from_json(out.json)->code, "app.internal");
  // This one takes the failing poster directly, so already the first piece of work fails. It
  // serves the checks below, except the picked pack, which needs work to pass first.
  Dispatcher dispatcher(f.commands, f.state, {}, pools[0].fail);
  // Scans that never end find nothing; their lists still answer.
  out = dispatcher.invoke("java_list", "{}", CallerContext{true}).get();
  ASSERT_EQ(out.kind, DispatchOutcome::Kind::Ok) << out.json;
  // The fixture's runtime is still on disk, so the empty list comes from the failed scan and not
  // from a lack of Javas.
  EXPECT_EQ(json::parse(out.json)["entries"], json::array()) << out.json;
  out = dispatcher.invoke("memory_programs", "{}", CallerContext{true}).get();
  ASSERT_EQ(out.kind, DispatchOutcome::Kind::Ok) << out.json;
  EXPECT_EQ(json::parse(out.json), json::array()) << out.json;
  out = dispatcher.invoke("modpack_readiness", R"({"gameVersion":"1.20.1"})", CallerContext{true}).get();
  ASSERT_EQ(out.kind, DispatchOutcome::Kind::Ok) << out.json;
  // A scan that failed must give null here, meaning that no Java was found, and the command as a
  // whole still succeeds.
  EXPECT_EQ(json::parse(out.json)["javaFound"], nullptr) << out.json;
  // A picked pack that was read: its Javas are scanned last, and the choice is made without them.
  orvi_test::write_pack(f.dir / "p.mrpack",
                        {{"modrinth.index.json", json{{"formatVersion", 1}, {"game", "minecraft"}, {"versionId", "1.0"},
                                                      {"name", "P"}, {"files", json::array()},
                                                      {"dependencies", {{"minecraft", "1.20.1"}}}}.dump()}});
  // From here on the picker names a real pack, the smallest needed: an index with no files and one
  // dependency on the game.
  f.pickers->file = f.dir / "p.mrpack";
  // Two pieces pass, the dialog and the reading of the pack; the third, the Java scan, fails.
  Dispatcher after_read(f.commands, f.state, {}, failing_after(2, pools[0]));
  out = after_read.invoke("modpack_pick", "{}", CallerContext{true}).get();
  ASSERT_EQ(out.kind, DispatchOutcome::Kind::Ok) << out.json;
  // The pack was kept for the next step although the scan failed: the answer has a token of 32
  // characters.
  EXPECT_EQ(json::parse(out.json)["token"].get<std::string>().size(), 32u) << out.json;
  EXPECT_EQ(json::parse(out.json)["readiness"]["javaFound"], nullptr) << out.json;
  // A match whose fingerprinting never ends makes no CurseForge link and reports no error.
  namespace pex = launcher_core::modpack::pack_export;
  orvi_test::write_file(f.game / "instances/a/mods/m.jar", "jar");
  pex::ExportPlanItem item;
  item.key = "mods/m.jar";
  item.label = "m.jar";
  // The size of 3 is the length of the text jar written to the file above, so plan and disk agree.
  item.files = {pex::ExportFile{"mods/m.jar", f.game / "instances/a/mods/m.jar", 3}};
  item.is_content_file = true;
  pex::ExportPlan plan;
  plan.name = "a";
  plan.items = {item};
  // The plan is put into the session store directly, because getting it through the preview
  // command would need blocking work, which fails under this dispatcher.
  const std::string token = services::export_sessions(f.state)->insert("a", plan);
  out = dispatcher.invoke("instances_export_match", json{{"token", token}}.dump(), CallerContext{true}).get();
  ASSERT_EQ(out.kind, DispatchOutcome::Kind::Ok) << out.json;
  // Both error fields must be null as well as both lists empty: the failed fingerprinting is not
  // passed on as an error of either site.
  EXPECT_EQ(json::parse(out.json), (json{{"modrinthLinked", json::array()}, {"curseforgeLinked", json::array()},
                                         {"modrinthError", nullptr}, {"curseforgeError", nullptr}}));
}

namespace {

// Every dialog fails itself where it would open (it throws), and keeps the thread it was opened on.
struct ThrowingDialogs : pdialogs::Provider {
  std::mutex mutex;  // guards: opened_on
  std::vector<std::thread::id> opened_on;

  // The thread is noted before the throw, so a dialog that fails still leaves its trace. Being
  // noreturn lets the overrides below, which have to return an answer, consist of this call alone.
  [[noreturn]] void fail() {
    {
      // The tests read the list on their own thread while dialogs add to it on threads of the
      // pool, hence the lock.
      std::lock_guard lock(mutex);
      opened_on.push_back(std::this_thread::get_id());
    }
    throw std::runtime_error("dialog fault");
  }
  pdialogs::Answer pick_file(const pdialogs::FileDialog&) override { fail(); }
  pdialogs::ManyAnswer pick_files(const pdialogs::FileDialog&) override { fail(); }
  pdialogs::Answer save_file(const pdialogs::FileDialog&) override { fail(); }
  pdialogs::Answer pick_folder(const std::string&) override { fail(); }
};

}  // namespace

// Every picker opens its dialog as work of the blocking pool: a dialog that fails itself answers
// "dialog.failed" with the failure's text, in both languages, whatever the command's own failure is.
TEST(TaskFailureRows, EveryPickerAnswersItsDialogsFailure) {
  // The fixture comes first and so is destroyed last; its destructor also takes out the throwing
  // provider set below.
  FailingPoolFixture f;
  auto dialogs = std::make_shared<ThrowingDialogs>();
  // Replaces the answering pickers that the fixture installed.
  pdialogs::set_provider(dialogs);
  // The file has to exist before the accounts service is opened below. Its one account, aa11, is
  // the one the skin upload row names.
  orvi_test::write_file(f.dir / "data/accounts.json",
                        R"({"schemaVersion":3,"onboarded":true,"selected":"aa11","accounts":[
                            {"id":"aa11","kind":"microsoft","name":"OrviPlayer","uuid":"0123456789abcdef0123456789abcdef",
                             "skin":null,"capes":[],"addedAt":5.0}]})");
  launcher_core::auth::AccountsOptions accounts;
  accounts.data_dir = f.dir / "data";
  // A new vault in memory holds no credentials, so the skin upload must get as far as its dialog
  // without any.
  accounts.vault = std::make_shared<launcher_core::auth::MemoryVault>();
  accounts.client_id = ORVI_TEST_MSA_CLIENT_ID;
  // The fixture sets up no accounts service; the first test has no row that needs one.
  f.state.accounts = launcher_core::auth::AccountsService::open(accounts);
  const json export_options = {{"format", "fullOffline"}, {"name", "a"}, {"version", "1"}, {"selectedKeys", json::array()}};
  // The Chinese message tells opening from saving, while the English text is the same for both.
  // That is why a row carries only the Chinese one.
  const char* open_failed = "打开选择窗口失败";
  const char* save_failed = "打开保存窗口失败";
  // Code, detail and English text are the same for every picker and are checked as constants in
  // the loop. A command with a new picker needs only a row here.
  const struct {
    const char* command;
    json args;
    const char* message;
  } rows[] = {
      {"game_dir_choose", json::object(), open_failed},
      {"instances_cover_pick", in_a(), open_failed},
      {"foreign_pick", json::object(), open_failed},
      {"linked_roots_pick", json::object(), open_failed},
      {"backups_dir_choose", json::object(), open_failed},
      {"worlds_background_pick", in_a({{"folder", "w"}}), open_failed},
      {"java_add", json::object(), open_failed},
      {"claim_folder_choose", json::object(), open_failed},
      {"claim_pick", {{"claimId", f.claim->claim()->id}}, open_failed},
      {"modpack_pick", json::object(), open_failed},
      {"modpack_update_preview_file", in_a(), open_failed},
      {"settings_import", json::object(), open_failed},
      {"accounts_skin_upload", {{"accountId", "aa11"}, {"model", nullptr}}, open_failed},
      {"worlds_save_share_card", {{"suggestedName", "w"}, {"pngBase64", "iVBORw0KGgo="}}, save_failed},
      {"instances_export", in_a({{"token", nullptr}, {"options", export_options}}), save_failed},
      {"settings_export", json::object(), save_failed},
  };
  // The command runs here; the pool runs each piece of work on a thread of its own.
  const Poster pool = [](std::function<void()> work) { std::thread(std::move(work)).detach(); };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.command);
    // Emptied for each row, so that the count of one below is about this row's dialog alone.
    dialogs->opened_on.clear();
    Dispatcher dispatcher(f.commands, f.state, {}, pool);
    auto out = dispatcher.invoke(row.command, row.args.dump(), CallerContext{true}).get();
    ASSERT_EQ(out.kind, DispatchOutcome::Kind::RejectedAppError) << out.json;
    const auto error = AppError::from_json(out.json);
    ASSERT_TRUE(error.has_value()) << out.json;
    // Commands with a failure of their own, such as backup.failed for backups_dir_choose, must not
    // answer with it here, since the dialog comes before that work.
    EXPECT_EQ(error->code, "dialog.failed");
    EXPECT_EQ(error->message, row.message);
    // The text of the exception thrown on the pool's thread has to reach the answer unchanged.
    EXPECT_EQ(error->detail, "dialog fault");
    EXPECT_EQ(orvi_test::english_text(error->local_text(), error->message), "The file dialog could not be opened.");
    std::lock_guard lock(dialogs->mutex);
    // Exactly one entry: the command did open its dialog, and it did not try a second time after
    // the failure. The check also has to come before the first entry is read.
    ASSERT_EQ(dialogs->opened_on.size(), 1u);
    // invoke was called on this thread, so a dialog opened in place would have noted the same id.
    // A different one shows that it went through the pool.
    EXPECT_NE(dialogs->opened_on[0], std::this_thread::get_id());
  }
}
