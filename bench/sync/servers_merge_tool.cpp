// Merging a large server list against a linear baseline, in the same run: `merge_servers_file`
// of a source servers.dat into a target one (read both, keep the target's entries, add the
// source's new addresses, write) against reading the same two files, sorting all their entries
// by address and writing the result: a sort of the same entries is the linear-ish bound a merge
// by address should stay near. The ratio merge / baseline is printed.
//
//   orvi-servers-merge-bench [--servers N] [--runs R] [--dir D] [--keep]
//
// The source holds N servers (default 100,000), the target N/2, half of them the source's
// (addresses differing in case and surrounding blanks, which the merge treats as one).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "core/sync/servers.h"
#include "../tool_run.h"

namespace {

namespace stdfs = std::filesystem;
namespace sync = launcher_core::sync;
using orvi_bench::seconds_since;

sync::Tag server(const std::string& name, const std::string& address) {
  sync::TagCompound c;
  c.emplace("name", sync::Tag(name));
  c.emplace("ip", sync::Tag(address));
  c.emplace("acceptTextures", sync::Tag(static_cast<int8_t>(1)));
  return sync::Tag(std::move(c));
}

void write_list(const stdfs::path& file, sync::TagList entries) {
  sync::ServerList list;
  list.entries = std::move(entries);
  if (!sync::write_server_list(file, std::move(list))) {
    std::fprintf(stderr, "could not write %s\n", file.c_str());
    std::exit(1);
  }
}

void write_inputs(const stdfs::path& source, const stdfs::path& target, size_t n) {
  sync::TagList from, to;
  from.reserve(n);
  to.reserve(n / 2);
  for (size_t i = 0; i < n; ++i) from.push_back(server("Server " + std::to_string(i), "play" + std::to_string(i) + ".example.net"));
  // Half the target repeats the source's odd entries in another spelling, half is its own.
  for (size_t i = 0; i < n / 2; ++i) {
    if (i % 2 == 1) to.push_back(server("Mine " + std::to_string(i), "  PLAY" + std::to_string(i) + ".Example.NET "));
    else to.push_back(server("Own " + std::to_string(i), "own" + std::to_string(i) + ".example.org"));
  }
  write_list(source, std::move(from));
  write_list(target, std::move(to));
}

std::string sort_key(const sync::Tag& t) {
  const auto* a = sync::entry_address(t);
  std::string k = a ? *a : std::string();
  for (char& c : k)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return k;
}

// Read both, sort every entry by its address, drop neighbours with one address, write.
size_t baseline(const stdfs::path& source, const stdfs::path& target, const stdfs::path& out) {
  auto from = sync::read_server_list(source);
  auto to = sync::read_server_list(target);
  if (!from || !to) std::exit(1);
  std::vector<std::pair<std::string, sync::Tag>> all;
  all.reserve(from->entries.size() + to->entries.size());
  for (auto* list : {&to->entries, &from->entries})
    for (auto& e : *list) all.emplace_back(sort_key(e), std::move(e));
  std::stable_sort(all.begin(), all.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  sync::TagList merged;
  merged.reserve(all.size());
  for (size_t i = 0; i < all.size(); ++i)
    if (i == 0 || all[i].first != all[i - 1].first) merged.push_back(std::move(all[i].second));
  const size_t n = merged.size();
  write_list(out, std::move(merged));
  return n;
}

}  // namespace

int main(int argc, char** argv) {
  size_t servers = 100'000;
  int runs = 3;
  stdfs::path dir;
  bool keep = false;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--servers" && i + 1 < argc) servers = std::strtoull(argv[++i], nullptr, 10);
    else if (a == "--runs" && i + 1 < argc) runs = std::max(1, std::atoi(argv[++i]));
    else if (a == "--dir" && i + 1 < argc) dir = argv[++i];
    else if (a == "--keep") keep = true;
    else {
      std::fprintf(stderr, "usage: orvi-servers-merge-bench [--servers N] [--runs R] [--dir D] [--keep]\n");
      return 2;
    }
  }
  const bool own_dir = dir.empty();
  if (own_dir) dir = stdfs::temp_directory_path() / ("orvi-servers-merge-" + std::to_string(::getpid()));
  stdfs::create_directories(dir);
  const auto source = dir / "source.dat", target = dir / "target.dat", merged = dir / "merged.dat";

  double best_merge = 1e9, best_base = 1e9;
  size_t added = 0, kept = 0;
  for (int r = 0; r < runs; ++r) {
    write_inputs(source, target, servers);
    auto start = std::chrono::steady_clock::now();
    auto done = sync::merge_servers_file(source, target);
    best_merge = std::min(best_merge, seconds_since(start));
    if (!done) {
      std::fprintf(stderr, "the merge failed\n");
      return 1;
    }
    added = *done;
    write_inputs(source, target, servers);
    start = std::chrono::steady_clock::now();
    kept = baseline(source, target, merged);
    best_base = std::min(best_base, seconds_since(start));
  }
  const size_t total = servers / 2 + added;
  std::printf("servers.dat merge of %zu servers into %zu (best of %d)\n", servers, servers / 2, runs);
  std::printf("  merge_servers_file        %8.3f s  (%zu added, %zu in the list)\n", best_merge, added, total);
  std::printf("  read + sort + write       %8.3f s  (%zu in the list)\n", best_base, kept);
  std::printf("  ratio merge / baseline    %8.2f\n", best_merge / best_base);
  if (total != kept) std::printf("  note: the merge and the baseline disagree on the list's size\n");
  if (!keep) stdfs::remove_all(dir);
  return 0;
}
