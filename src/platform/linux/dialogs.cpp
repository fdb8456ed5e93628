/*
 * Shows file and folder pickers by running zenity or, when that is not in PATH, kdialog, and turns
 * the program's output into paths. Each public call first asks for the registered provider and
 * hands the request to it when there is one. Otherwise show() builds the command line and
 * run_dialog() runs it and reads the answer. A dialog closed without a choice is a success holding
 * nullopt; an error means that no dialog could be shown or that it failed.
 */
#include "platform/dialogs.h"

#include <cstdlib>
#include <filesystem>
#include <mutex>

#include "platform/process.h"

namespace launcher_platform::dialogs {

namespace {

namespace stdfs = std::filesystem;

// Extensions become globs and come first, then the names as they are: extensions {"zip", "jar"}
// and name "a.txt" with a blank as separator give "*.zip *.jar a.txt".
std::string patterns(const FileFilter& f, const char* separator) {
  std::string out;
  for (const auto& e : f.extensions) out += (out.empty() ? "" : separator) + ("*." + e);
  for (const auto& n : f.names) out += (out.empty() ? "" : separator) + n;
  return out;
}

Answer run_dialog(process::Command command, const Stopping& stopping) {
  command.stdin_mode = process::Stdio::Null;
  auto result = process::run(std::move(command), {}, std::nullopt, stopping);
  if (!result) return launcher_core::err(result.error().to_string());
  const auto& out = result.value();
  // The launcher is quitting: the dialog is gone, as if closed.
  if (out.stopped) return std::optional<stdfs::path>{};
  // Both programs end with 1 when the user closes the dialog.
  if (out.status.code && *out.status.code == 1) return std::optional<stdfs::path>{};
  if (!out.status.success()) return launcher_core::err("文件对话框出错：" + out.err);
  // The programs print a line end after the path; left on, it would become part of the file name.
  std::string chosen = out.out;
  while (!chosen.empty() && (chosen.back() == '\n' || chosen.back() == '\r')) chosen.pop_back();
  if (chosen.empty()) return std::optional<stdfs::path>{};
  return std::optional<stdfs::path>{stdfs::path(chosen)};
}

std::mutex g_provider_mutex;  // guards: g_provider
std::shared_ptr<Provider> g_provider;

// Returns its own reference, so the lock is not held while a dialog is open, and a provider
// replaced meanwhile lives on until the call is done.
std::shared_ptr<Provider> provider() {
  std::lock_guard lock(g_provider_mutex);
  return g_provider;
}

enum class Kind { Open, OpenMany, Save, Folder };

// The chosen paths of a dialog that may answer several: one a line (zenity is told to separate
// them so), in the dialog's order; empty lines are dropped.
ManyAnswer split_many(Answer single) {
  if (!single) return launcher_core::err(single.error());
  if (!single.value()) return std::optional<std::vector<stdfs::path>>{};
  std::vector<stdfs::path> out;
  // run_dialog() has put the whole answer, line breaks included, into a single path; here it is
  // cut apart.
  const std::string text = single.value()->string();
  size_t start = 0;
  // For "/a\n/b" (5 characters) the pieces start at 0 and 3; then start becomes 6 and the loop
  // ends.
  while (start <= text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!line.empty()) out.push_back(line);
    start = end + 1;
  }
  if (out.empty()) return std::optional<std::vector<stdfs::path>>{};
  return std::optional<std::vector<stdfs::path>>{std::move(out)};
}

Answer show(const FileDialog& d, Kind kind, const Stopping& stopping) {
  const bool save = kind == Kind::Save;
  if (auto zenity = process::find_in_path("zenity")) {
    process::Command c;
    c.program = *zenity;
    c.args = {"--file-selection", "--title=" + d.title};
    if (kind == Kind::Folder) c.args.push_back("--directory");
    if (kind == Kind::OpenMany) {
      c.args.push_back("--multiple");
      c.args.push_back("--separator=\n");
    }
    // Joining an empty part adds the closing slash, "/home/u" to "/home/u/", so that zenity opens
    // inside the folder instead of selecting it in its parent.
    if (kind != Kind::Save && d.start_folder) c.args.push_back("--filename=" + (*d.start_folder / "").string());
    if (save) {
      c.args.push_back("--save");
      c.args.push_back("--confirm-overwrite");
      if (!d.default_name.empty()) c.args.push_back("--filename=" + d.default_name);
    }
    if (d.filter) c.args.push_back("--file-filter=" + d.filter->name + " | " + patterns(*d.filter, " "));
    return run_dialog(std::move(c), stopping);
  }
  if (auto kdialog = process::find_in_path("kdialog")) {
    process::Command c;
    c.program = *kdialog;
    if (kind == Kind::Folder) {
      c.args = {"--title", d.title, "--getexistingdirectory"};
      return run_dialog(std::move(c), stopping);
    }
    std::string start = save && !d.default_name.empty() ? d.default_name : ".";
    // kdialog takes the starting place as a plain argument, so there must be one: "." stands when
    // nothing was suggested.
    if (!save && d.start_folder) start = d.start_folder->string();
    c.args = {"--title", d.title, save ? "--getsavefilename" : "--getopenfilename", start};
    if (kind == Kind::OpenMany) {
      c.args.push_back("--multiple");
      // Puts one path on a line, the form split_many() expects.
      c.args.push_back("--separate-output");
    }
    if (d.filter) c.args.push_back(d.filter->name + " (" + patterns(*d.filter, " ") + ")");
    return run_dialog(std::move(c), stopping);
  }
  return launcher_core::err(std::string("没有可用的文件对话框（需要 zenity 或 kdialog）"));
}

}  // namespace

// A null pointer takes the provider away, and the calls below go back to zenity and kdialog.
void set_provider(std::shared_ptr<Provider> p) {
  std::lock_guard lock(g_provider_mutex);
  g_provider = std::move(p);
}

Answer pick_file(const FileDialog& dialog, const Stopping& stopping) {
  if (auto p = provider()) return p->pick_file(dialog);
  return show(dialog, Kind::Open, stopping);
}
ManyAnswer pick_files(const FileDialog& dialog, const Stopping& stopping) {
  if (auto p = provider()) return p->pick_files(dialog);
  return split_many(show(dialog, Kind::OpenMany, stopping));
}
Answer save_file(const FileDialog& dialog, const Stopping& stopping) {
  if (auto p = provider()) return p->save_file(dialog);
  return show(dialog, Kind::Save, stopping);
}
Answer pick_folder(const std::string& title, const Stopping& stopping) {
  if (auto p = provider()) return p->pick_folder(title);
  return show(FileDialog{title, std::nullopt, ""}, Kind::Folder, stopping);
}

}  // namespace launcher_platform::dialogs
