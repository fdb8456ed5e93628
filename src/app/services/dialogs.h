// The native pickers: every command that asks the player for a file or folder names one of the
// fixed dialog kinds, which decides the dialog, its title and its filter, worded in the window's
// language (Chinese, or English in any other). A closed dialog answers nothing, never an error.
// The dialog opens on the command's blocking pool, never on the command's own thread.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "app/error.h"
#include "app/registry/command.h"
#include "base/result.h"

namespace launcher_app {
struct AppState;
}

namespace launcher_app::services {

enum class DialogKind {
  GameDir, Modpack, Image, Java, LinkedRoot, ForeignInstance, ClaimFolder, ClaimFiles, BackupDir, ExportPack, ShareCard,
  Skin
};

// A text of a native dialog in both of the window's languages.
struct DialogWords {
  std::string zh;
  std::string en;
};
// The words for the window's language (`AppState::ui_language`).
std::string dialog_words(const AppState& state, const DialogWords& words);

// What a save dialog offers: its one filter (a name and one extension), the file name it
// proposes and the folder it should start in.
struct SaveForm {
  DialogWords filter_name;
  std::string extension;
  std::string default_name;
  std::optional<std::filesystem::path> start_folder;
};

// Each dialog is work of the command's blocking pool, the command waiting for its answer: a dialog
// whose work fails itself (it threw, or a stopping pool dropped it) answers "dialog.failed"
// ("打开选择窗口失败", for a save dialog "打开保存窗口失败") with the failure's text as detail.

// The chosen path, none when the dialog was closed; "dialog.failed" ("打开选择窗口失败") when
// no dialog could be shown, ("选中的路径无法使用") when the answer is no absolute local path.
launcher_core::Result<std::optional<std::filesystem::path>, AppError> await_dialog_path(const CommandContext& ctx,
                                                                                      DialogKind kind);

// Several files of a kind that allows them (ClaimFiles), the dialog starting in `start_folder` when
// given. The chosen paths in the dialog's order; an entry that is no absolute local path is
// dropped without a word. None when the dialog was closed; "dialog.failed" when none could be shown.
launcher_core::Result<std::optional<std::vector<std::filesystem::path>>, AppError> await_dialog_paths(
    const CommandContext& ctx, DialogKind kind, const std::optional<std::filesystem::path>& start_folder);

// The file to write for a kind that saves (ExportPack, titled "导出整合包"; ShareCard, titled
// "保存世界分享卡片"): none when the dialog was closed; "dialog.failed" ("打开保存窗口失败") when
// none could be shown, ("选中的位置无法使用", for a share card "选中的保存路径无效") when the
// answer is no absolute local path.
launcher_core::Result<std::optional<std::filesystem::path>, AppError> await_save_path(const CommandContext& ctx,
                                                                                    DialogKind kind,
                                                                                    const SaveForm& form);

}  // namespace launcher_app::services
