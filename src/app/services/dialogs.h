// The native pickers: every command that asks the player for a file or folder names one of the
// fixed dialog kinds, which decides the dialog, its title and its filter. A closed dialog answers
// nothing, never an error. Blocking; call it from a task body (the pools are elastic).
#pragma once

#include <filesystem>
#include <optional>

#include "app/error.h"
#include "base/result.h"

namespace launcher_app::services {

enum class DialogKind { GameDir, Modpack, Image, Java, LinkedRoot, ForeignInstance, BackupDir };

// The chosen path, none when the dialog was closed; "dialog.failed" ("打开选择窗口失败") when
// no dialog could be shown, ("选中的路径无法使用") when the answer is no absolute local path.
launcher_core::Result<std::optional<std::filesystem::path>, AppError> await_dialog_path(DialogKind kind);

}  // namespace launcher_app::services
