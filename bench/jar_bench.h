// What the jar benchmarks share: their options, jars of random bytes, their paths, dropping the
// page cache and timing `sha1sum` over the same files.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "tool_run.h"

namespace orvi_bench {

namespace stdfs = std::filesystem;

struct BenchOptions {
  stdfs::path dir;
  int files = 300;
  int mib = 2;
  bool keep = false;
};

inline void write_random_jars(const stdfs::path& mods, int files, int mib) {
  stdfs::create_directories(mods);
  std::mt19937_64 rng(0x0c0ffee);
  std::vector<uint64_t> block(1 << 17);  // 1 MiB
  for (int i = 0; i < files; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "mod-%03d.jar", i);
    std::ofstream out(mods / name, std::ios::binary);
    for (int m = 0; m < mib; ++m) {
      for (auto& w : block) w = rng();
      out.write(reinterpret_cast<const char*>(block.data()), static_cast<std::streamsize>(block.size() * 8));
    }
  }
}

inline std::vector<stdfs::path> jar_paths(const stdfs::path& mods) {
  std::vector<stdfs::path> out;
  for (const auto& e : stdfs::directory_iterator(mods)) out.push_back(e.path());
  std::sort(out.begin(), out.end());
  return out;
}

// True when the whole page cache could be dropped; else each file's pages are evicted. With
// ORVI_BENCH_EVICT_ONLY=1 only the files' own pages go, so a shared machine keeps its cache.
inline bool drop_caches(const std::vector<stdfs::path>& files) {
  ::sync();
  const char* evict_only = std::getenv("ORVI_BENCH_EVICT_ONLY");
  const bool whole = !evict_only || std::string(evict_only) != "1";
  if (int fd = whole ? ::open("/proc/sys/vm/drop_caches", O_WRONLY) : -1; fd >= 0) {
    const bool ok = ::write(fd, "3\n", 2) == 2;
    ::close(fd);
    if (ok) return true;
  }
  for (const auto& f : files) {
    int fd = ::open(f.c_str(), O_RDONLY);
    if (fd < 0) continue;
    ::fdatasync(fd);
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
    ::close(fd);
  }
  return false;
}

// Runs sha1sum over the files with its output in `out_file`; its wall time in seconds.
inline double time_sha1sum(const std::vector<stdfs::path>& files, const stdfs::path& out_file) {
  std::vector<std::string> args = {"sha1sum"};
  for (const auto& f : files) args.push_back(f.string());
  return run_tool(std::move(args), {}, out_file);
}

inline double median_of(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// The options every jar benchmark takes; `tool` names it in the usage line and its scratch folder.
inline BenchOptions parse_options(int argc, char** argv, const std::string& tool) {
  BenchOptions o;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    auto value = [&]() -> std::string {
      if (i + 1 >= argc) {
        std::fprintf(stderr, "%s needs a value\n", a.c_str());
        std::exit(2);
      }
      return argv[++i];
    };
    if (a == "--dir") o.dir = value();
    else if (a == "--files") o.files = std::max(1, std::atoi(value().c_str()));
    else if (a == "--mib") o.mib = std::max(1, std::atoi(value().c_str()));
    else if (a == "--keep") o.keep = true;
    else {
      std::fprintf(stderr, "usage: %s [--dir D] [--files N] [--mib M] [--keep]\n", tool.c_str());
      std::exit(2);
    }
  }
  if (o.dir.empty()) o.dir = stdfs::temp_directory_path() / (tool + "-" + std::to_string(::getpid()));
  return o;
}

}  // namespace orvi_bench
