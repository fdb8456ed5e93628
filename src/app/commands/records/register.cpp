// Launch record commands: the history of an instance's launches, one launch's output, crash
// report and diagnosis, its output file shown in the file manager, a diagnostic bundle saved where
// the player chooses and the log shared through the paste service. They only read the record
// files (the bundle is the one file they write, where the player asked).
#include "app/registry/command.h"
#include "app/registry/describe_std.h"
#include "app/services/dialogs.h"
#include "app/services/records.h"
#include "app/services/start_tasks.h"
#include "core/fs/atomic.h"
#include "core/launch/diagnostics/bundle.h"
#include "core/launch/diagnostics/crash.h"
#include "core/launch/record/share.h"
#include "core/launch/record/store.h"
#include "core/net/mclogs.h"
#include "core/net/net_state.h"
#include "core/redact.h"
#include "platform/dialogs.h"
#include "platform/folders.h"
#include "platform/opener.h"

namespace launcher_app::commands::records {

namespace record = launcher_core::launch::record;
namespace diagnostics = launcher_core::launch::diagnostics;
namespace mclogs = launcher_core::net::mclogs;
namespace stdfs = std::filesystem;
using launcher_core::err;
using launcher_core::Result;
using launcher_core::Unit;
using registry::ExecMode;
using registry::make_command;

namespace {

// Upper limit on the output entries that launch_record_log returns. The last ones are kept, so a
// launch with 60000 entries comes back without its first 10000.
constexpr size_t kLogView = 50000;

// Kept apart from read_failed because the upload command has to hand over its error before the
// read starts, when there is no detail to add yet.
AppError read_failed_error() { return AppError::make("launch.record_read_failed", "读取这次启动的记录失败"); }
AppError read_failed(std::string_view detail) { return read_failed_error().with_detail(detail); }
AppError export_failed(std::string_view detail) {
  return AppError::make("launch.diagnostic_export_failed", "无法保存诊断包").with_detail(detail);
}

// The record module gets only a folder and does not see the AppState, so the id of the launch
// still running has to be passed in beside it.
Result<std::vector<record::LaunchRecord>, AppError> list(CommandContext& ctx, const std::string& instance_id) {
  ORVI_TRY(dir, services::record_game_dir(ctx.state, instance_id));
  return record::list_launch_records(dir, services::running_record_id(ctx.state, instance_id));
}

// An id that gives no usable path is answered with path.unsafe. Later problems are gathered in one
// string and share the code launch.record_reveal_failed, with the string as the detail.
Result<Unit, AppError> reveal(CommandContext& ctx, const std::string& instance_id, const std::string& record_id) {
  ORVI_TRY(dir, services::record_game_dir(ctx.state, instance_id));
  // The id comes from the interface, so record_log_path, which can refuse it, makes the path
  // instead of a plain join here.
  auto path = record::record_log_path(dir, record_id);
  if (!path) return err(AppError::from_error("path.unsafe", path.error()));
  // The desktop has no portable "select this file"; the file must exist and its folder opens.
  std::error_code ec;
  const stdfs::path file = stdfs::absolute(path.value(), ec);
  std::string problem;
  // ec still holds the outcome of absolute and must be read before is_regular_file overwrites it.
  // The error_code overloads also keep a missing or unreadable file from throwing, so it ends up
  // in the message instead.
  if (ec || !stdfs::is_regular_file(file, ec)) {
    problem = "文件不存在：" + launcher_core::fs::display_path(file);
  } else if (auto opened = launcher_platform::opener::open_path(file.parent_path()); !opened) {
    problem = opened.error();
  }
  if (!problem.empty()) return err(AppError::make("launch.record_reveal_failed", "打不开记录所在的文件夹").with_detail(problem));
  return Unit{};
}

}  // namespace

// Each handler first turns the instance id into its game folder and passes on the error if that
// fails, then works on the record inside that folder. The history and the reveal run inline; the
// others are tasks that do their slow work in run_blocking.
void register_commands(registry::CommandRegistry& reg) {
  reg.add(make_command("launch_records", ExecMode::Inline, {"instance_id"},
                       " 这个实例最近的启动记录（最多 20 次），新的在前。",
                       [](CommandContext& ctx, std::string instance_id) { return list(ctx, instance_id); }));
  // The code and text given to fails_as repeat those of read_failed_error, here and in the next
  // two commands, so they have to be changed together.
  reg.add(registry::fails_as("launch.record_read_failed", "读取这次启动的记录失败", make_command("launch_record_log", ExecMode::Task, {"instance_id", "record_id"},
                       " 某一次的游戏输出（最多最后 5 万条）。",
                       [](CommandContext& ctx, std::string instance_id, std::string record_id) -> Result<record::RecordLog, AppError> {
                         ORVI_TRY(dir, services::record_game_dir(ctx.state, instance_id));
                         auto read = ctx.run_blocking([&] { return record::read_record_log(dir, record_id, kLogView); });
                         // The store's error text survives only as the detail; the interface sees
                         // the command's own code.
                         if (!read) return err(read_failed(read.error().to_string()));
                         return std::move(read).value();
                       })));
  reg.add(registry::fails_as("launch.record_read_failed", "读取这次启动的记录失败", make_command("launch_record_crash", ExecMode::Task, {"instance_id", "record_id"},
                       " 某一次复制下来的崩溃报告；没崩溃过时为空。",
                       [](CommandContext& ctx, std::string instance_id,
                          std::string record_id) -> Result<std::optional<std::string>, AppError> {
                         ORVI_TRY(dir, services::record_game_dir(ctx.state, instance_id));
                         // An error means the report could not be read, while an empty optional
                         // means this launch left none, so a launch without a crash is not shown
                         // as a failure.
                         auto read = ctx.run_blocking([&] { return record::read_crash_report(dir, record_id); });
                         if (!read) return err(read_failed(read.error().to_string()));
                         return std::move(read).value();
                       })));
  reg.add(registry::fails_as("launch.record_read_failed", "读取这次启动的记录失败", make_command("launch_record_diagnosis", ExecMode::Task, {"instance_id", "record_id"},
                       " 对指定的历史记录判断故障类型。读取在后台执行，旧记录也能重新判断。",
                       [](CommandContext& ctx, std::string instance_id,
                          std::string record_id) -> Result<diagnostics::CrashKind, AppError> {
                         ORVI_TRY(dir, services::record_game_dir(ctx.state, instance_id));
                         // Only the folder and the record id go in, so a launch from an earlier
                         // session is diagnosed in the same way as a recent one.
                         auto kind = ctx.run_blocking([&] { return diagnostics::diagnose_record(dir, record_id); });
                         if (!kind) return err(read_failed(kind.error().to_string()));
                         return kind.value();
                       })));
  // Answers true once the ZIP is written, false when the player cancels, and an error when
  // building, asking or writing fails. As above, the code and text match those of export_failed.
  reg.add(registry::fails_as("launch.diagnostic_export_failed", "无法保存诊断包", make_command("launch_record_diagnostic_export", ExecMode::Task, {"instance_id", "record_id"},
                       " 在用户选择的位置保存 ZIP。取消保存返回 false。",
                       [](CommandContext& ctx, std::string instance_id, std::string record_id) -> Result<bool, AppError> {
                         ORVI_TRY(dir, services::record_game_dir(ctx.state, instance_id));
                         const auto home = launcher_platform::home_dir();
                         // An empty version in the state is replaced, so the bundle builder always
                         // gets some text to write down.
                         const std::string version = ctx.state.version.empty() ? "0.7.0" : ctx.state.version;
                         return ctx.run_blocking([&]() -> Result<bool, AppError> {
                           // Built before the dialog opens, so a record that cannot be bundled
                           // fails without first asking the player for a place. Cancelling then
                           // only drops the bundle held in memory.
                           auto bundle = diagnostics::build_diagnostic_bundle(dir, record_id, home, version);
                           if (!bundle) return err(export_failed(bundle.error().to_string()));
                           auto chosen = launcher_platform::dialogs::save_file(
                               {services::dialog_words(ctx.state, {"保存 Orvi 诊断包", "Save the Orvi diagnostics bundle"}),
                                launcher_platform::dialogs::FileFilter{
                                    services::dialog_words(ctx.state, {"ZIP 诊断包", "ZIP diagnostics bundle"}), {"zip"}},
                                "Orvi-diagnostic-" + record_id + ".zip"},
                               services::quitting(ctx.state));
                           // The result has two layers: an outer error means the dialog itself
                           // failed, and an empty value inside means the player closed it, which
                           // is a normal answer.
                           if (!chosen) return err(export_failed(chosen.error()));
                           if (!chosen.value()) return false;
                           if (auto written = launcher_core::fs::atomic::atomic_write(*chosen.value(), bundle.value()); !written) {
                             // The detail joins the write error with the text of its source, so
                             // the underlying cause is not lost.
                             return err(export_failed(written.error().to_string() + ": " + written.error().source_text()));
                           }
                           return true;
                         });
                       })));
  reg.add(make_command("launch_record_reveal", ExecMode::Inline, {"instance_id", "record_id"},
                       " 在资源管理器里选中这一次的输出文件（想发给别人看时用）。",
                       [](CommandContext& ctx, std::string instance_id, std::string record_id) {
                         return reveal(ctx, instance_id, record_id);
                       }));
  reg.add(make_command("launch_record_upload_log", ExecMode::Task, {"instance_id", "record_id"},
                       " 手动将指定启动记录的脱敏日志（含崩溃报告，如有）上传至 " + std::string(mclogs::kServiceName) + "，返回分享链接。",
                       [](CommandContext& ctx, std::string instance_id,
                          std::string record_id) -> Result<mclogs::MclogsUpload, AppError> {
                         ORVI_TRY(dir, services::record_game_dir(ctx.state, instance_id));
                         // The text is built before the client is looked at, so an unreadable
                         // record is reported as such even when the network is not ready. Nothing
                         // is sent until both are there.
                         ORVI_TRY(text, ctx.run_blocking_or(read_failed_error(),
                                                            [&] { return record::build_share_text(dir, record_id); }));
                         // A missing network state and a state without an API client both end as
                         // null here and share one error.
                         auto client = ctx.state.net ? ctx.state.net->api_client() : nullptr;
                         if (!client) {
                           return err(AppError::make("launch.log_upload_failed", "上传日志到 " + std::string(mclogs::kServiceName) + " 失败")
                                          .with_detail("网络还没准备好"));
                         }
                         mclogs::UploadOptions options;
                         options.home = launcher_platform::home_dir();
                         auto sent = ctx.run_blocking([&] { return mclogs::upload_log(client, text, options); });
                         if (sent) return std::move(sent).value();
                         // A launch with nothing to send gets its own code, because trying again
                         // would not help, whereas other failures may pass.
                         if (sent.error().kind == mclogs::MclogsError::Kind::Empty) {
                           return err(AppError::make("launch.log_upload_empty", "此次启动没有可上传的日志内容"));
                         }
                         // The error text is redacted before it becomes the detail, since a
                         // network error can quote parts of the request and the detail is returned
                         // to the interface.
                         return err(AppError::make("launch.log_upload_failed", "上传日志到 " + std::string(mclogs::kServiceName) + " 失败")
                                        .with_detail(launcher_core::redact::redact(sent.error().to_string())));
                       }));
}

}  // namespace launcher_app::commands::records
