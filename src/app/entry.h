// The process entry: the first argument after the program path picks a one-shot task
// ("--orvi-setup-scan", "--clean-memory"; exact, case-sensitive) or the desktop application.
// One-shot tasks touch no window, log, data directory, lock or settings.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "app/start.h"

namespace launcher_app {

enum class EntryTask { SetupScan, CleanMemory, App };

inline constexpr const char* kSetupScanSwitch = "--orvi-setup-scan";
inline constexpr const char* kCleanMemorySwitch = "--clean-memory";

// Exit codes of the memory trim.
inline constexpr int kCleanMemoryOk = 0;
inline constexpr int kCleanMemoryNoPrivilege = 2;
inline constexpr int kCleanMemoryFailed = 3;

// `args` holds the program path first.
EntryTask classify_entry(const std::vector<std::string>& args);

// "--orvi-setup-scan [folder]": prints the number of game versions and foreign instances found
// (decimal, no line break) and returns 0; 1 when the number cannot be written or the count is
// not available.
int run_setup_scan(const std::vector<std::string>& args);

// "--clean-memory": 0, 2 (no privilege) or 3 (other failure, "内存优化失败：0x…" on stderr).
int run_clean_memory();

// The whole entry: a one-shot task or run_app. Returns the process's exit code.
int run_entry(const std::vector<std::string>& args, const StartHooks& hooks = {});

}  // namespace launcher_app
