// A world backup and its restore against zip and unzip, in the same run, warm page cache for all:
// `create_backup` (deflate level 1) against `zip -1 -r -q` over the same world folder, then
// `restore_world` (extract into a side folder and swap) and `extract_backup` alone against
// `unzip -q` of zip's archive into an empty folder.
//
//   orvi-backup-bench [--dir D] [--gib G] [--files N] [--keep]
//
// Writes a world of about G GiB (default 2) in N region files (default 4,000) whose halves are
// random and zero, as played regions are, under D (default a new folder in the temporary folder).
// Removed at the end unless --keep.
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
#include <vector>

#include "core/saves/backup_create.h"
#include "core/saves/restore.h"
#include "../tool_run.h"

namespace {

namespace stdfs = std::filesystem;
namespace saves = launcher_core::saves;
using orvi_bench::run_tool;
using orvi_bench::seconds_since;

void write_bytes(const stdfs::path& p, uint64_t bytes, std::mt19937_64& rng) {
  std::ofstream out(p, std::ios::binary);
  std::vector<uint64_t> block(1 << 13);  // 64 KiB: the first half random, the second zero
  uint64_t left = bytes;
  while (left > 0) {
    const uint64_t n = std::min<uint64_t>(left, block.size() * 8);
    for (size_t i = 0; i < block.size(); ++i) block[i] = i < block.size() / 2 ? rng() : 0;
    out.write(reinterpret_cast<const char*>(block.data()), static_cast<std::streamsize>(n));
    left -= n;
  }
}

// The world's files; returns their total size.
uint64_t write_world(const stdfs::path& world, uint64_t target, int files) {
  std::mt19937_64 rng(0x5eed);
  stdfs::create_directories(world / "region");
  const uint64_t mean = target / static_cast<uint64_t>(files);
  uint64_t total = 0;
  for (int i = 0; i < files; ++i) {
    // Between half and one and a half of the mean, the last file making up the total.
    uint64_t size = i + 1 == files ? (target > total ? target - total : 4096) : mean / 2 + rng() % (mean + 1);
    write_bytes(world / "region" / ("r." + std::to_string(i % 64 - 32) + "." + std::to_string(i / 64 - 32) + ".mca"), size,
                rng);
    total += size;
  }
  write_bytes(world / "level.dat", 4096, rng);
  return total + 4096;
}

uint64_t tree_bytes(const stdfs::path& dir) {
  uint64_t n = 0;
  for (const auto& e : stdfs::recursive_directory_iterator(dir))
    if (e.is_regular_file()) n += e.file_size();
  return n;
}

// Reads a file, or every file below a folder, once: each run starts from a warm page cache.
void warm(const stdfs::path& p) {
  std::vector<char> buf(1 << 20);
  auto read = [&](const stdfs::path& file) {
    std::ifstream in(file, std::ios::binary);
    while (in.read(buf.data(), static_cast<std::streamsize>(buf.size())) || in.gcount() > 0) {
    }
  };
  if (stdfs::is_regular_file(p)) return read(p);
  for (const auto& e : stdfs::recursive_directory_iterator(p))
    if (e.is_regular_file()) read(e.path());
}

}  // namespace

int main(int argc, char** argv) {
  stdfs::path dir;
  double gib = 2;
  int files = 4000;
  bool keep = false;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--keep") keep = true;
    else if (a == "--dir" && i + 1 < argc) dir = argv[++i];
    else if (a == "--gib" && i + 1 < argc) gib = std::atof(argv[++i]);
    else if (a == "--files" && i + 1 < argc) files = std::max(1, std::atoi(argv[++i]));
    else {
      std::fprintf(stderr, "usage: orvi-backup-bench [--dir D] [--gib G] [--files N] [--keep]\n");
      return 2;
    }
  }
  if (dir.empty()) dir = stdfs::temp_directory_path() / ("orvi-backup-bench-" + std::to_string(::getpid()));
  const stdfs::path game = dir / "game";
  const stdfs::path saves_dir = game / "saves";
  const uint64_t total = write_world(saves_dir / "World", static_cast<uint64_t>(gib * 1024 * 1024 * 1024), files);
  std::printf("world of %.2f GiB in %d region files under %s\n", static_cast<double>(total) / (1 << 30), files,
              saves_dir.c_str());
  warm(saves_dir / "World");

  // The backup.
  saves::BackupRequest request;
  request.game_dir = game;
  request.base = dir / "backups";
  request.folder = "World";
  const auto backup_start = std::chrono::steady_clock::now();
  auto made = saves::create_backup(request);
  const double backup = seconds_since(backup_start);
  if (!made) {
    std::fprintf(stderr, "backup failed: %s\n", made.error().to_string().c_str());
    return 1;
  }
  auto ours = saves::backup_zip_path(request.base, "World", made->id);
  if (!ours) {
    std::fprintf(stderr, "no backup path: %s\n", ours.error().to_string().c_str());
    return 1;
  }
  const stdfs::path theirs = dir / "zip.zip";
  const double zip = run_tool({"zip", "-1", "-r", "-q", theirs.string(), "World"}, saves_dir);

  // The restore: extraction alone into an empty folder, then the whole restore over the world.
  warm(*ours);
  const stdfs::path extracted = dir / "extracted";
  stdfs::create_directories(extracted);
  const auto extract_start = std::chrono::steady_clock::now();
  auto out = saves::extract_backup(*ours, extracted, {});
  const double extract = seconds_since(extract_start);
  if (!out) {
    std::fprintf(stderr, "extraction failed: %s\n", out.error().to_string().c_str());
    return 1;
  }
  const bool extract_complete = tree_bytes(extracted) == total;
  stdfs::remove_all(extracted);
  saves::RestoreRequest restore;
  restore.game_dir = game;
  restore.base = request.base;
  restore.folder = "World";
  restore.backup_id = made->id;
  const auto restore_start = std::chrono::steady_clock::now();
  auto restored = saves::restore_world(restore);
  const double restore_s = seconds_since(restore_start);
  if (!restored) {
    std::fprintf(stderr, "restore failed: %s\n", restored.error().to_string().c_str());
    return 1;
  }
  const bool restore_complete = tree_bytes(saves_dir / "World") == total;
  warm(theirs);
  const stdfs::path unzipped = dir / "unzipped";
  stdfs::create_directories(unzipped);
  const double unzip = run_tool({"unzip", "-q", theirs.string(), "-d", unzipped.string()}, dir);
  if (!extract_complete || !restore_complete || tree_bytes(unzipped / "World") != total) {
    std::fprintf(stderr, "a copy of the world is not complete\n");
    return 1;
  }

  const double mib = 1 << 20;
  std::printf("%-40s %10s %12s %8s\n", "run", "seconds", "archive MiB", "ratio");
  std::printf("%-40s %10.2f %12.0f %8.3f\n", "backup (create_backup, deflate 1)", backup,
              static_cast<double>(stdfs::file_size(*ours)) / mib, backup / zip);
  std::printf("%-40s %10.2f %12.0f\n", "zip -1 -r -q", zip, static_cast<double>(stdfs::file_size(theirs)) / mib);
  std::printf("%-40s %10.2f %12s %8.3f\n", "restore (restore_world: extract + swap)", restore_s, "", restore_s / unzip);
  std::printf("%-40s %10.2f %12s %8.3f\n", "extraction alone (extract_backup)", extract, "", extract / unzip);
  std::printf("%-40s %10.2f\n", "unzip -q", unzip);
  if (!keep) stdfs::remove_all(dir);
  return 0;
}
