// Planning a pack update (`read_modrinth_pack` of the new .mrpack plus `plan_pack_update`, which
// hashes the instance and the pack's overrides and compares them with the baseline) against
// `rsync -rnc --itemize-changes` between equivalent trees (the new pack's files laid out as a
// folder, and the instance), in the same run, warm page cache for both (one untimed read first).
//
//   orvi-pack-plan-bench [--dir D] [--mods N] [--configs N] [--runs R] [--keep]
//
// The instance (under D, default a new folder in the temporary folder) has N mods (default 400,
// 64-512 KiB of random bytes) and N configs (default 8,000, 1-4 KiB of text) installed from v1
// with its baseline; the player edited 100 configs and added 5 mods. The v2 pack has the same
// mods (10 of them new versions, named by the index) and 8,000 overrides, 800 of them changed.
// Each side runs R times (default 3); the medians are compared. Removed at the end unless --keep.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>
#include <zip.h>

#include "base/clock.h"
#include "core/fs/sha1.h"
#include "core/instance/config.h"
#include "core/instance/naming.h"
#include "core/modpack/modrinth_pack.h"
#include "core/modpack/pack_origin.h"
#include "core/modpack/update/plan.h"
#include "../tool_run.h"

namespace {

namespace stdfs = std::filesystem;
namespace mp = launcher_core::modpack;
namespace up = launcher_core::modpack::update;

using orvi_bench::seconds_since;

std::string plan_sha1(const std::string& bytes) {
  launcher_core::fs::Sha1 h;
  h.update(bytes);
  return h.finish_hex();
}

void put(const stdfs::path& p, const std::string& bytes) {
  stdfs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << bytes;
}

std::string random_bytes(std::mt19937_64& rng, size_t n) {
  std::string out(n, '\0');
  for (size_t i = 0; i < n; ++i) out[i] = static_cast<char>(rng());
  return out;
}

std::string config_text(std::mt19937_64& rng, int version) {
  const size_t size = 1024 + rng() % 3072;
  std::string text = "# version " + std::to_string(version) + "\n";
  while (text.size() < size) text += "option-" + std::to_string(rng() % 1000) + " = " + std::to_string(rng() % 7) + "\n";
  return text;
}

struct Trees {
  stdfs::path root;      // holds instances/
  stdfs::path instance;  // instances/bench
  stdfs::path mirror;    // v2's files as a folder (the rsync source)
  stdfs::path pack;      // v2.mrpack
};

// Writes the instance (v1 plus the player's changes, with its baseline), v2 as a pack and as a
// folder.
Trees write_trees(const stdfs::path& dir, int mods, int configs) {
  std::mt19937_64 rng(0x9ac4);
  Trees t{dir / "game", dir / "game/instances/bench", dir / "mirror", dir / "v2.mrpack"};
  mp::PackOriginManifest origin{1, "mrpack", "Bench", "1.0", "BENCH001", "V1", {}};
  nlohmann::json files = nlohmann::json::array();
  for (int i = 0; i < mods; ++i) {
    const std::string rel = "mods/mod-" + std::to_string(i) + ".jar";
    const std::string v1 = random_bytes(rng, (64u << 10) + rng() % (448u << 10));
    put(t.instance / rel, v1);
    origin.files[rel] = plan_sha1(v1);
    const std::string v2 = i % 40 == 0 ? random_bytes(rng, v1.size()) : v1;
    put(t.mirror / rel, v2);
    files.push_back({{"path", rel},
                     {"hashes", {{"sha1", plan_sha1(v2)}, {"sha512", std::string(128, '0')}}},
                     {"downloads", {"https://cdn.modrinth.com/data/BENCH001/versions/V2/mod-" + std::to_string(i) + ".jar"}},
                     {"fileSize", v2.size()}});
  }
  for (int i = 0; i < 5; ++i) put(t.instance / ("mods/mine-" + std::to_string(i) + ".jar"), random_bytes(rng, 100000));

  zip_t* za = zip_open(t.pack.c_str(), ZIP_CREATE | ZIP_TRUNCATE, nullptr);
  std::vector<std::string> held;  // the sources' bytes live until zip_close
  held.reserve(static_cast<size_t>(configs) + 1);
  auto add = [&](const std::string& name, std::string bytes) {
    held.push_back(std::move(bytes));
    zip_source_t* src = zip_source_buffer(za, held.back().data(), held.back().size(), 0);
    zip_file_add(za, name.c_str(), src, ZIP_FL_ENC_UTF_8);
  };
  for (int i = 0; i < configs; ++i) {
    const std::string rel = "config/mod-" + std::to_string(i / 20) + "/file-" + std::to_string(i) + ".toml";
    const std::string v1 = config_text(rng, 1);
    origin.files[rel] = plan_sha1(v1);
    put(t.instance / rel, i % 80 == 1 ? v1 + "# edited by the player\n" : v1);
    const std::string v2 = i % 10 == 0 ? config_text(rng, 2) : v1;
    put(t.mirror / rel, v2);
    add("overrides/" + rel, v2);
  }
  const nlohmann::json index = {{"formatVersion", 1}, {"game", "minecraft"}, {"versionId", "2.0"}, {"name", "Bench"},
                                {"files", files}, {"dependencies", {{"minecraft", "1.20.1"}}}};
  add("modrinth.index.json", index.dump());
  if (zip_close(za) != 0) {
    std::fprintf(stderr, "could not write %s\n", t.pack.c_str());
    std::exit(1);
  }

  launcher_core::ManualClock clock{1700000000000};
  auto config = launcher_core::instance::new_instance_config("Bench", "1.20.1", std::nullopt, clock);
  config.source = launcher_core::instance::PackSource{"mrpack", "Bench", "1.0", "BENCH001", "V1", std::nullopt};
  config.version_id = "1.20.1";
  if (!launcher_core::instance::write_new_instance_config(t.root, "bench", config) || !mp::write_pack_origin(t.instance, origin)) {
    std::fprintf(stderr, "could not write the instance\n");
    std::exit(1);
  }
  return t;
}

void warm(const stdfs::path& p) {
  std::vector<char> buf(1 << 20);
  auto read = [&](const stdfs::path& f) {
    std::ifstream in(f, std::ios::binary);
    while (in.read(buf.data(), static_cast<std::streamsize>(buf.size())) || in.gcount() > 0) {
    }
  };
  if (stdfs::is_regular_file(p)) return read(p);
  for (const auto& e : stdfs::recursive_directory_iterator(p))
    if (e.is_regular_file()) read(e.path());
}

// One run of rsync, its listing to /dev/null; the seconds.
double time_rsync(const Trees& t) {
  return orvi_bench::run_tool({"rsync", "-rnc", "--itemize-changes", t.mirror.string() + "/", t.instance.string() + "/"}, {},
                              "/dev/null");
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  stdfs::path dir;
  int mods = 400, configs = 8000, runs = 3;
  bool keep = false;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--keep") keep = true;
    else if (a == "--dir" && i + 1 < argc) dir = argv[++i];
    else if (a == "--mods" && i + 1 < argc) mods = std::atoi(argv[++i]);
    else if (a == "--configs" && i + 1 < argc) configs = std::atoi(argv[++i]);
    else if (a == "--runs" && i + 1 < argc) runs = std::max(1, std::atoi(argv[++i]));
    else {
      std::fprintf(stderr, "usage: orvi-pack-plan-bench [--dir D] [--mods N] [--configs N] [--runs R] [--keep]\n");
      return 2;
    }
  }
  if (dir.empty()) dir = stdfs::temp_directory_path() / ("orvi-pack-plan-bench-" + std::to_string(::getpid()));
  const Trees t = write_trees(dir, mods, configs);
  std::printf("instance of %d mods and %d configs, pack of %d overrides, under %s\n", mods, configs, configs, dir.c_str());
  warm(t.instance);
  warm(t.mirror);
  warm(t.pack);

  launcher_core::instance::Instance inst;
  inst.id = "bench";
  auto loaded = launcher_core::instance::load_instance_config(t.root, "bench");
  if (!loaded || !loaded.value()) {
    std::fprintf(stderr, "could not read the instance back\n");
    return 1;
  }
  inst = *loaded.value();
  std::vector<double> ours, read_only, theirs;
  up::PackUpdatePreview preview;
  // The hashing workers each on a thread of their own, as the launcher's task pool gives them.
  const launcher_core::Spawner spawn = [](std::function<void()> fn) { std::thread(std::move(fn)).detach(); };
  for (int r = 0; r < runs; ++r) {
    const auto start = std::chrono::steady_clock::now();
    auto pack = mp::read_modrinth_pack(t.pack);
    if (!pack) {
      std::fprintf(stderr, "read failed: %s\n", pack.error().to_string().c_str());
      return 1;
    }
    read_only.push_back(seconds_since(start));
    auto plan = up::plan_pack_update({std::move(pack).value(), std::nullopt, mp::BodyFormat::Markdown, std::nullopt, t.root, inst, spawn});
    if (!plan) {
      std::fprintf(stderr, "plan failed: %s\n", plan.error().to_string().c_str());
      return 1;
    }
    ours.push_back(seconds_since(start));
    preview = plan.value().preview;
    theirs.push_back(time_rsync(t));
  }
  const double o = median(ours), r = median(theirs);
  std::printf("plan: %u updated, %u added, %u removed, %u unchanged, %u player-added, %u player-modified\n",
              preview.updated_count, preview.added_count, preview.removed_count, preview.unchanged_count,
              preview.player_added_count, preview.player_modified_count);
  auto spread = [](const std::vector<double>& v) {
    return *std::max_element(v.begin(), v.end()) - *std::min_element(v.begin(), v.end());
  };
  std::printf("%-44s %10s %8s %8s\n", "run", "seconds", "spread", "ratio");
  std::printf("%-44s %10.3f %8.3f %8.3f\n", "launcher (read .mrpack + plan_pack_update)", o, spread(ours), o / r);
  std::printf("%-44s %10.3f %8.3f\n", "rsync -rnc --itemize-changes", r, spread(theirs));
  std::printf("(median of %d runs each; the pack's read alone %.3f s)\n", runs, median(read_only));
  if (!keep) stdfs::remove_all(dir);
  return 0;
}
