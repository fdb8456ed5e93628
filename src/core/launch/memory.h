// Memory for a launch: the computer's memory reading (total and available, whole MB), the count of
// an instance's enabled mods, the automatic heap size and the garbage-collector flags of a launch,
// the memory check before a launch with what a smaller launch would get, and the memory-hungry
// programs with a window. All sizes are MB of 1,048,576 bytes, rounded down; values for the
// interface are 32-bit and capped, never wrapped. Nothing is cached between calls.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/config/settings.h"
#include "core/json/json.h"

namespace launcher_core::launch::memory {

struct SystemMemory {
  uint64_t total_mb = 0;
  uint64_t available_mb = 0;
  bool operator==(const SystemMemory&) const = default;
};
// "SystemMemory { total_mb: 16384, available_mb: 9000 }", or "None".
std::string debug_text(const std::optional<SystemMemory>& m);

// Where the reading comes from: /proc/meminfo (MemTotal, MemAvailable) bounded by the cgroup's
// limit and usage when the launcher runs in a container. Tests replace the paths.
struct MemorySource {
  std::filesystem::path meminfo = "/proc/meminfo";
  std::filesystem::path cgroup_root = "/sys/fs/cgroup";
  std::filesystem::path self_cgroup = "/proc/self/cgroup";
};
std::optional<SystemMemory> system_memory_status(const MemorySource& source = {});

// The reading the running program uses; tests of the commands and the launch replace it.
using MemoryReader = std::function<std::optional<SystemMemory>()>;

// Entries of <game_dir>/mods (not recursive) whose valid-UTF-8 name of 4 or more characters ends
// in ".jar" in any letter case; folders count too. 0 when the folder cannot be listed.
uint64_t count_enabled_mods(const std::filesystem::path& game_dir);

// The automatic size: mods × 24 + 2560 (or the recommendation when larger), bounded by half the
// total, the available less 1 GiB and 16384, at least the smaller of half and 2048; without a
// reading at most 4096; rounded down to 256 and never below 256.
uint32_t auto_memory_mb(uint64_t mods, std::optional<uint32_t> recommended, const std::optional<SystemMemory>& system);
// Fixed memory as it is; otherwise the automatic size of the game directory's mods (logged as
// "自动分配内存").
uint32_t launch_memory_mb(std::optional<uint32_t> fixed, std::optional<uint32_t> recommended,
                          const std::filesystem::path& game_dir, const MemoryReader& reader);

// The collector flags of a preset for a Java major; none when the player chose a collector.
std::vector<std::string> gc_flags(config::GcPreset preset, const std::vector<std::string>& user_jvm_args,
                                  uint32_t java_major);

struct MemoryStatus {
  uint32_t total_mb = 0;
  uint32_t available_mb = 0;
  uint32_t auto_max_mb = 0;
  bool operator==(const MemoryStatus&) const = default;
};
ORVI_JSON_RECORD(MemoryStatus, "MemoryStatus",
                 ORVI_FIELD(total_mb, "totalMb",
                            json::doc(" 电脑总内存（系统能用的部分，比内存条标的容量少一点「硬件保留」）")),
                 ORVI_FIELD(available_mb, "availableMb", json::doc(" 可用（和任务管理器的「可用」是同一个数）")),
                 ORVI_FIELD(auto_max_mb, "autoMaxMb",
                            json::doc(" 自动模式现在最多会给多少（16 GB、总内存一半、空闲 − 1 GB 里最小的，至少 2 GB）")))

struct MemoryCheck {
  bool auto_ = true;
  uint32_t mods = 0;
  uint32_t wanted_mb = 0;
  bool from_pack = false;
  uint32_t spare_mb = 0;
  uint32_t total_mb = 0;
  uint32_t available_mb = 0;
  bool enough = false;
  uint32_t fallback_mb = 0;
  bool operator==(const MemoryCheck&) const = default;
};
ORVI_JSON_RECORD(MemoryCheck, "MemoryCheck", ORVI_FIELD(auto_, "auto", json::doc(" 自动模式（按模组数量）还是手动设的")),
                 ORVI_FIELD(mods, "mods", json::doc(" 实例里启用的模组数")),
                 ORVI_FIELD(wanted_mb, "wantedMb",
                            json::doc(" 想给游戏多少：自动时按模组数量或整合包作者的推荐（不超过总内存一半），手动时就是设的值")),
                 ORVI_FIELD(from_pack, "fromPack", json::doc(" 自动模式下「想要多少」是按整合包作者的推荐定的")),
                 ORVI_FIELD(spare_mb, "spareMb", json::doc(" 现在能放心给多少（可用 − 1 GB）")),
                 ORVI_FIELD(total_mb, "totalMb"), ORVI_FIELD(available_mb, "availableMb"),
                 ORVI_FIELD(enough, "enough", json::doc(" 想要的空得出来")),
                 ORVI_FIELD(fallback_mb, "fallbackMb",
                            json::doc(" 空不出来时「这次少给一点」给多少（至少 2 GB）。自动模式下就是照样启动会给的数")))

struct ProgramMemory {
  std::string name;
  uint32_t memory_mb = 0;
  uint32_t processes = 0;
  bool operator==(const ProgramMemory&) const = default;
};
ORVI_JSON_RECORD(ProgramMemory, "ProgramMemory",
                 ORVI_FIELD(name, "name", json::doc(" 程序自己写的名字（例如「Google Chrome」），读不到时用文件名")),
                 ORVI_FIELD(memory_mb, "memoryMb", json::doc(" 关掉它大约能腾出多少")),
                 ORVI_FIELD(processes, "processes", json::doc(" 几个进程")))

constexpr std::string_view kMemoryModule = "launcher_core::launch::memory";
constexpr std::string_view orvi_registry_module(const MemoryStatus*) { return kMemoryModule; }
constexpr std::string_view orvi_registry_module(const MemoryCheck*) { return kMemoryModule; }
constexpr std::string_view orvi_registry_module(const ProgramMemory*) { return kMemoryModule; }
constexpr std::string_view orvi_registry_doc(const MemoryStatus*) { return " 设置里内存条要的数字（MB）。"; }
constexpr std::string_view orvi_registry_doc(const MemoryCheck*) {
  return " 启动前看一眼：这次想给游戏的内存，现在空得出来吗。";
}
constexpr std::string_view orvi_registry_doc(const ProgramMemory*) {
  return " 一个占内存的程序（同一个程序的多个进程合在一起，比如浏览器的几十个进程）。";
}

MemoryStatus memory_status_of(const SystemMemory& m);
// The check of one launch: `auto_mode` and `manual_mb` from the instance's effective settings.
MemoryCheck compute_memory_check(const SystemMemory& m, uint64_t mods, bool auto_mode, uint32_t manual_mb,
                                 std::optional<uint32_t> recommended, std::string_view instance_id);

// One process as the scan sees it.
struct ProcessInfo {
  int pid = 0;
  std::optional<int> parent;
  std::optional<std::filesystem::path> exe;
  uint64_t memory_bytes = 0;  // the smaller of resident and private memory
  std::optional<std::string> window_name;  // set when the process owns a listed window
};
// Where the scan reads: /proc, and which processes own a window (on X11, _NET_WM_PID of the
// client list; empty under Wayland alone).
struct ProcessSource {
  std::function<std::optional<std::vector<ProcessInfo>>()> processes;
  int own_pid = 0;
};
ProcessSource system_process_source();
// At most 6 programs with a window and 64 MiB or more, largest first; the launcher and its
// descendants left out; the processes of one executable summed.
std::vector<ProgramMemory> scan_program_memory(const ProcessSource& source);

}  // namespace launcher_core::launch::memory
