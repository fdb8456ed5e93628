// A full offline export of a large instance (`write_export_archive`, every item selected) against
// `zip -6 -r -q -n .jar:.zip:.png:.jpg:.jpeg:.ogg:.mca:.dat:.gz` over the same files, in the same
// run, warm page cache for both (one untimed read first).
//
//   orvi-export-bench [--dir D] [--gib G] [--keep]
//
// Writes an instance of about G GiB (default 2) under D (default a new folder in the temporary
// folder): mods as jars of random bytes (stored by both), a world of 32 KiB-8 MiB region files
// whose halves are random and zero (stored: .mca), and text configurations (deflated). Removed at
// the end unless --keep.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "core/instance/config.h"
#include "core/modpack/export/scan.h"
#include "core/modpack/export/writer.h"
#include "../tool_run.h"

namespace {

namespace stdfs = std::filesystem;
namespace ex = launcher_core::modpack::pack_export;

using orvi_bench::seconds_since;

void write_bytes(const stdfs::path& p, uint64_t bytes, std::mt19937_64& rng, bool half_zero) {
  stdfs::create_directories(p.parent_path());
  std::ofstream out(p, std::ios::binary);
  std::vector<uint64_t> block(1 << 14);  // 128 KiB
  uint64_t left = bytes;
  while (left > 0) {
    const uint64_t n = std::min<uint64_t>(left, block.size() * 8);
    for (size_t i = 0; i < block.size(); ++i) block[i] = (half_zero && i >= block.size() / 2) ? 0 : rng();
    out.write(reinterpret_cast<const char*>(block.data()), static_cast<std::streamsize>(n));
    left -= n;
  }
}

// The instance's files; returns their total size.
uint64_t write_instance(const stdfs::path& game, uint64_t target) {
  std::mt19937_64 rng(0x5eed);
  uint64_t total = 0;
  // About 40 % mods (1-12 MiB jars), 55 % region files, the rest configurations and options.
  for (int i = 0; total < target * 2 / 5; ++i) {
    const uint64_t size = (1 + rng() % 12) << 20;
    write_bytes(game / "mods" / ("mod-" + std::to_string(i) + ".jar"), size, rng, false);
    total += size;
  }
  for (int i = 0; total < target * 95 / 100; ++i) {
    const uint64_t size = (32ull << 10) + rng() % (8ull << 20);
    write_bytes(game / "saves/World/region" / ("r." + std::to_string(i % 64) + "." + std::to_string(i / 64) + ".mca"),
                size, rng, true);
    total += size;
  }
  write_bytes(game / "saves/World/level.dat", 4096, rng, true);
  for (int i = 0; total < target; ++i) {
    std::string text;
    while (text.size() < 64 * 1024) text += "option-" + std::to_string(rng() % 1000) + " = " + std::to_string(rng() % 7) + "\n";
    stdfs::create_directories(game / "config");
    std::ofstream(game / "config" / ("mod-" + std::to_string(i) + ".toml"), std::ios::binary) << text;
    total += text.size();
  }
  std::ofstream(game / "options.txt") << "lang:en_us\n";
  return total;
}

// Reads every file once so both runs start from a warm page cache.
void warm(const stdfs::path& dir) {
  std::vector<char> buf(1 << 20);
  for (const auto& e : stdfs::recursive_directory_iterator(dir)) {
    if (!e.is_regular_file()) continue;
    std::ifstream in(e.path(), std::ios::binary);
    while (in.read(buf.data(), static_cast<std::streamsize>(buf.size())) || in.gcount() > 0) {
    }
  }
}

double time_zip(const stdfs::path& game, const stdfs::path& archive) {
  return orvi_bench::run_tool({"zip", "-6", "-r", "-q", "-n", ".jar:.zip:.png:.jpg:.jpeg:.ogg:.mca:.dat:.gz",
                               archive.string(), "mods", "saves", "config", "options.txt"},
                              game);
}

}  // namespace

int main(int argc, char** argv) {
  stdfs::path dir;
  double gib = 2;
  bool keep = false;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--keep") keep = true;
    else if (a == "--dir" && i + 1 < argc) dir = argv[++i];
    else if (a == "--gib" && i + 1 < argc) gib = std::atof(argv[++i]);
    else {
      std::fprintf(stderr, "usage: orvi-export-bench [--dir D] [--gib G] [--keep]\n");
      return 2;
    }
  }
  if (dir.empty()) dir = stdfs::temp_directory_path() / ("orvi-export-bench-" + std::to_string(::getpid()));
  const stdfs::path game = dir / "instances/bench";
  const uint64_t total = write_instance(game, static_cast<uint64_t>(gib * 1024 * 1024 * 1024));
  std::printf("instance of %.2f GiB under %s\n", static_cast<double>(total) / (1 << 30), game.c_str());
  warm(game);

  launcher_core::instance::InstanceConfig config;
  config.name = "Bench";
  config.game_version = "1.20.1";
  const auto started = std::chrono::steady_clock::now();
  auto plan = ex::build_export_plan(dir, "bench", config);
  if (!plan) {
    std::fprintf(stderr, "scan failed: %s\n", plan.error().to_string().c_str());
    return 1;
  }
  const double scan = seconds_since(started);
  ex::ExportOptions options;
  options.format = ex::ExportFormat::FullOffline;
  options.name = "Bench";
  options.version = "1.0.0";
  for (const auto& item : plan->items) options.selected_keys.push_back(item.key);
  const stdfs::path ours = dir / "ours.zip";
  const auto write_start = std::chrono::steady_clock::now();
  auto written = ex::write_export_archive(*plan, options, ours);
  const double write = seconds_since(write_start);
  if (!written) {
    std::fprintf(stderr, "export failed: %s\n", written.error().to_string().c_str());
    return 1;
  }
  const stdfs::path theirs = dir / "zip.zip";
  const double zip = time_zip(game, theirs);
  const double launcher = scan + write;
  std::printf("%-36s %10s %12s %8s\n", "run", "seconds", "archive MiB", "ratio");
  std::printf("%-36s %10.2f %12.0f %8.3f\n", "launcher (scan + full offline write)", launcher,
              static_cast<double>(stdfs::file_size(ours)) / (1 << 20), launcher / zip);
  std::printf("%-36s %10.2f %12.0f\n", "zip -6 -r -q -n ...", zip, static_cast<double>(stdfs::file_size(theirs)) / (1 << 20));
  std::printf("(scan %.2f s, write %.2f s)\n", scan, write);
  if (!keep) stdfs::remove_all(dir);
  return 0;
}
