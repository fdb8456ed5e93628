// Discovery of other launchers' game folders over a synthetic home (20,000 folders in 3 levels, 10
// game roots), against `find "$HOME" -maxdepth 3 -type d -name .minecraft` over the same tree;
// warm and with the kernel's folder caches dropped before each round; and the synchronisation of a
// mounted folder of 300 versions (first mount, then unchanged).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>

#include <unistd.h>

#include "core/external/discovery.h"
#include "core/linked/sync.h"

namespace stdfs = std::filesystem;

namespace {

// The folder is made ready once per process: the static's initialiser clears what an earlier
// process with the same id left, and later calls only return the path. The exit handler spells the
// path out again because `std::atexit` takes a plain function pointer, so its lambda can't capture
// `p`; both spellings must stay equal or the tree stays on disk. Its `error_code` keeps a failed
// removal from throwing during exit.
stdfs::path bench_root() {
  static const stdfs::path root = [] {
    stdfs::path p = stdfs::temp_directory_path() / ("orvi-linked-bench-" + std::to_string(::getpid()));
    stdfs::remove_all(p);
    std::atexit([] { std::error_code ec; stdfs::remove_all(stdfs::temp_directory_path() / ("orvi-linked-bench-" + std::to_string(::getpid())), ec); });
    return p;
  }();
  return root;
}

void touch_json(const stdfs::path& file, const std::string& body) {
  stdfs::create_directories(file.parent_path());
  std::ofstream(file) << body;
}

// 20 x 20 x 50 folders under home, a game root in every 2,000th leaf.
const stdfs::path& synthetic_home() {
  // Built on the first call and then shared, so the discovery and `find` rounds walk the same
  // tree.
  static const stdfs::path home = [] {
    const stdfs::path h = bench_root() / "home";
    int n = 0;
    for (int a = 0; a < 20; ++a)
      for (int b = 0; b < 20; ++b)
        for (int c = 0; c < 50; ++c, ++n) {
          const stdfs::path leaf = h / ("a" + std::to_string(a)) / ("b" + std::to_string(b)) / ("c" + std::to_string(c));
          stdfs::create_directories(leaf);
          // The root goes beside the leaf, not in it: n = 1999 is a = 1, b = 19, c = 49 and gives
          // a1/b19/.minecraft. That is three levels below home, just within `-maxdepth 3`.
          if (n % 2000 == 1999) touch_json(leaf.parent_path() / ".minecraft/versions/1.20.1/1.20.1.json", "{}");
        }
    return h;
  }();
  return home;
}

void BM_DiscoverSyntheticHome(benchmark::State& state) {
  launcher_core::external::DiscoveryPlaces places;
  places.starts = {{synthetic_home(), 2}};
  std::size_t found = 0;
  // Keeps the last round's count, which the counter reports next to the time.
  for (auto _ : state) found = launcher_core::external::discover_game_roots({}, places).size();
  state.counters["found"] = static_cast<double>(found);
}

void BM_FindMaxdepth3(benchmark::State& state) {
  // Calling `synthetic_home()` here builds the tree before the timed loop. The measured time
  // includes the shell that `std::system` starts.
  const std::string command = "find '" + synthetic_home().string() + "' -maxdepth 3 -type d -name .minecraft > /dev/null";
  for (auto _ : state) benchmark::DoNotOptimize(std::system(command.c_str()));
}

// Cold runs: the kernel's folder and inode caches are dropped before each round (the whole
// machine's, so other work slows for a moment). Needs write access to /proc/sys/vm/drop_caches.
bool drop_folder_caches() {
  ::sync();
  // The `sync` comes first because the kernel drops only clean objects. Writing 2 frees folder
  // entries and inodes but leaves file contents cached.
  std::ofstream drop("/proc/sys/vm/drop_caches");
  drop << "2\n";
  // Without the flush the text could still sit in the stream's buffer when the state is read, and
  // a refused write would pass as success.
  drop.flush();
  return static_cast<bool>(drop);
}

template <class Round>
void cold_rounds(benchmark::State& state, Round round) {
  (void)synthetic_home();
  for (auto _ : state) {
    state.PauseTiming();
    if (!drop_folder_caches()) {
      state.SkipWithError("cold rounds need write access to /proc/sys/vm/drop_caches");
      // `SkipWithError` only marks the run as failed; the loop has to be left by hand.
      break;
    }
    state.ResumeTiming();
    round();
  }
}

void BM_DiscoverSyntheticHome_Cold(benchmark::State& state) {
  launcher_core::external::DiscoveryPlaces places;
  places.starts = {{synthetic_home(), 2}};
  cold_rounds(state, [&] { benchmark::DoNotOptimize(launcher_core::external::discover_game_roots({}, places).size()); });
}

void BM_FindMaxdepth3_Cold(benchmark::State& state) {
  const std::string command = "find '" + synthetic_home().string() + "' -maxdepth 3 -type d -name .minecraft > /dev/null";
  cold_rounds(state, [&] { benchmark::DoNotOptimize(std::system(command.c_str())); });
}

const stdfs::path& big_root() {
  static const stdfs::path root = [] {
    const stdfs::path r = bench_root() / "big/.minecraft";
    // The 299 versions below name this one in `inheritsFrom`, and it makes the count 300.
    touch_json(r / "versions/1.20.1/1.20.1.json", R"({"id":"1.20.1","type":"release"})");
    for (int i = 0; i < 299; ++i) {
      const std::string name = "fabric-" + std::to_string(i);
      touch_json(r / "versions" / name / (name + ".json"),
                 R"({"id":")" + name + R"(","inheritsFrom":"1.20.1","libraries":[{"name":"net.fabricmc:fabric-loader:0.15.)" +
                     std::to_string(i) + R"("}]})");
    }
    return r;
  }();
  return root;
}

void BM_RescanRootOf300Versions_FirstMount(benchmark::State& state) {
  int round = 0;
  for (auto _ : state) {
    state.PauseTiming();
    // A new game folder each round, as a second sync into the same one would no longer be a first
    // mount.
    const stdfs::path game = bench_root() / ("game-" + std::to_string(round++));
    stdfs::create_directories(game);
    state.ResumeTiming();
    benchmark::DoNotOptimize(launcher_core::linked::sync_linked_root(game, big_root().string(), {}, {}).added);
  }
}

void BM_RescanRootOf300Versions_Unchanged(benchmark::State& state) {
  const stdfs::path game = bench_root() / "game-unchanged";
  stdfs::create_directories(game);
  // This untimed sync does the first mount, so the loop measures only repeats.
  launcher_core::linked::sync_linked_root(game, big_root().string(), {}, {});
  for (auto _ : state) benchmark::DoNotOptimize(launcher_core::linked::sync_linked_root(game, big_root().string(), {}, {}).changed());
}

}  // namespace

BENCHMARK(BM_DiscoverSyntheticHome)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FindMaxdepth3)->Unit(benchmark::kMillisecond);
// The fixed count limits how often the whole machine's caches are dropped; paused time doesn't
// count towards the library's own choice of rounds.
BENCHMARK(BM_DiscoverSyntheticHome_Cold)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_FindMaxdepth3_Cold)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_RescanRootOf300Versions_FirstMount)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_RescanRootOf300Versions_Unchanged)->Unit(benchmark::kMillisecond);
