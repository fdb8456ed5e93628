// Play's check of the mods folder (`scan_jar_metadata`) on the hostile folders whose time the
// bridge tests no longer bound, each its own folder of generated jars, warm (the jars were just
// written), median and range of --runs runs:
//   mcmod    600 jars each holding a 2 MiB mcmod.info of bytes several legacy encodings accept
//            (half with a META-INF/mods.toml that names no mod beside it): the check reads no
//            mcmod.info, so none of it is decoded;
//   unless   60 Quilt jars whose one dependency's "unless" names one id 500,000 times;
//   depends  40 Forge jars each naming 22,000 required dependencies in `[[dependencies]]` tables
//            (past the check's budget: the reading is cut).
// After the checks of a folder, its dependency scan (the dialog's, no cache yet, then from the
// cache) and the tool's peak resident size so far.
//
//   orvi-preflight-bench [--runs N] [--only NAME] [--dir D] [--keep]
//
// The jars are written under D (default a new folder in the temporary folder) and removed at the
// end unless --keep.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "core/content/deps_scan.h"
#include "core/launch/preflight.h"
#include "../zip_bench.h"

namespace {

namespace stdfs = std::filesystem;
namespace preflight = launcher_core::launch::preflight;
using launcher_core::instance::LoaderKind;

bool write_jar(const stdfs::path& path, const std::vector<std::pair<std::string, std::string>>& entries) {
  return orvi_bench::write_zip(path, entries);
}

uint64_t peak_mib() {
  std::FILE* f = std::fopen("/proc/self/status", "r");
  if (!f) return 0;
  char line[256];
  unsigned long long kib = 0;
  while (std::fgets(line, sizeof line, f))
    if (std::sscanf(line, "VmHWM: %llu kB", &kib) == 1) break;
  std::fclose(f);
  return kib / 1024;
}

struct Folder {
  const char* name;
  LoaderKind loader;
  void (*make)(const stdfs::path& mods);
};

void make_mcmod(const stdfs::path& mods) {
  std::string name;
  name.reserve(2 * 1024 * 1024);
  while (name.size() + 64 < 2 * 1024 * 1024) name += "\xB0\xA1";
  for (int j = 0; j < 600; ++j) {
    const std::string info = R"([{"modid":"old)" + std::to_string(j) + R"(","name":")" + name + R"(","version":"1.0"}])";
    std::vector<std::pair<std::string, std::string>> entries = {{"mcmod.info", info}};
    if (j % 2) entries.push_back({"META-INF/mods.toml", "modLoader=\"javafml\"\n"});
    write_jar(mods / ("old-" + std::to_string(j) + ".jar"), entries);
  }
}

void make_unless(const stdfs::path& mods) {
  std::string unless = "[";
  for (int i = 0; i < 500000; ++i) unless += i ? ",\"u\"" : "\"u\"";
  unless += "]";
  for (int j = 0; j < 60; ++j) {
    const std::string q = R"({"schema_version":1,"quilt_loader":{"id":"q)" + std::to_string(j) +
                          R"(","version":"1.0","depends":[{"id":"needed","unless":)" + unless + "}]}}";
    write_jar(mods / ("q" + std::to_string(j) + ".jar"), {{"quilt.mod.json", q}});
  }
}

void make_depends(const stdfs::path& mods) {
  for (int j = 0; j < 40; ++j) {
    const std::string m = "m" + std::to_string(j);
    std::string text = "[[mods]]\nmodId=\"" + m + "\"\n";
    for (int i = 0; i < 22000; ++i)
      text += "[[dependencies." + m + "]]\nmodId=\"d" + std::to_string(j) + "_" + std::to_string(i) + "\"\nmandatory=true\n";
    write_jar(mods / ("many-" + std::to_string(j) + ".jar"), {{"META-INF/mods.toml", text}});
  }
}

}  // namespace

int main(int argc, char** argv) {
  int runs = 5;
  std::string only;
  stdfs::path dir;
  bool keep = false;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--runs" && i + 1 < argc) runs = std::max(1, std::atoi(argv[++i]));
    else if (a == "--only" && i + 1 < argc) only = argv[++i];
    else if (a == "--dir" && i + 1 < argc) dir = argv[++i];
    else if (a == "--keep") keep = true;
    else {
      std::fprintf(stderr, "usage: orvi-preflight-bench [--runs N] [--only NAME] [--dir D] [--keep]\n");
      return 2;
    }
  }
  if (dir.empty()) {
    std::string tmpl = (stdfs::temp_directory_path() / "orvi-preflight-bench-XXXXXX").string();
    if (!::mkdtemp(tmpl.data())) return 1;
    dir = tmpl;
  }
  const Folder folders[] = {{"mcmod", LoaderKind::Forge, make_mcmod},
                            {"unless", LoaderKind::Quilt, make_unless},
                            {"depends", LoaderKind::Forge, make_depends}};
  std::printf("| folder | jars | issues | cut | check: median s | range s | dependency scan s (cached) | peak MiB |\n"
              "|---|---|---|---|---|---|---|---|\n");
  for (const auto& f : folders) {
    if (!only.empty() && only != f.name) continue;
    const stdfs::path mods = dir / f.name / "mods";
    stdfs::create_directories(mods);
    f.make(mods);
    std::vector<double> seconds;
    preflight::JarScan scan;
    for (int r = 0; r < runs; ++r) {
      const auto start = std::chrono::steady_clock::now();
      scan = preflight::scan_jar_metadata(mods, f.loader);
      seconds.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    std::sort(seconds.begin(), seconds.end());
    const stdfs::path store = dir / f.name / "store";
    stdfs::create_directories(store);
    double scans[2] = {};
    for (double& t : scans) {
      const auto start = std::chrono::steady_clock::now();
      (void)launcher_core::content::deps::scan_mod_deps(dir / f.name, store);
      t = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    std::printf("| %s | %u | %zu (+%u) | %s | %.3f | %.3f-%.3f | %.3f (%.3f) | %llu |\n", f.name, scan.checked, scan.issues.size(),
                scan.unlisted, scan.cut ? "yes" : "no", seconds[seconds.size() / 2], seconds.front(), seconds.back(), scans[0],
                scans[1], static_cast<unsigned long long>(peak_mib()));
    std::fflush(stdout);
  }
  if (!keep) stdfs::remove_all(dir);
  return 0;
}
