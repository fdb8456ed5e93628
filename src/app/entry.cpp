/*
 * Turns the argument list into one unit of work and its result into the process's exit code.
 * run_entry asks classify_entry for the task, then either returns straight from a one-shot
 * function or falls through to run_app, which alone receives the hooks. The setup scan keeps
 * stdout for its number and sends its error text to stderr, so a caller can parse stdout as it is.
 */
#include "app/entry.h"

#include <cerrno>
#include <cstdio>
#include <string>

#include "core/external/discovery.h"
#include "core/external/game_root.h"
#include "core/launch/trim.h"
#include "core/linked/foreign_scan.h"

namespace launcher_app {
namespace {

// The number of game versions in the other launchers' game folders found on the computer (the
// known folder left out) plus the other launchers' instances in their default places.
std::optional<uint64_t> setup_scan_total(const std::optional<std::filesystem::path>& known) {
  namespace ext = launcher_core::external;
  // Read once, so both scans below work from the same environment.
  const auto env = ext::process_env();
  std::vector<std::filesystem::path> known_roots;
  if (known) known_roots.push_back(*known);
  uint64_t total = 0;
  for (const auto& root : ext::discover_game_roots(known_roots, ext::discovery_places(env)))
    total += ext::count_installed_versions(root);
  total += launcher_core::linked::scan_foreign_instances(launcher_core::linked::foreign_places(env)).size();
  return total;
}

// Writes "内存优化失败：" and the error code (signed 64-bit, lower-case hexadecimal, "0x").
void report_trim_failure(int64_t code) {
  // "0x", at most 16 digits and the terminator take 19 bytes, so the text is never cut short.
  char hex[32];
  // The cast prints a negative code as its two's complement bits: -1 gives 0xffffffffffffffff.
  std::snprintf(hex, sizeof hex, "0x%llx", static_cast<unsigned long long>(code));
  std::string line = std::string("内存优化失败：") + hex + "\n";
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
}

}  // namespace

EntryTask classify_entry(const std::vector<std::string>& args) {
  // With no argument after the program path, or an empty list, args[1] is not read and the
  // application starts.
  if (args.size() >= 2) {
    if (args[1] == kSetupScanSwitch) return EntryTask::SetupScan;
    if (args[1] == kCleanMemorySwitch) return EntryTask::CleanMemory;
  }
  return EntryTask::App;
}

int run_setup_scan(const std::vector<std::string>& args) {
  std::optional<std::filesystem::path> known;
  if (args.size() >= 3) known = std::filesystem::path(args[2]);
  std::optional<uint64_t> total = setup_scan_total(known);
  if (!total) {
    std::fputs("游戏目录扫描在此版本中不可用\n", stderr);
    return 1;
  }
  std::string text = std::to_string(*total);
  // stdout may be buffered, so a failed write can show up only at the flush; both results decide
  // the exit code.
  if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size() || std::fflush(stdout) != 0) {
    return 1;
  }
  return 0;
}

int run_clean_memory() {
  auto outcome = launcher_core::launch::memory::trim_system_memory();
  // The error is read only under this exit code; other outcomes print nothing here.
  if (outcome.exit_code == kCleanMemoryFailed) report_trim_failure(outcome.error.value());
  return outcome.exit_code;
}

int run_entry(const std::vector<std::string>& args, const StartHooks& hooks) {
  switch (classify_entry(args)) {
    case EntryTask::SetupScan: return run_setup_scan(args);
    case EntryTask::CleanMemory: return run_clean_memory();
    case EntryTask::App: break;
  }
  return run_app(args, hooks);
}

}  // namespace launcher_app
