// A quit while file dialogs are open, in the real program over its browser bridge: the dialog
// (a stand-in zenity on PATH that never answers and runs a child of its own) is ended with its
// whole process group, and the launcher ends in time with code 0, with one dialog open and with
// twenty.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "support/running_launcher.h"
#include "support/temp_dir.h"

namespace {

namespace stdfs = std::filesystem;
using namespace std::chrono_literals;

// The process ids each open dialog wrote: its own and its child's.
std::vector<int> dialog_pids(const stdfs::path& file) {
  std::ifstream in(file);
  std::vector<int> out;
  for (int pid = 0; in >> pid;) out.push_back(pid);
  return out;
}

// Whether the process is gone (a zombie runs nothing: as good as gone).
bool dialog_gone(int pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string stat;
  if (!std::getline(in, stat)) return true;
  const auto close = stat.rfind(')');
  return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] == 'Z';
}

}  // namespace

TEST(DialogQuitBridge, AQuitEndsEveryOpenDialogAndTheLauncherInTime) {
  // Pickers that need nothing set up first; the rest of the twenty pick a pack.
  const std::vector<std::string> pickers = {"modpack_pick",        "game_dir_choose",    "foreign_pick",
                                            "linked_roots_pick",   "backups_dir_choose", "java_add",
                                            "claim_folder_choose", "settings_import",    "settings_export"};
  for (const size_t open : {size_t(1), size_t(20)}) {
    SCOPED_TRACE(std::to_string(open) + " open");
    orvi_test::TempDir tools;
    const stdfs::path pids = tools / "pids";
    // Never answers: waits on a child of its own, as a real dialog's helpers would run.
    orvi_test::write_file(tools / "zenity",
                          "#!/bin/sh\nsleep 600 &\necho \"$$ $!\" >> '" + pids.string() + "'\nwait\n");
    ::chmod((tools / "zenity").c_str(), 0755);
    orvi_test::RunningLauncher launcher({{"PATH", tools.path().string() + ":/usr/bin:/bin"}});
    std::vector<std::thread> callers;
    for (size_t i = 0; i < open; ++i) {
      const std::string command = i < pickers.size() ? pickers[i] : "modpack_pick";
      callers.emplace_back([&launcher, command] { (void)launcher.invoke(command, "{}", {}, 60s); });
    }
    const bool all_open = orvi_test::comes_within([&] { return dialog_pids(pids).size() == 2 * open; }, 60s);
    EXPECT_TRUE(all_open) << dialog_pids(pids).size() / 2 << " dialogs open";
    const auto quit = launcher.quit_timed(20s);
    for (auto& t : callers) t.join();
    EXPECT_TRUE(quit.ended) << "the launcher did not end within 20 s";
    EXPECT_LT(quit.took, 5s);
    EXPECT_EQ(quit.code, 0);
    for (const int pid : dialog_pids(pids)) EXPECT_TRUE(orvi_test::comes_within([pid] { return dialog_gone(pid); }, 5s)) << pid;
  }
}
