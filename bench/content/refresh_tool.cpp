// The content refresh of one mods folder (`refresh_content`, what `content_refresh` runs) against
// the loopback fakes of Modrinth and CurseForge, and `sha1sum` over the same files in the same run:
// cold (page cache dropped, nothing known yet), warm (files in the page cache, nothing known yet),
// the refresh again (it asks Modrinth once more for what it found elsewhere) and a third one with
// nothing left open (the identity cache kept).
//
//   orvi-refresh-bench [--dir D] [--files N] [--mib M] [--keep]
//
// Writes N jars (default 300) of M MiB (default 2: a stored entry of random bytes, a
// fabric.mod.json and an English and a Chinese language file) under D (default a new folder in the
// temporary folder), removed at the end unless --keep. A third of them Modrinth knows by SHA-1, a
// third CurseForge knows by fingerprint, the rest are named from their own metadata. Cold runs drop
// the page cache through /proc/sys/vm/drop_caches when allowed (not with ORVI_BENCH_EVICT_ONLY=1),
// else evict each file's pages (fdatasync, then POSIX_FADV_DONTNEED); the output says which.
#include <zip.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <random>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/content/identify/refresh.h"
#include "core/content/identity.h"
#include "core/curseforge/client.h"
#include "core/curseforge/content_lookups.h"
#include "core/curseforge/fingerprint.h"
#include "core/modrinth/client.h"
#include "fakes/curseforge_api.h"
#include "fakes/modrinth_api.h"
#include "../jar_bench.h"

namespace {

namespace content = launcher_core::content;
namespace stdfs = std::filesystem;

using namespace orvi_bench;

// A jar of `mib` MiB: a stored entry of random bytes and the metadata of a Fabric mod named
// `name`, with an English and a Chinese language file.
void write_mod_jar(const stdfs::path& path, const std::string& id, const std::string& name, int mib,
                   std::mt19937_64& rng) {
  std::string filler(static_cast<size_t>(mib) << 20, '\0');
  for (size_t i = 0; i + 8 <= filler.size(); i += 8) {
    const uint64_t w = rng();
    std::memcpy(filler.data() + i, &w, 8);
  }
  const std::string meta = nlohmann::json{{"schemaVersion", 1}, {"id", id}, {"name", name}, {"version", "1.0." + id.substr(4)}}.dump();
  const std::string en = nlohmann::json{{"itemGroup." + id + ".main", name}}.dump();
  const std::string zh = nlohmann::json{{"itemGroup." + id + ".main", "模组" + id.substr(4)}}.dump();
  const std::vector<std::pair<std::string, const std::string*>> entries = {
      {"fabric.mod.json", &meta},
      {"assets/" + id + "/lang/en_us.json", &en},
      {"assets/" + id + "/lang/zh_cn.json", &zh},
      {"com/example/" + id + "/Filler.bin", &filler}};
  int error = 0;
  zip_t* archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
  if (!archive) {
    std::fprintf(stderr, "cannot write %s\n", path.c_str());
    std::exit(1);
  }
  for (const auto& [entry, bytes] : entries) {
    zip_source_t* src = zip_source_buffer(archive, bytes->data(), bytes->size(), 0);
    const zip_int64_t index = src ? zip_file_add(archive, entry.c_str(), src, ZIP_FL_ENC_UTF_8) : -1;
    if (index < 0 || zip_set_file_compression(archive, static_cast<zip_uint64_t>(index), ZIP_CM_STORE, 0) < 0) {
      std::fprintf(stderr, "cannot add %s to %s\n", entry.c_str(), path.c_str());
      std::exit(1);
    }
  }
  if (zip_close(archive) != 0) {
    std::fprintf(stderr, "cannot close %s\n", path.c_str());
    std::exit(1);
  }
}

std::string read_bytes(const stdfs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

struct RefreshRun {
  double seconds = 0;
  size_t modrinth = 0, curseforge = 0, file = 0, chinese = 0;
};

RefreshRun time_refresh(const content::ContentPaths& paths, const content::RefreshServices& services) {
  std::mutex store_lock;
  const auto start = std::chrono::steady_clock::now();
  auto items = content::refresh_content(paths, content::ContentKind::Mod, services, store_lock);
  RefreshRun run;
  run.seconds = seconds_since(start);
  if (!items) {
    std::fprintf(stderr, "refresh failed: %s\n", items.error().to_string().c_str());
    std::exit(1);
  }
  using launcher_core::content::identify::IdentitySource;
  for (const auto& item : *items) {
    if (item.source == IdentitySource::Modrinth) ++run.modrinth;
    else if (item.source == IdentitySource::CurseForge) ++run.curseforge;
    else ++run.file;
    if (item.title_zh) ++run.chinese;
  }
  return run;
}

}  // namespace

int main(int argc, char** argv) {
  const BenchOptions o = parse_options(argc, argv, "orvi-refresh-bench");
  const content::ContentPaths paths{o.dir / "game" / "inst", o.dir / "game" / ".qorn-store", {}};
  const stdfs::path mods = paths.root / "mods";
  stdfs::create_directories(mods);
  stdfs::create_directories(paths.store);

  orvi_test::FakeModrinthApi modrinth;
  orvi_test::FakeCurseForgeApi curseforge;
  std::printf("writing %d jars of %d MiB under %s\n", o.files, o.mib, o.dir.c_str());
  std::mt19937_64 rng(0x0c0ffee);
  for (int i = 0; i < o.files; ++i) {
    char id[16], file[32], project[16], version[16];
    std::snprintf(id, sizeof id, "mod-%04d", i);
    std::snprintf(file, sizeof file, "mod-%04d.jar", i);
    const stdfs::path jar = mods / file;
    write_mod_jar(jar, id, std::string("Bench Mod ") + (id + 4), o.mib, rng);
    if (i % 3 == 0) {
      // Known to Modrinth by the file's SHA-1 (the file itself is not served: nothing downloads it).
      std::snprintf(project, sizeof project, "MR%06d", i);
      std::snprintf(version, sizeof version, "MV%06d", i);
      modrinth.add_project({.id = project, .slug = std::string("bench-") + id, .title = std::string("Modrinth Mod ") + (id + 4)});
      auto v = orvi_test::FakeModrinthApi::version(project, version, {"fabric"}, {"1.20.1"});
      v.files[0].url = std::string("https://cdn.modrinth.com/data/") + project + "/" + file;
      v.files[0].filename = file;
      v.files[0].size = stdfs::file_size(jar);
      v.files[0].hashes["sha1"] = orvi_test::sha1_hex_of(read_bytes(jar));
      modrinth.add_version(v);
    } else if (i % 3 == 1) {
      // Known to CurseForge by fingerprint.
      const uint32_t mod_id = 100000 + static_cast<uint32_t>(i);
      const auto print = launcher_core::curseforge::curseforge_fingerprint(jar);
      if (!print) {
        std::fprintf(stderr, "fingerprint of %s failed\n", jar.c_str());
        return 1;
      }
      curseforge.add_mod({{"id", mod_id}, {"name", std::string("CurseForge Mod ") + (id + 4)}, {"classId", 6},
                          {"authors", {{{"name", "Author"}}}}});
      curseforge.add_file({{"id", 500000 + i}, {"modId", mod_id}, {"displayName", std::string("CF ") + (id + 4)},
                           {"fileName", file}, {"fileFingerprint", *print}});
    }
  }
  const auto files = jar_paths(mods);
  const stdfs::path sums = o.dir / "sha1sum.txt";

  const auto mr_client = modrinth.modrinth();
  auto http = curseforge.client();
  const launcher_core::curseforge::CurseForgeClient cf_client{"k-bench", [http] { return http; }};
  const content::RefreshServices services{launcher_core::curseforge::content_online_lookups(&mr_client, &cf_client), {}};
  auto api_requests = [&] {
    return modrinth.api_targets().size() + curseforge.requests_to("api.curseforge.com").size();
  };
  auto forget = [&] { stdfs::remove(content::identity_cache_path(paths.store)); };

  forget();
  const bool dropped = drop_caches(files);
  size_t before = api_requests();
  const RefreshRun cold = time_refresh(paths, services);
  const size_t cold_requests = api_requests() - before;
  drop_caches(files);
  const double cold_sha1sum = time_sha1sum(files, sums);

  // Each round: nothing known (files in the page cache), then the refresh again, which asks
  // Modrinth once more for the files it did not know, then once more with nothing left open.
  std::vector<double> warm, warm_sha1sum, second, settled;
  size_t second_requests = 0, settled_requests = 0;
  for (int r = 0; r < 3; ++r) {
    forget();
    warm.push_back(time_refresh(paths, services).seconds);
    warm_sha1sum.push_back(time_sha1sum(files, sums));
    before = api_requests();
    second.push_back(time_refresh(paths, services).seconds);
    second_requests += api_requests() - before;
    before = api_requests();
    settled.push_back(time_refresh(paths, services).seconds);
    settled_requests += api_requests() - before;
  }

  const double mib = static_cast<double>(o.files) * o.mib;
  std::printf("%d jars: %zu by Modrinth hash, %zu by CurseForge fingerprint, %zu from their metadata, %zu with a Chinese name\n",
              o.files, cold.modrinth, cold.curseforge, cold.file, cold.chinese);
  std::printf("platform requests: %zu in the cold refresh; in three rounds %zu in the second refreshes, %zu in the third\n",
              cold_requests, second_requests, settled_requests);
  std::printf("cold: %s\n", dropped ? "page cache dropped (/proc/sys/vm/drop_caches)"
                                    : "page cache not dropped; each file's pages evicted (POSIX_FADV_DONTNEED)");
  std::printf("%-44s %10s %10s %8s\n", "run", "seconds", "MiB/s", "ratio");
  auto row = [&](const char* what, double t, double peer) {
    std::printf("%-44s %10.3f %10.0f %8s\n", what, t, mib / t, peer > 0 ? std::to_string(t / peer).substr(0, 5).c_str() : "");
  };
  row("cold: content refresh", cold.seconds, cold_sha1sum);
  row("cold: sha1sum", cold_sha1sum, 0);
  row("warm (median of 3): content refresh", median_of(warm), median_of(warm_sha1sum));
  row("warm (median of 3): sha1sum", median_of(warm_sha1sum), 0);
  row("second refresh (median of 3)", median_of(second), median_of(warm_sha1sum));
  row("third refresh, nothing open (median of 3)", median_of(settled), median_of(warm_sha1sum));
  if (!o.keep) stdfs::remove_all(o.dir);
  return 0;
}
