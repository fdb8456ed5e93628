// Native file dialogs: open one file, save one file, choose one folder. Linux implementation: zenity, else kdialog
// (whichever is installed), run as a child process; the answer is a path, or none when the user
// cancelled. An error when no dialog program is there or it failed.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"

namespace launcher_platform::dialogs {

struct FileFilter {
  std::string name;                     // "JSON 文件"
  std::vector<std::string> extensions;  // {"json"}
};

struct FileDialog {
  std::string title;
  std::optional<FileFilter> filter;
  std::string default_name;  // save dialogs only
};

using Answer = launcher_core::Result<std::optional<std::filesystem::path>, std::string>;

Answer pick_file(const FileDialog& dialog);
Answer save_file(const FileDialog& dialog);
// Chooses an existing folder (no starting folder, no filter).
Answer pick_folder(const std::string& title);

}  // namespace launcher_platform::dialogs
