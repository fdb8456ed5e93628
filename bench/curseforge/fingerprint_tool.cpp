// The CurseForge fingerprint of many jars (`curseforge_fingerprint`, two passes over each file)
// against `sha1sum` on the same files in the same run, cold (page cache dropped) and warm. Two
// passes should stay within about twice sha1sum's time.
//
//   orvi-fingerprint-bench [--dir D] [--files N] [--mib M] [--keep]
//
// Writes N jars of M MiB of random bytes (default 300 x 2 MiB) under D (default a new folder in
// the temporary folder) and removes them at the end unless --keep. Cold runs drop the page cache
// through /proc/sys/vm/drop_caches when allowed, else evict each file's pages (fdatasync, then
// POSIX_FADV_DONTNEED); the output says which.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "core/curseforge/fingerprint.h"
#include "../jar_bench.h"

namespace {

namespace stdfs = std::filesystem;

using namespace orvi_bench;

// The fingerprints of every file, one after the other; the wall time in seconds.
double time_fingerprints(const std::vector<stdfs::path>& files, std::vector<uint32_t>& out) {
  out.clear();
  const auto start = std::chrono::steady_clock::now();
  for (const auto& f : files) {
    auto fp = launcher_core::curseforge::curseforge_fingerprint(f);
    if (!fp) {
      std::fprintf(stderr, "fingerprint of %s failed: %s\n", f.c_str(), fp.error().message().c_str());
      std::exit(1);
    }
    out.push_back(*fp);
  }
  return seconds_since(start);
}

}  // namespace

int main(int argc, char** argv) {
  const BenchOptions o = parse_options(argc, argv, "orvi-fingerprint-bench");
  const stdfs::path mods = o.dir / "mods";
  std::printf("writing %d jars of %d MiB under %s\n", o.files, o.mib, o.dir.c_str());
  write_random_jars(mods, o.files, o.mib);
  const auto files = jar_paths(mods);
  const stdfs::path sums = o.dir / "sha1sum.txt";

  std::vector<uint32_t> prints;
  const bool dropped = drop_caches(files);
  const double cold_fp = time_fingerprints(files, prints);
  drop_caches(files);
  const double cold_sha1sum = time_sha1sum(files, sums);
  std::vector<double> warm_fp, warm_sha1sum;
  for (int r = 0; r < 3; ++r) {
    warm_fp.push_back(time_fingerprints(files, prints));
    warm_sha1sum.push_back(time_sha1sum(files, sums));
  }

  const double mib = static_cast<double>(o.files) * o.mib;
  std::printf("cold: %s\n", dropped ? "page cache dropped (/proc/sys/vm/drop_caches)"
                                    : "page cache not dropped; each file's pages evicted (POSIX_FADV_DONTNEED)");
  std::printf("%-44s %10s %10s %8s\n", "run", "seconds", "MiB/s", "ratio");
  auto row = [&](const char* what, double t, double peer) {
    std::printf("%-44s %10.3f %10.0f %8s\n", what, t, mib / t, peer > 0 ? std::to_string(t / peer).substr(0, 5).c_str() : "");
  };
  row("cold: curseforge_fingerprint", cold_fp, cold_sha1sum);
  row("cold: sha1sum", cold_sha1sum, 0);
  row("warm (median of 3): curseforge_fingerprint", median_of(warm_fp), median_of(warm_sha1sum));
  row("warm (median of 3): sha1sum", median_of(warm_sha1sum), 0);
  if (!o.keep) stdfs::remove_all(o.dir);
  return 0;
}
