/*
 * Runs the native file and folder pickers for commands and turns the player's choice into checked
 * paths. An await function packs its arguments and a quit signal into a closure, which on_pool
 * runs on the command's blocking pool while the command waits. There the matching ask function
 * words the dialog, opens it through the platform layer and sorts the outcome: an error, an empty
 * optional for a closed dialog, or absolute paths. Nothing is kept between calls; the application
 * state is read only for the language and the quit signal.
 */
#include "app/services/dialogs.h"

#include <functional>

#include "app/services/start_tasks.h"
#include "app/state.h"
#include "platform/dialogs.h"

namespace launcher_app::services {

namespace dialogs = launcher_platform::dialogs;

// The match is exact: "zh-CN" gives the Chinese text, while "en-US", "zh-TW" or an empty language
// gives the English one.
std::string dialog_words(const AppState& state, const DialogWords& words) {
  return state.ui_language.get() == "zh-CN" ? words.zh : words.en;
}

namespace {

// The dialogs themselves, blocking: run only on the command's blocking pool (below). A quit
// (`stop`) closes a dialog still open, answered as cancelled.
launcher_core::Result<std::optional<std::filesystem::path>, AppError> ask_path(const AppState& state, DialogKind kind,
                                                                               const Stopping& stop) {
  // Looks the language up as each text is built, so a dialog follows the language set at the
  // moment it opens.
  const auto w = [&state](const char* zh, const char* en) { return dialog_words(state, {zh, en}); };
  dialogs::Answer answer;
  // There is no default case, so each DialogKind needs its own; a kind without one would reach the
  // checks below with an answer no dialog gave.
  switch (kind) {
    case DialogKind::GameDir:
      answer = dialogs::pick_folder(w("选择游戏目录（放版本、模组、存档的地方）",
                                      "Choose the game folder (where versions, mods and worlds go)"),
                                    stop);
      break;
    case DialogKind::LinkedRoot:
      answer = dialogs::pick_folder(w("选择别的启动器的 .minecraft 文件夹", "Choose another launcher's .minecraft folder"), stop);
      break;
    case DialogKind::BackupDir: answer = dialogs::pick_folder(w("选择世界备份文件夹", "Choose the world backup folder"), stop); break;
    case DialogKind::ClaimFolder:
      answer = dialogs::pick_folder(w("选择补件时盯的文件夹（手动下载的文件放这里）",
                                      "Choose the folder to watch for files you download by hand"),
                                    stop);
      break;
    case DialogKind::ForeignInstance:
      answer = dialogs::pick_folder(w("选择别的启动器的实例文件夹（或者放实例的文件夹）",
                                      "Choose another launcher's instance folder (or the folder that holds its instances)"),
                                    stop);
      break;
    case DialogKind::Modpack:
      // The fields are title, filter, proposed file name and start folder; an open dialog proposes
      // no name, and this one asks for no particular folder.
      answer = dialogs::pick_file({w("选择要导入的整合包", "Choose the modpack to import"),
                                   dialogs::FileFilter{w("整合包（Modrinth .mrpack、CurseForge .zip）",
                                                         "Modpacks (Modrinth .mrpack, CurseForge .zip)"),
                                                       {"mrpack", "zip"}},
                                   ""},
                                  stop);
      break;
    case DialogKind::Image:
      answer = dialogs::pick_file({w("选一张图当这个世界的背景", "Choose a picture for the background"),
                                   dialogs::FileFilter{w("图片（PNG、JPG）", "Pictures (PNG, JPG)"), {"png", "jpg", "jpeg"}},
                                   ""},
                                  stop);
      break;
    case DialogKind::Skin:
      answer = dialogs::pick_file({w("选择皮肤图片", "Choose the skin picture"),
                                   dialogs::FileFilter{w("PNG 图片", "PNG pictures"), {"png"}}, ""},
                                  stop);
      break;
    case DialogKind::ClaimFiles:
      // No dialog opens for a kind that belongs to another function. The text is stored as a
      // failed answer, so the check after the switch returns it as the detail of "dialog.failed".
      answer = launcher_core::err(std::string("这种选择窗口要用多选的方式打开"));
      break;
    case DialogKind::ExportPack:
    case DialogKind::ShareCard:
      answer = launcher_core::err(std::string("这种窗口要用保存的方式打开"));
      break;
    case DialogKind::Java:
      // On Linux the program is bin/java, a file name without an ending.
      answer = dialogs::pick_file({w("选择 Java（Java 文件夹里 bin 下面的 java）", "Choose Java (the java program under bin in the Java folder)"),
                                   dialogs::FileFilter{w("Java 程序（java）", "Java program (java)"), {}, {"java"}},
                                   ""},
                                  stop);
      break;
  }
  // The order matters: the error is ruled out first, then the empty optional of a closed dialog,
  // and only then may the path be dereferenced.
  if (!answer) return launcher_core::err(AppError::make("dialog.failed", "打开选择窗口失败").with_detail(answer.error()));
  if (!answer.value()) return std::optional<std::filesystem::path>{};
  const std::filesystem::path& path = *answer.value();
  // A relative answer such as "packs/a.zip" would depend on the process's working directory, so it
  // is refused, with the path in the detail.
  if (!path.is_absolute()) {
    return launcher_core::err(AppError::make("dialog.failed", "选中的路径无法使用").with_detail("不是本机的绝对路径：" + path.string()));
  }
  return std::optional<std::filesystem::path>{path};
}

// The multi-select counterpart of ask_path. The kind is checked before anything opens, so a
// single-file kind fails without showing a dialog.
launcher_core::Result<std::optional<std::vector<std::filesystem::path>>, AppError> ask_paths(
    const AppState& state, DialogKind kind, const std::optional<std::filesystem::path>& start_folder, const Stopping& stop) {
  using Paths = std::vector<std::filesystem::path>;
  dialogs::FileDialog dialog;
  switch (kind) {
    case DialogKind::ClaimFiles:
      dialog = {dialog_words(state, {"选择下载好的文件（可以多选）", "Choose the downloaded files (several at once if you like)"}),
                dialogs::FileFilter{dialog_words(state, {"模组、材质包、光影", "Mods, resource packs, shaders"}), {"jar", "zip"}},
                "", start_folder};
      break;
    default: return launcher_core::err(AppError::make("dialog.failed", "打开选择窗口失败").with_detail("这种选择窗口不能多选"));
  }
  auto answer = dialogs::pick_files(dialog, stop);
  if (!answer) return launcher_core::err(AppError::make("dialog.failed", "打开选择窗口失败").with_detail(answer.error()));
  // Closed is an empty optional, while a choice whose entries are all dropped below is an optional
  // holding an empty list. Callers must tell the two apart.
  if (!answer.value()) return std::optional<Paths>{};
  Paths out;
  for (const auto& p : *answer.value())
    if (p.is_absolute()) out.push_back(p);
  return std::optional<Paths>{std::move(out)};
}

// Asks where to write and returns the path only; nothing is created or written here.
launcher_core::Result<std::optional<std::filesystem::path>, AppError> ask_save_path(const AppState& state,
                                                                                  DialogKind kind, const SaveForm& form,
                                                                                  const Stopping& stop) {
  // This check has to come first: the code below treats whatever is not a share card as a modpack
  // export.
  if (kind != DialogKind::ExportPack && kind != DialogKind::ShareCard) {
    return launcher_core::err(AppError::make("dialog.failed", "打开保存窗口失败").with_detail("这种窗口不是保存窗口"));
  }
  const bool card = kind == DialogKind::ShareCard;
  // Unlike the open dialogs, the filter's extension, the proposed name and the start folder come
  // from the caller's form; only the title depends on the kind.
  dialogs::FileDialog dialog{card ? dialog_words(state, {"保存世界分享卡片", "Save the world's share card"})
                                  : dialog_words(state, {"导出整合包", "Export modpack"}),
                             dialogs::FileFilter{dialog_words(state, form.filter_name), {form.extension}, {}},
                             form.default_name, form.start_folder};
  auto answer = dialogs::save_file(dialog, stop);
  if (!answer) return launcher_core::err(AppError::make("dialog.failed", "打开保存窗口失败").with_detail(answer.error()));
  if (!answer.value()) return std::optional<std::filesystem::path>{};
  const std::filesystem::path& path = *answer.value();
  // An absolute path can still name no file: "/home/me/" has an empty filename and is refused too.
  if (!path.is_absolute() || path.filename().empty()) {
    return launcher_core::err(AppError::make("dialog.failed", card ? "选中的保存路径无效" : "选中的位置无法使用")
                                  .with_detail("不是本机的绝对路径：" + path.string()));
  }
  return std::optional<std::filesystem::path>{path};
}

// The dialog's answer, waited for on the command's blocking pool.
template <class T>
launcher_core::Result<T, AppError> on_pool(const CommandContext& ctx, const char* failed,
                                           const std::function<launcher_core::Result<T, AppError>()>& ask) {
  // Two results are nested here. The outer one fails when the pool's work itself failed, with
  // `failed` as the message; the inner one is the dialog's own answer, passed on unchanged with
  // its error if it has one.
  auto asked = ctx.run_blocking_or(AppError::make("dialog.failed", failed), ask);
  if (!asked) return launcher_core::err(std::move(asked).error());
  return std::move(asked).value();
}

}  // namespace

launcher_core::Result<std::optional<std::filesystem::path>, AppError> await_dialog_path(const CommandContext& ctx,
                                                                                      DialogKind kind) {
  // The quit signal is made here and copied into the closure, while the other captures are
  // references to this call's arguments. They stay valid because the command waits for the work
  // before returning. T is spelled out because it can't be deduced from a lambda.
  return on_pool<std::optional<std::filesystem::path>>(ctx, "打开选择窗口失败",
                                                       [&, stop = quitting(ctx.state)] { return ask_path(ctx.state, kind, stop); });
}

launcher_core::Result<std::optional<std::vector<std::filesystem::path>>, AppError> await_dialog_paths(
    const CommandContext& ctx, DialogKind kind, const std::optional<std::filesystem::path>& start_folder) {
  // `start_folder` is captured by reference as well, so the caller's optional must live until the
  // dialog is answered.
  return on_pool<std::optional<std::vector<std::filesystem::path>>>(
      ctx, "打开选择窗口失败", [&, stop = quitting(ctx.state)] { return ask_paths(ctx.state, kind, start_folder, stop); });
}

launcher_core::Result<std::optional<std::filesystem::path>, AppError> await_save_path(const CommandContext& ctx,
                                                                                    DialogKind kind,
                                                                                    const SaveForm& form) {
  // `form` is read on the pool thread while the dialog is prepared, so it must not change until
  // this call returns.
  return on_pool<std::optional<std::filesystem::path>>(ctx, "打开保存窗口失败",
                                                       [&, stop = quitting(ctx.state)] { return ask_save_path(ctx.state, kind, form, stop); });
}

}  // namespace launcher_app::services
