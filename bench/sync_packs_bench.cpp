// Placing shared packs into instances: 200 library packs of 5–50 MB (sparse files, so the run
// needs no real disk space; placing never reads their contents) into 20 instances with the pull's
// pack step, against `cp -al` of the same tree into the same 20 folders, and a second pull when
// everything is already in place.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "core/sync/pull.h"

namespace {

namespace stdfs = std::filesystem;
namespace sy = launcher_core::sync;

constexpr int kPacks = 200;
constexpr int kInstances = 20;

// The library and the instance folders share one root, because `cp -al` makes hard links and those
// cannot cross file systems.
struct Fixture {
  stdfs::path root;
  Fixture() {
    root = stdfs::temp_directory_path() / ("orvi-packs-bench-" + std::to_string(::getpid()));
    stdfs::create_directories(root / "lib/resourcepacks");
    for (int i = 0; i < kPacks; ++i) {
      const auto p = root / "lib/resourcepacks" / ("pack-" + std::to_string(i) + ".zip");
      const int fd = ::open(p.c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0644);
      // The remainder runs from 0 to 45, so sizes stay within 5 to 50 MB: pack 0 gets 5, pack 1
      // gets 42, pack 2 gets 5 + 74 % 46 = 33.
      const off_t mb = 5 + (i * 37) % 46;
      if (fd < 0 || ::ftruncate(fd, mb << 20) != 0) std::abort();
      ::close(fd);
    }
  }
  // Runs at normal process exit, since the one instance is a function-local static; an abort skips
  // it and leaves the tree behind.
  ~Fixture() { stdfs::remove_all(root); }
  stdfs::path instance(int k) const { return root / ("inst-" + std::to_string(k)); }
  // An instance folder that does not exist yet is no error for `remove_all`, so this also works
  // before the first placement.
  void clear_instances() const {
    for (int k = 0; k < kInstances; ++k) stdfs::remove_all(instance(k));
  }
};

const Fixture& fixture() {
  static Fixture f;
  return f;
}

sy::SyncSwitches packs_only() {
  sy::SyncSwitches s;
  s.resource_packs = true;
  return s;
}

void pull_all(const Fixture& f) {
  for (int k = 0; k < kInstances; ++k) {
    auto r = sy::sync_pull_into_instance(f.root / "lib", f.instance(k), packs_only(), false);
    if (!r) std::abort();
  }
}

void BM_PullPacksInto20Instances(benchmark::State& state) {
  const auto& f = fixture();
  for (auto _ : state) {
    f.clear_instances();
    // The clock starts after the clearing, so removing the last iteration's 20 folders is not part
    // of the reported time.
    const auto t0 = std::chrono::steady_clock::now();
    pull_all(f);
    state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
  }
  state.counters["links"] = kPacks * kInstances;
}

void BM_CpAlInto20Instances(benchmark::State& state) {
  const auto& f = fixture();
  for (auto _ : state) {
    f.clear_instances();
    const auto t0 = std::chrono::steady_clock::now();
    for (int k = 0; k < kInstances; ++k) {
      // Only the instance folder is made here. If `resourcepacks` already existed, `cp` would put
      // the tree inside it as `resourcepacks/resourcepacks`.
      stdfs::create_directories(f.instance(k));
      const std::string cmd = "cp -al '" + (f.root / "lib/resourcepacks").string() + "' '" +
                              (f.instance(k) / "resourcepacks").string() + "'";
      // `system` goes through a shell, so each iteration's time includes starting 20 shells and
      // their `cp`.
      if (std::system(cmd.c_str()) != 0) std::abort();
    }
    state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
  }
}

void BM_SecondPullAllUpToDate(benchmark::State& state) {
  const auto& f = fixture();
  f.clear_instances();
  // This untimed pull puts everything in place, so each timed one finds nothing left to do.
  pull_all(f);
  for (auto _ : state) pull_all(f);
}

}  // namespace

BENCHMARK(BM_PullPacksInto20Instances)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_CpAlInto20Instances)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_SecondPullAllUpToDate)->Unit(benchmark::kMillisecond)->Iterations(10);
