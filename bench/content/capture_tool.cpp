// Listing an instance's mods with their SHA-1s (`capture_content_files`) against `sha1sum` on the
// same files in the same run: cold (page cache dropped), warm (files in the page cache, nothing
// known yet) and with the identity cache's file hashes already known (the listing alone).
//
//   orvi-capture-bench [--dir D] [--files N] [--mib M] [--keep]
//
// Writes N jars of M MiB of random bytes (default 300 × 2 MiB) under D (default a new folder in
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
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "core/content/listing.h"
#include "../jar_bench.h"

namespace {

namespace content = launcher_core::content;
namespace stdfs = std::filesystem;

using namespace orvi_bench;

double time_capture(const content::ContentPaths& paths, content::FileHashes& hashes,
                    std::vector<content::CapturedFile>& out) {
  const auto start = std::chrono::steady_clock::now();
  auto captured = content::capture_content_files(paths, hashes, content::ContentKind::Mod);
  const double t = seconds_since(start);
  if (!captured) {
    std::fprintf(stderr, "capture failed: %s\n", captured.error().to_string().c_str());
    std::exit(1);
  }
  out = std::move(captured).value();
  return t;
}

// Every file's SHA-1 equals sha1sum's.
bool same_hashes(const std::vector<content::CapturedFile>& captured, const stdfs::path& sums) {
  std::ifstream in(sums);
  std::string line;
  size_t matched = 0;
  while (std::getline(in, line)) {
    const std::string sha1 = line.substr(0, 40);
    const std::string name = stdfs::path(line.substr(42)).filename().string();
    for (const auto& c : captured)
      if (c.file.name == name && c.sha1 == sha1) ++matched;
  }
  return matched == captured.size();
}

}  // namespace

int main(int argc, char** argv) {
  const BenchOptions o = parse_options(argc, argv, "orvi-capture-bench");
  const content::ContentPaths paths{o.dir / "game" / "inst", o.dir / "game" / ".qorn-store", {}};
  const stdfs::path mods = paths.root / "mods";
  std::printf("writing %d jars of %d MiB under %s\n", o.files, o.mib, o.dir.c_str());
  write_random_jars(mods, o.files, o.mib);
  const auto files = jar_paths(mods);
  const stdfs::path sums = o.dir / "sha1sum.txt";

  std::vector<content::CapturedFile> captured;
  content::FileHashes hashes;
  const bool dropped = drop_caches(files);
  const double cold_capture = time_capture(paths, hashes, captured);
  drop_caches(files);
  const double cold_sha1sum = time_sha1sum(files, sums);
  if (!same_hashes(captured, sums)) {
    std::fprintf(stderr, "the SHA-1s differ from sha1sum's\n");
    return 1;
  }

  std::vector<double> warm_capture, warm_sha1sum, known_capture;
  for (int r = 0; r < 3; ++r) {
    content::FileHashes fresh;
    warm_capture.push_back(time_capture(paths, fresh, captured));
    warm_sha1sum.push_back(time_sha1sum(files, sums));
    known_capture.push_back(time_capture(paths, hashes, captured));
  }

  const double mib = static_cast<double>(o.files) * o.mib;
  std::printf("cold: %s\n", dropped ? "page cache dropped (/proc/sys/vm/drop_caches)"
                                    : "page cache not dropped; each file's pages evicted (POSIX_FADV_DONTNEED)");
  std::printf("%-44s %10s %10s %8s\n", "run", "seconds", "MiB/s", "ratio");
  auto row = [&](const char* what, double t, double peer) {
    std::printf("%-44s %10.3f %10.0f %8s\n", what, t, mib / t, peer > 0 ? std::to_string(t / peer).substr(0, 5).c_str() : "");
  };
  row("cold: capture_content_files", cold_capture, cold_sha1sum);
  row("cold: sha1sum", cold_sha1sum, 0);
  row("warm (median of 3): capture_content_files", median_of(warm_capture), median_of(warm_sha1sum));
  row("warm (median of 3): sha1sum", median_of(warm_sha1sum), 0);
  row("hashes known (median of 3): capture", median_of(known_capture), median_of(warm_sha1sum));
  if (!o.keep) stdfs::remove_all(o.dir);
  return 0;
}
