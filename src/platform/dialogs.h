// Native file dialogs: open one file, open several files (from a start folder), save one file,
// choose one folder. The answer is a path (or the paths, in the dialog's order), or none when the
// user cancelled; an error when no dialog could be shown. A shell with windows of
// its own installs a provider (the desktop window's choosers); without one, zenity, else kdialog
// (whichever is installed) runs as a child process. Such a dialog ends when its `stopping` (the
// quit) answers true: its process group is killed and the answer is as if the user cancelled.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"

namespace launcher_platform::dialogs {

struct FileFilter {
  std::string name;                     // "JSON 文件"
  std::vector<std::string> extensions;  // {"json"}
  std::vector<std::string> names{};       // whole file names, for programs without an ending: {"java"}
};

struct FileDialog {
  std::string title;
  std::optional<FileFilter> filter;
  std::string default_name;  // save dialogs only
  std::optional<std::filesystem::path> start_folder{};  // open dialogs; none: where the system starts
};

using Answer = launcher_core::Result<std::optional<std::filesystem::path>, std::string>;
using ManyAnswer = launcher_core::Result<std::optional<std::vector<std::filesystem::path>>, std::string>;

// The dialogs of a shell that has its own windows.
class Provider {
 public:
  virtual ~Provider() = default;
  virtual Answer pick_file(const FileDialog& dialog) = 0;
  virtual ManyAnswer pick_files(const FileDialog& dialog) = 0;
  virtual Answer save_file(const FileDialog& dialog) = 0;
  virtual Answer pick_folder(const std::string& title) = 0;
};
// Installs `provider` for every later dialog; nullptr goes back to the child-process dialogs.
void set_provider(std::shared_ptr<Provider> provider);

// Asked while a dialog's process runs: true ends it, answered as cancelled.
using Stopping = std::function<bool()>;

Answer pick_file(const FileDialog& dialog, const Stopping& stopping = {});
// Several files may be chosen.
ManyAnswer pick_files(const FileDialog& dialog, const Stopping& stopping = {});
Answer save_file(const FileDialog& dialog, const Stopping& stopping = {});
// Chooses an existing folder (no starting folder, no filter).
Answer pick_folder(const std::string& title, const Stopping& stopping = {});

}  // namespace launcher_platform::dialogs
