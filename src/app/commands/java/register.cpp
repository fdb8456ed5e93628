// The Java commands of the settings page: the list of every usable Java, adding one by hand,
// the default per major, forgetting a hand-added one, deleting a downloaded one, and installing
// the official runtime of a major as a job. Every command that changes something answers with
// the whole refreshed list.
#include "app/commands/java/errors.h"
#include "app/logging.h"
#include "app/registry/command.h"
#include "app/registry/describe_std.h"
#include "app/services/java.h"
#include "app/services/start_tasks.h"
#include "app/state.h"
#include "core/java/prefs/prefs.h"
#include "core/java/runtime/remove.h"
#include "core/text/unicode.h"
#include "app/services/dialogs.h"

namespace launcher_app::commands::java {

namespace core_java = launcher_core::java;
namespace runtime = launcher_core::java::runtime;
using core_java::prefs::JavaOverview;
using core_java::prefs::JavaPrefs;
using launcher_core::err;
using launcher_core::Result;
using registry::ExecMode;
using registry::make_command;

namespace {

constexpr std::string_view kSystem = "launcher_app_lib::system";

// A fresh scan (file work on the blocking pool); a scan that never ends finds nothing.
std::vector<core_java::JavaInstall> scan(CommandContext& ctx) { return services::scan_javas(ctx); }

// The list of a fresh scan.
JavaOverview list(CommandContext& ctx) { return services::java_overview(ctx.state, scan(ctx)); }

// Changes the preferences under their rule; "java.save_failed" when java.json cannot be written.
Result<launcher_core::Unit, AppError> change_prefs(CommandContext& ctx, const std::function<void(JavaPrefs&)>& change) {
  // Hands the change to the store on the blocking pool and waits for the result, so callers may
  // capture their locals in it by reference.
  auto saved = ctx.run_blocking([&] { return ctx.state.java_prefs->update(change); });
  if (!saved) return err(java_save_failed(saved.error()));
  return launcher_core::ok_unit();
}

// The runtime folder of a picked path: java, java.exe or javaw.exe goes up to bin, bin up once more.
std::filesystem::path runtime_folder_of(std::filesystem::path picked) {
  // Compares the last part of the path as it stands at the time of the call: picked is captured by
  // reference, so each step below sees what the step before left.
  auto last_is = [&](std::initializer_list<std::string_view> names) {
    const std::string name = picked.filename().string();
    // A name that is not valid UTF-8 matches nothing, and the path then stays as picked.
    if (!launcher_core::text::is_valid_utf8(name)) return false;
    std::string lower = name;
    // Lowers ASCII letters only, which is enough for the names compared here: Java.EXE matches
    // java.exe.
    for (char& c : lower) c = (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c;
    for (auto n : names) if (lower == n) return true;
    return false;
  };
  // The file name of /opt/jdk/bin/ is empty, so it would match neither name below; one step makes
  // it /opt/jdk/bin. A bare root is its own parent, and the last condition ends the loop there.
  while (picked.has_filename() == false && picked.has_parent_path() && picked != picked.parent_path()) {
    picked = picked.parent_path();  // a trailing separator
  }
  // The executable has to go before bin is tested: /opt/jdk/bin/java becomes /opt/jdk/bin here and
  // /opt/jdk on the next line. A picked /opt/jdk passes through both tests unchanged.
  if (last_is({"java", "java.exe", "javaw.exe"})) picked = picked.parent_path();
  if (last_is({"bin"})) picked = picked.parent_path();
  return picked;
}

// Asks for a path, reduces it to a runtime folder, probes that folder and stores it only if the
// probe finds a runtime. An error from the dialog, the probe or the save ends the command before
// the list is built.
Result<std::optional<JavaOverview>, AppError> java_add(CommandContext& ctx) {
  ORVI_TRY(picked, services::await_dialog_path(ctx, services::DialogKind::Java));
  // Closing the dialog is a success with an empty value, so the page can tell it from an error.
  if (!picked) return std::optional<JavaOverview>{};
  const std::filesystem::path home = runtime_folder_of(*picked);

  // A probe that never ends reads as no usable runtime there.
  const auto probe = ctx.run_blocking_or(java_invalid(home), [&] {
    return runtime::probe_java_home(home, core_java::JavaOrigin::Manual);
  });
  // The outer test catches the fallback error of the blocking call, the inner one a probe that
  // found no runtime; both give the same answer, with the folder as detail.
  if (!probe || !*probe) return err(java_invalid(home));
  const auto& probed = *probe;

  // Entries are compared by key rather than by raw path. The key of the new folder is worked out
  // once, before the preferences are changed.
  const std::string key = core_java::java_path_key(home);
  auto saved = change_prefs(ctx, [&](JavaPrefs& p) {
    // A folder already listed leaves the preferences as they are. The return leaves just this
    // lambda: the command still succeeds and answers with the list.
    for (const auto& m : p.manual) if (core_java::java_path_key(m) == key) return;
    p.manual.push_back(home);
  });
  if (!saved) return err(std::move(saved).error());
  log_info(kSystem, "手动添加了 Java", {debug_field("home", home.string()), {"version", probed->version}});
  return std::optional<JavaOverview>{list(ctx)};
}

// Without an id the major goes back to automatic choice; with one, the id must name a Java of that
// same major in a fresh scan. The preferences are written before the list is built, so the answer
// shows the new default.
Result<JavaOverview, AppError> java_set_default(CommandContext& ctx, uint32_t major, std::optional<std::string> id) {
  if (!id) {
    // Erasing a major that has no default changes nothing, so asking twice does no harm.
    auto saved = change_prefs(ctx, [&](JavaPrefs& p) { p.defaults.erase(major); });
    if (!saved) return err(std::move(saved).error());
    return list(ctx);
  }
  const auto scanned = scan(ctx);
  auto found = std::find_if(scanned.begin(), scanned.end(), [&](const core_java::JavaInstall& j) {
    // Both parts must match: the id of a Java 17 sent with major 21 ends as java.not_found instead
    // of becoming the default for 21.
    return j.major == major && core_java::java_id(j.home) == *id;
  });
  if (found == scanned.end()) return err(java_not_found());
  // What is stored is the folder, not the id the page sent.
  auto saved = change_prefs(ctx, [&](JavaPrefs& p) { p.defaults[major] = found->home; });
  if (!saved) return err(std::move(saved).error());
  return list(ctx);
}

Result<JavaOverview, AppError> java_remove(CommandContext& ctx, const std::string& id) {
  // Looks in the saved list of hand-added folders, not in a scan, so a Java found in some other
  // way cannot be removed here and gives java.not_found.
  const auto manual = ctx.state.java_prefs->snapshot().manual;
  auto found = std::find_if(manual.begin(), manual.end(),
                            [&](const std::filesystem::path& p) { return core_java::java_id(p) == id; });
  if (found == manual.end()) return err(java_not_found());
  const std::filesystem::path home = *found;
  // Goes through java_prefs_forget, as java_delete does, so both commands drop a folder from the
  // preferences by the same rule.
  auto saved = change_prefs(ctx, [&](JavaPrefs& p) { core_java::prefs::java_prefs_forget(p, home); });
  if (!saved) return err(std::move(saved).error());
  log_info(kSystem, "移除了手动添加的 Java", {debug_field("home", home.string())});
  return list(ctx);
}

// Checks for a running game, finds the Java by id in a fresh scan, deletes its files on the
// blocking pool and then forgets it in the preferences. Each step returns on failure, so later
// ones can rely on the earlier ones.
Result<JavaOverview, AppError> java_delete(CommandContext& ctx, const std::string& id) {
  // The check comes before the scan and any file work. The callback may be unset, and then the
  // command goes on without it.
  if (ctx.state.game_running && ctx.state.game_running()) return err(java_busy());
  const auto config = services::java_scan_config(ctx.state);
  const auto scanned = scan(ctx);
  auto found = std::find_if(scanned.begin(), scanned.end(),
                            [&](const core_java::JavaInstall& j) { return core_java::java_id(j.home) == id; });
  if (found == scanned.end()) return err(java_not_found());
  // The origin found by the scan goes to the deletion together with the folder, so neither is
  // taken from what the page sent.
  const core_java::JavaInstall target = *found;

  const auto stopping = services::quitting(ctx.state);
  // Two layers of failure: the macro returns java_delete_task_failed when the work itself breaks
  // down, while deleted still holds the deletion's own result, which is tested next.
  ORVI_TRY(deleted, ctx.run_blocking_or(java_delete_task_failed(), [&] {
    return runtime::delete_downloaded_java(target.home, config.runtimes_dir, target.origin, stopping);
  }));
  if (!deleted) {
    const auto& e = deleted.error();
    // An I/O error is reported as a file in use, with the error and its cause as detail; the other
    // kinds keep the mapping of the runtime module.
    if (e.is<runtime::JavaRuntimeError::Io>()) {
      log_warn(kSystem, "删除 Java 失败", {debug_field("error", e.debug_string())});
      return err(java_delete_in_use(e.to_string() + "：" + e.cause_text()));
    }
    return err(services::app_error_from_java_error(e));
  }
  // Comes after the deletion, so a failed one leaves the preferences untouched. If this save
  // fails, the files are already gone and the answer is java.save_failed.
  auto saved = change_prefs(ctx, [&](JavaPrefs& p) { core_java::prefs::java_prefs_forget(p, target.home); });
  if (!saved) return err(std::move(saved).error());
  return list(ctx);
}

}  // namespace

// The commands that scan, wait for a dialog or touch files are Task. java_install is Inline: it
// starts a job and answers with what the start returned, and the page refreshes the list once the
// job ends.
void register_commands(registry::CommandRegistry& reg) {
  reg.add(make_command("java_list", ExecMode::Task, {}, " 设置里的 Java 列表。",
                       [](CommandContext& ctx) -> Result<JavaOverview, AppError> { return list(ctx); }));
  reg.add(make_command("java_add", ExecMode::Task, {},
                       " 手动添加一个 Java：在后端弹出选文件窗口（选 `bin` 里的 java.exe）。用户关掉窗口时返回空。",
                       [](CommandContext& ctx) { return java_add(ctx); }));
  reg.add(make_command("java_install", ExecMode::Inline, {"major"},
                       " 「安装推荐版本」：下载这个大版本的 Mojang 官方 Java（和官方启动器用的是同一份，放在游戏目录的 `.qorn-java`），\n 电脑上已经有别的 Java 也照样下。后台任务，进度在任务中心；返回任务 ID，界面等它结束后刷新列表。\n 已经下过的文件校验通过就跳过，所以重复点只会很快地检查一遍。",
                       [](CommandContext& ctx, uint32_t major) { return services::start_java_install_job(ctx.state, major); }));
  reg.add(make_command("java_set_default", ExecMode::Task, {"major", "id"},
                       " 给一个大版本选默认的 Java；`id` 为空时变回自动挑。",
                       [](CommandContext& ctx, uint32_t major, std::optional<std::string> id) {
                         return java_set_default(ctx, major, std::move(id));
                       }));
  reg.add(make_command("java_remove", ExecMode::Task, {"id"}, " 不再列出一个手动添加的 Java（不删文件）。",
                       [](CommandContext& ctx, std::string id) { return java_remove(ctx, id); }));
  reg.add(make_command("java_delete", ExecMode::Task, {"id"}, " 删掉一个启动器下载的 Java（真的删文件；需要时启动器会再下载）。游戏开着时不删。",
                       [](CommandContext& ctx, std::string id) { return java_delete(ctx, id); }));
}

}  // namespace launcher_app::commands::java
