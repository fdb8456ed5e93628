// Other launchers' instances: the list over 500 Prism instances (a settings file and a pack file
// each), and the copy step of an import of a big instance against `cp -a` of the same tree in the
// same run. The instance is 200 mods and many small files; ORVI_BENCH_IMPORT_MIB (default 1024)
// and ORVI_BENCH_IMPORT_FILES (default 20000) set its size and file count.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "core/instance/foreign_import.h"
#include "core/linked/foreign_scan.h"

namespace stdfs = std::filesystem;

namespace {

// The process id in the name keeps two concurrent runs apart. The static initialiser clears any
// leftover folder once, on the first call; later calls only return the path.
stdfs::path foreign_bench_root() {
  static const stdfs::path root = [] {
    stdfs::path p = stdfs::temp_directory_path() / ("orvi-foreign-bench-" + std::to_string(::getpid()));
    stdfs::remove_all(p);
    // `atexit` takes a plain function pointer, so the lambda cannot capture `p` and builds the
    // same path again. The error code keeps a failed removal from throwing during exit.
    std::atexit([] {
      std::error_code ec;
      stdfs::remove_all(stdfs::temp_directory_path() / ("orvi-foreign-bench-" + std::to_string(::getpid())), ec);
    });
    return p;
  }();
  return root;
}

void foreign_bench_write(const stdfs::path& file, const std::string& body) {
  stdfs::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary) << body;
}

// An unset or empty variable gives the fallback. Text that is not a number parses as 0, which the
// caller has to cope with.
size_t foreign_bench_env(const char* name, size_t fallback) {
  const char* v = std::getenv(name);
  return v && *v ? static_cast<size_t>(std::strtoull(v, nullptr, 10)) : fallback;
}

// A Prism data folder of 500 instances.
const stdfs::path& prism_of_500() {
  // Built on the first call and shared afterwards, so the writing of the 500 folders happens once
  // per process.
  static const stdfs::path prism = [] {
    const stdfs::path p = foreign_bench_root() / "PrismLauncher";
    for (int i = 0; i < 500; ++i) {
      const stdfs::path dir = p / "instances" / ("Pack " + std::to_string(i));
      foreign_bench_write(dir / "instance.cfg", "[General]\nname=Pack " + std::to_string(i) +
                                                    "\nnotes=a note\nMaxMemAlloc=4096\nOverrideMemory=true\n");
      foreign_bench_write(dir / "mmc-pack.json",
                          R"({"formatVersion":1,"components":[{"uid":"org.lwjgl3","version":"3.3.1"},)"
                          R"({"uid":"net.minecraft","version":"1.20.1"},{"uid":"net.fabricmc.intermediary","version":"1.20.1"},)"
                          R"({"uid":"net.fabricmc.fabric-loader","version":"0.15.)" +
                              std::to_string(i % 10) + R"("}]})");
      stdfs::create_directories(dir / ".minecraft" / "mods");
    }
    return p;
  }();
  return prism;
}

void BM_ForeignListOf500(benchmark::State& state) {
  // Calling `prism_of_500()` here, ahead of the loop, keeps building the tree out of the measured
  // time.
  const launcher_core::linked::ForeignPlaces places{{prism_of_500()}, {}, std::nullopt};
  size_t found = 0;
  for (auto _ : state) found = launcher_core::linked::scan_foreign_instances(places).size();
  state.counters["instances"] = static_cast<double>(found);
}

// The game folder of a big instance: 200 mods sharing most of the bytes, the rest small files.
const stdfs::path& big_instance() {
  static const stdfs::path game = [] {
    const size_t total = foreign_bench_env("ORVI_BENCH_IMPORT_MIB", 1024) << 20;
    // The floor of 400 leaves at least 200 small files and keeps the unsigned `files - 200` below
    // from wrapping.
    const size_t files = std::max<size_t>(foreign_bench_env("ORVI_BENCH_IMPORT_FILES", 20000), 400);
    const stdfs::path g = foreign_bench_root() / "cf" / "Big";
    std::mt19937_64 rng(0x5eed);
    const size_t small = 2048;
    const size_t small_files = files - 200;
    // The mods share what the small files leave. With the defaults, 1,073,741,824 - 19,800 * 2,048
    // = 1,033,191,424 bytes, or 5,165,957 for each of the 200 mods. When the small files alone
    // reach the total, each mod gets 4,096 bytes instead of a wrapped difference.
    const size_t mod_bytes = total > small_files * small ? (total - small_files * small) / 200 : 4096;
    std::string block(mod_bytes, '\0');
    for (size_t m = 0; m < 200; ++m) {
      // The block is refilled for every mod, so the jars differ from one another. It is written
      // eight bytes at a time, and a remainder shorter than eight keeps its zeros: the last 5
      // bytes at the default size. The fixed seed gives the same contents in every process.
      for (size_t i = 0; i + 8 <= block.size(); i += 8) {
        const uint64_t r = rng();
        std::memcpy(block.data() + i, &r, 8);
      }
      foreign_bench_write(g / "mods" / ("mod-" + std::to_string(m) + ".jar"), block);
    }
    const std::string body(small, 'x');
    // The files are dealt out over 100 folders, d0 to d99, by index: 198 in each with the default
    // 19,800.
    for (size_t i = 0; i < small_files; ++i)
      foreign_bench_write(g / "config" / ("d" + std::to_string(i % 100)) / ("f" + std::to_string(i) + ".toml"), body);
    foreign_bench_write(g / "minecraftinstance.json", R"({"gameVersion":"1.20.1","name":"Big"})");
    return g;
  }();
  return game;
}

void BM_ImportCopyStep(benchmark::State& state) {
  namespace inst = launcher_core::instance;
  // The first call writes the whole instance, so it has to stay ahead of the timed loop. `BM_CpA`
  // gets the same tree, which makes the two figures comparable.
  const stdfs::path source = big_instance();
  const stdfs::path game = foreign_bench_root() / "orvi";
  stdfs::create_directories(game / "instances");
  uint64_t bytes = 0;
  for (auto _ : state) {
    inst::ForeignImportRequest req;
    req.game_dir = game;
    req.name = "Big";
    req.game_version = "1.20.1";
    req.launcher = launcher_core::external::Launcher::CurseForge;
    req.game_folder = source;
    req.mmc_folder = source;
    // Each progress report overwrites `bytes`, so the MiB counter shows the total from the last
    // report of the last import.
    auto done = inst::import_foreign_instance(req, {}, [] { return false; },
                                              [&bytes](const inst::copy::CopyProgress& p) { bytes = p.bytes_total; });
    if (!done) state.SkipWithError("the import failed");
    state.PauseTiming();
    // Every iteration imports under the same name, so the previous result is removed first. The
    // `sync` flushes outstanding writes while the clock is stopped; otherwise they could slow the
    // next iteration.
    stdfs::remove_all(game / "instances");
    stdfs::create_directories(game / "instances");
    ::sync();
    state.ResumeTiming();
  }
  state.counters["MiB"] = static_cast<double>(bytes) / (1 << 20);
}

void BM_CpA(benchmark::State& state) {
  const stdfs::path source = big_instance();
  const stdfs::path target = foreign_bench_root() / "cp-target";
  const std::string command = "cp -a '" + source.string() + "' '" + target.string() + "'";
  for (auto _ : state) {
    // The measured time includes starting the shell that runs `cp`.
    if (std::system(command.c_str()) != 0) state.SkipWithError("cp -a failed");
    state.PauseTiming();
    // The target must be gone before the next run: given an existing folder, `cp -a` would copy
    // into a subfolder of it instead of creating it.
    stdfs::remove_all(target);
    ::sync();
    state.ResumeTiming();
  }
}

}  // namespace

BENCHMARK(BM_ForeignListOf500)->Unit(benchmark::kMillisecond);
// The fixed count of 3, the same for the import and for `cp`, stops the library from choosing its
// own number of these long copies.
BENCHMARK(BM_ImportCopyStep)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_CpA)->Unit(benchmark::kMillisecond)->Iterations(3);
