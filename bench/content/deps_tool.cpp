// The pre-launch mod check plus the dependency scan of one mods folder (`scan_jar_metadata`, then
// `scan_mod_deps` with no `mod-deps.json` yet) against a Python 3 script that reads the same
// entries of the same jars with zipfile, tomllib and json (bench/content/deps_jars.py), in the
// same run: cold (each jar's pages evicted first) and warm; then the launcher's second scan,
// served from its cache.
//
//   orvi-deps-bench [--dir D] [--jars N] [--keep]
//
// The jars (default 600) are written by the script under D (default a new folder in the
// temporary folder) and removed at the end unless --keep. Cold runs evict each jar's pages
// (fdatasync, then POSIX_FADV_DONTNEED), so the rest of the machine keeps its page cache.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "core/content/deps_scan.h"
#include "core/launch/preflight.h"

namespace {

namespace stdfs = std::filesystem;
namespace deps = launcher_core::content::deps;
namespace preflight = launcher_core::launch::preflight;

double deps_seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void evict(const stdfs::path& mods) {
  for (const auto& e : stdfs::directory_iterator(mods)) {
    const int fd = ::open(e.path().c_str(), O_RDONLY);
    if (fd < 0) continue;
    ::fdatasync(fd);
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
    ::close(fd);
  }
}

int run_script(const std::string& args) {
  const std::string cmd = "python3 " + std::string(ORVI_SOURCE_DIR) + "/bench/content/deps_jars.py " + args;
  return std::system(cmd.c_str());
}

struct LauncherRun {
  double seconds = 0;
  size_t issues = 0;
  size_t ids = 0;
};

LauncherRun time_launcher(const stdfs::path& game, const stdfs::path& store) {
  LauncherRun run;
  const auto start = std::chrono::steady_clock::now();
  const auto scan = preflight::scan_jar_metadata(game / "mods", launcher_core::instance::LoaderKind::Fabric);
  auto index = deps::scan_mod_deps(game, store);
  run.seconds = deps_seconds_since(start);
  if (!index) {
    std::fprintf(stderr, "scan failed: %s\n", index.error().to_string().c_str());
    std::exit(1);
  }
  run.issues = scan.issues.size();
  for (const auto& m : index->mods) run.ids += m.deps.provided_ids.size() + m.deps.required_ids.size();
  return run;
}

double time_python(const stdfs::path& mods) {
  const auto start = std::chrono::steady_clock::now();
  if (run_script("read '" + mods.string() + "' >/dev/null") != 0) {
    std::fprintf(stderr, "the Python reader failed\n");
    std::exit(1);
  }
  return deps_seconds_since(start);
}

double deps_median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  stdfs::path dir;
  int jars = 600;
  bool keep = false;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--dir" && i + 1 < argc) dir = argv[++i];
    else if (a == "--jars" && i + 1 < argc) jars = std::max(1, std::atoi(argv[++i]));
    else if (a == "--keep") keep = true;
    else {
      std::fprintf(stderr, "usage: orvi-deps-bench [--dir D] [--jars N] [--keep]\n");
      return 2;
    }
  }
  if (dir.empty()) dir = stdfs::temp_directory_path() / ("orvi-deps-bench-" + std::to_string(::getpid()));
  const stdfs::path game = dir / "game/instances/a", store = dir / "game/.qorn-store", mods = game / "mods";
  stdfs::create_directories(store);
  std::printf("writing %d jars under %s\n", jars, mods.c_str());
  if (run_script("make '" + mods.string() + "' " + std::to_string(jars)) != 0) return 1;

  evict(mods);
  const LauncherRun cold = time_launcher(game, store);
  evict(mods);
  const double cold_python = time_python(mods);

  std::vector<double> warm, warm_python, cached;
  for (int r = 0; r < 3; ++r) {
    stdfs::remove(deps::deps_cache_path(store));
    warm.push_back(time_launcher(game, store).seconds);
    warm_python.push_back(time_python(mods));
    cached.push_back(time_launcher(game, store).seconds);
  }
  std::printf("%d jars: %zu pre-launch issues, %zu dependency ids\n", jars, cold.issues, cold.ids);
  std::printf("%-46s %10s %8s\n", "run", "seconds", "ratio");
  auto row = [](const char* what, double t, double peer) {
    std::printf("%-46s %10.3f %8s\n", what, t, peer > 0 ? std::to_string(t / peer).substr(0, 5).c_str() : "");
  };
  row("cold: preflight + dependency scan", cold.seconds, cold_python);
  row("cold: python3 zipfile/tomllib/json", cold_python, 0);
  row("warm (median of 3): preflight + scan", deps_median(warm), deps_median(warm_python));
  row("warm (median of 3): python3", deps_median(warm_python), 0);
  row("second scan from mod-deps.json (median of 3)", deps_median(cached), deps_median(warm_python));
  if (!keep) stdfs::remove_all(dir);
  return 0;
}
