// A stand-in for the system's file dialogs that answers at once: every file dialog (open, open
// many, save) with `file`, the folder dialog with `folder` (none: the player closed it), and keeps
// the last file dialog asked for.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/dialogs.h"

namespace orvi_test {

class AnsweringDialogs : public launcher_platform::dialogs::Provider {
 public:
  using FileDialog = launcher_platform::dialogs::FileDialog;
  std::optional<std::filesystem::path> file;
  std::optional<std::filesystem::path> folder;
  FileDialog last;

  launcher_platform::dialogs::Answer pick_file(const FileDialog& d) override {
    last = d;
    return file;
  }
  launcher_platform::dialogs::ManyAnswer pick_files(const FileDialog& d) override {
    last = d;
    if (!file) return std::optional<std::vector<std::filesystem::path>>{};
    return std::optional<std::vector<std::filesystem::path>>(std::vector<std::filesystem::path>{*file});
  }
  launcher_platform::dialogs::Answer save_file(const FileDialog& d) override {
    last = d;
    return file;
  }
  launcher_platform::dialogs::Answer pick_folder(const std::string&) override { return folder; }
};

}  // namespace orvi_test
