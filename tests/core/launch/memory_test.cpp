#include "core/launch/memory.h"

#include <gtest/gtest.h>

#include <fstream>

#include "core/launch/trim.h"
#include "support/temp_dir.h"

using namespace launcher_core::launch::memory;
using launcher_core::config::GcPreset;
namespace stdfs = std::filesystem;
using Args = std::vector<std::string>;

namespace {
void write(const stdfs::path& p, const std::string& text) {
  stdfs::create_directories(p.parent_path());
  std::ofstream(p) << text;
}
}  // namespace

TEST(LaunchMemory, AutomaticSizeForMachineSizes) {
  struct Case {
    uint64_t mods;
    std::optional<uint32_t> recommended;
    std::optional<SystemMemory> system;
    uint32_t expected;
  };
  const std::vector<Case> cases = {
      {0, {}, SystemMemory{16384, 12000}, 2560},
      {150, {}, SystemMemory{16384, 5000}, 3840},
      {300, {}, SystemMemory{65536, 60000}, 9728},
      {1000, {}, SystemMemory{65536, 60000}, 16384},
      {0, {}, SystemMemory{3000, 500}, 1280},
      {100, {}, std::nullopt, 4096},
      {10, 8192, SystemMemory{32768, 20000}, 8192},
      {10, 1024, SystemMemory{32768, 20000}, 2560},      // a smaller recommendation is ignored
      {10, 30000, SystemMemory{32768, 31000}, 16384},    // capped at half, spare and 16384
      {0, {}, SystemMemory{400, 100}, 256},              // never below 256
      {UINT64_MAX, {}, std::nullopt, 4096},              // saturates instead of wrapping
  };
  for (const auto& c : cases) {
    EXPECT_EQ(auto_memory_mb(c.mods, c.recommended, c.system), c.expected) << debug_text(c.system) << " mods " << c.mods;
  }
}

TEST(LaunchMemory, FixedMemoryReadsNothing) {
  bool read = false;
  MemoryReader reader = [&] {
    read = true;
    return std::optional<SystemMemory>(SystemMemory{16384, 8000});
  };
  EXPECT_EQ(launch_memory_mb(5000, std::nullopt, "/nonexistent", reader), 5000u);
  EXPECT_FALSE(read);
  EXPECT_EQ(launch_memory_mb(std::nullopt, std::nullopt, "/nonexistent", reader), 2560u);
  EXPECT_TRUE(read);
}

TEST(LaunchMemory, CollectorFlags) {
  const Args g1{"-XX:+UnlockExperimentalVMOptions", "-XX:+UseG1GC", "-XX:G1NewSizePercent=20",
                "-XX:G1ReservePercent=20", "-XX:MaxGCPauseMillis=50", "-XX:G1HeapRegionSize=32M"};
  struct Case {
    GcPreset preset;
    uint32_t major;
    Args user;
    Args expected;
  };
  const std::vector<Case> cases = {
      {GcPreset::Auto, 21, {}, g1},
      {GcPreset::Off, 21, {}, {}},
      {GcPreset::Zgc, 8, {}, g1},
      {GcPreset::Zgc, 11, {}, g1},
      {GcPreset::Zgc, 17, {}, {"-XX:+UseZGC"}},
      {GcPreset::Zgc, 21, {}, {"-XX:+UseZGC", "-XX:+ZGenerational"}},
      {GcPreset::Zgc, 23, {}, {"-XX:+UseZGC"}},
      {GcPreset::Auto, 21, {"-XX:+UseShenandoahGC"}, {}},
      {GcPreset::Auto, 21, {"-XX:+UseG1GC"}, {}},
      {GcPreset::Auto, 21, {"-XX:+UseGC"}, g1},
      {GcPreset::Auto, 21, {"-XX:-UseG1GC"}, g1},
  };
  for (const auto& c : cases) EXPECT_EQ(gc_flags(c.preset, c.user, c.major), c.expected) << c.major;
}

TEST(LaunchMemory, StatusAndCheck) {
  struct StatusCase {
    SystemMemory m;
    uint32_t auto_max;
  };
  for (const auto& c : std::vector<StatusCase>{{{3000, 2000}, 1280}, {{16000, 1500}, 2048}, {{32768, 30000}, 16384},
                                               {{16301, 9000}, 7936}, {{1000, 100}, 256}, {{16304, 9000}, 7936}})
    EXPECT_EQ(memory_status_of(c.m).auto_max_mb, c.auto_max) << c.m.total_mb << "/" << c.m.available_mb;

  struct CheckCase {
    SystemMemory m;
    uint64_t mods;
    bool automatic;
    uint32_t manual;
    std::optional<uint32_t> recommended;
    uint32_t wanted, spare, fallback;
    bool from_pack, enough;
  };
  const std::vector<CheckCase> cases = {
      {{16384, 8192}, 100, true, 0, {}, 4864, 7168, 4864, false, true},
      {{16384, 8192}, 10, true, 0, 8192, 8192, 7168, 7168, true, false},
      {{16384, 5000}, 150, true, 0, {}, 6144, 3840, 3840, false, false},
      {{16384, 900}, 0, true, 0, {}, 2560, 256, 2048, false, false},
      {{16384, 4096}, 0, false, 6144, {}, 6144, 3072, 3072, false, false},
      {{16304, 12000}, 100, true, 0, 8192, 7936, 10752, 7936, true, true},
      {{16304, 3000}, 0, false, 6144, {}, 6144, 1792, 2048, false, false},
      {{16384, 5100}, 0, false, 4096, {}, 4096, 3840, 3840, false, false},
      {{16384, 5120}, 0, false, 4096, {}, 4096, 4096, 4096, false, true},
      {{16384, 8192}, 0, true, 0, 2560, 2560, 7168, 2560, false, true},  // equal recommendation: not from the pack
  };
  for (const auto& c : cases) {
    auto r = compute_memory_check(c.m, c.mods, c.automatic, c.manual, c.recommended, "pack");
    EXPECT_EQ(std::tie(r.wanted_mb, r.spare_mb, r.fallback_mb, r.from_pack, r.enough),
              std::tie(c.wanted, c.spare, c.fallback, c.from_pack, c.enough))
        << c.m.available_mb << " " << c.mods << " " << c.automatic;
  }
}

TEST(LaunchMemory, ReadingFromProcAndCgroup) {
  orvi_test::TempDir dir;
  MemorySource src{dir / "meminfo", dir / "cg", dir / "self_cgroup"};
  write(src.meminfo, "MemTotal:       16384000 kB\nMemFree:  100 kB\nMemAvailable:    9000000 kB\n");
  auto m = system_memory_status(src);
  ASSERT_TRUE(m);
  EXPECT_EQ(*m, (SystemMemory{16000, 8789}));
  write(src.self_cgroup, "0::/box\n");
  write(dir / "cg/box/memory.max", "4294967296\n");
  write(dir / "cg/box/memory.current", "1073741824\n");
  EXPECT_EQ(system_memory_status(src), (SystemMemory{4096, 3072}));
  write(dir / "cg/box/memory.max", "max\n");
  EXPECT_EQ(system_memory_status(src), (SystemMemory{16000, 8789}));
  EXPECT_FALSE(system_memory_status(MemorySource{dir / "missing"}));
  write(src.meminfo, "MemTotal: 0 kB\n");
  EXPECT_FALSE(system_memory_status(src));
}

TEST(LaunchMemory, CountsEnabledMods) {
  orvi_test::TempDir game;
  write(game / "mods/a.JAR", "x");
  write(game / "mods/b.jar.disabled", "x");
  stdfs::create_directories(game / "mods/folder.jar");
  write(game / "mods/notes.txt", "x");
  write(game / "mods/sub/c.jar", "x");
  EXPECT_EQ(count_enabled_mods(game.path()), 2u);
  EXPECT_EQ(count_enabled_mods(game / "missing"), 0u);
}

TEST(LaunchMemory, ProgramListGroupsByExecutable) {
  constexpr uint64_t MiB = 1024 * 1024;
  std::vector<ProcessInfo> procs;
  int pid = 100;
  for (int i = 0; i < 40; ++i)  // a browser: forty processes, one window
    procs.push_back({pid++, 1, "/opt/browser/browser", 10 * MiB, i == 0 ? std::optional<std::string>(" Browser ") : std::nullopt});
  for (int i = 0; i < 7; ++i)
    procs.push_back({pid++, 1, "/usr/bin/app" + std::to_string(i), (100 + i) * MiB, std::string()});
  procs.push_back({pid++, 1, "/usr/bin/small", 63 * MiB, std::string()});
  procs.push_back({pid++, 1, "/usr/bin/daemon", 900 * MiB, std::nullopt});  // no window
  procs.push_back({50, 1, "/usr/bin/orvi", 500 * MiB, std::string()});        // the launcher
  procs.push_back({51, 50, "/usr/bin/java", 2000 * MiB, std::string()});      // its game
  ProcessSource src{[&] { return std::optional(procs); }, 50};
  auto list = scan_program_memory(src);
  ASSERT_EQ(list.size(), 6u);
  EXPECT_EQ(list[0], (ProgramMemory{"Browser", 400, 40}));
  EXPECT_EQ(list[1].name, "app6");
  EXPECT_EQ(list[5].name, "app2");
  EXPECT_TRUE(scan_program_memory(ProcessSource{[] { return std::optional<std::vector<ProcessInfo>>(); }, 1}).empty());
}

TEST(LaunchMemory, TrimExitCodes) {
  orvi_test::TempDir vm;
  write(vm / "drop_caches", "");
  write(vm / "compact_memory", "");
  EXPECT_EQ(trim_system_memory(vm.path()).exit_code, 0);
  stdfs::remove(vm / "compact_memory");
  EXPECT_EQ(trim_system_memory(vm.path()).exit_code, 3);
}
