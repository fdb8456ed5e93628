// The drop intake of a large bundle against unzip plus sha1sum, in the same run, warm page cache
// for both: `recognize_paths` (unpack into the store's drop folder, classify every item) followed
// by `build_drop_rows` (the rows of "files-dropped"), against `unzip -q` of the same bundle into
// an empty folder followed by `sha1sum` of every jar it gave.
//
//   orvi-drop-bundle-bench [--dir D] [--mb M] [--jars N] [--runs R] [--keep]
//
// Writes a bundle of about M MiB (default 1,024) holding N Fabric jars (default 1,000), each with
// a manifest, a "fabric.mod.json" and a stored random filler, under D (default a new folder in
// the temporary folder). Each of the R runs (default 3) times both sides once; the median and the
// spread are printed. Removed at the end unless --keep.
#include <unistd.h>
#include <zip.h>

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

#include "core/drops/recognize.h"
#include "core/drops/records.h"
#include "../tool_run.h"

namespace {

namespace stdfs = std::filesystem;
namespace drops = launcher_core::drops;
using orvi_bench::run_tool;
using orvi_bench::seconds_since;

void fail(const std::string& what) {
  std::fprintf(stderr, "%s\n", what.c_str());
  std::exit(1);
}

std::string jar_name(int i) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "benchmod-%04d.jar", i);
  return buf;
}

// One jar: a manifest and a "fabric.mod.json" (deflated, as built jars have them) and `filler`
// random bytes stored as they are.
void write_jar(const stdfs::path& p, int i, uint64_t filler, std::mt19937_64& rng) {
  const std::string manifest = "Manifest-Version: 1.0\r\nImplementation-Version: 1.0." + std::to_string(i) + "\r\n\r\n";
  const std::string meta = R"({"schemaVersion":1,"id":"benchmod)" + std::to_string(i) + R"(","version":"1.0.)" +
                           std::to_string(i) + R"(","name":"Bench mod )" + std::to_string(i) +
                           R"(","depends":{"fabricloader":">=0.15"}})";
  std::vector<uint64_t> random((filler + 7) / 8);
  for (auto& v : random) v = rng();
  int error = 0;
  zip_t* za = zip_open(p.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
  if (!za) fail("could not create " + p.string());
  auto add = [&](const char* name, const void* data, uint64_t size, bool store) {
    zip_source_t* src = zip_source_buffer(za, data, size, 0);
    const zip_int64_t index = src ? zip_file_add(za, name, src, ZIP_FL_ENC_UTF_8) : -1;
    if (index < 0) fail("could not add to " + p.string());
    if (store) zip_set_file_compression(za, static_cast<zip_uint64_t>(index), ZIP_CM_STORE, 0);
  };
  add("META-INF/MANIFEST.MF", manifest.data(), manifest.size(), false);
  add("fabric.mod.json", meta.data(), meta.size(), false);
  const std::string filler_name = "assets/benchmod" + std::to_string(i) + "/filler.bin";
  add(filler_name.c_str(), random.data(), filler, true);
  if (zip_close(za) != 0) fail("could not write " + p.string());
}

// The bundle of `jars` jars totalling about `target` bytes, the jars stored (they do not shrink);
// the jars themselves are written into `scratch` and removed. Returns the bundle's size.
uint64_t write_bundle(const stdfs::path& bundle, const stdfs::path& scratch, uint64_t target, int jars) {
  std::mt19937_64 rng(0x5eed);
  stdfs::create_directories(scratch);
  const uint64_t mean = target / static_cast<uint64_t>(jars);
  uint64_t total = 0;
  int error = 0;
  zip_t* za = zip_open(bundle.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
  if (!za) fail("could not create " + bundle.string());
  for (int i = 0; i < jars; ++i) {
    // Between half and one and a half of the mean, the last jar making up the total.
    const uint64_t filler = i + 1 == jars ? (target > total ? target - total : 4096) : mean / 2 + rng() % (mean + 1);
    const stdfs::path jar = scratch / jar_name(i);
    write_jar(jar, i, filler, rng);
    zip_source_t* src = zip_source_file(za, jar.c_str(), 0, -1);
    const zip_int64_t index = src ? zip_file_add(za, jar_name(i).c_str(), src, ZIP_FL_ENC_UTF_8) : -1;
    if (index < 0) fail("could not add " + jar.string());
    zip_set_file_compression(za, static_cast<zip_uint64_t>(index), ZIP_CM_STORE, 0);
    total += filler;
  }
  if (zip_close(za) != 0) fail("could not write " + bundle.string());
  stdfs::remove_all(scratch);
  return stdfs::file_size(bundle);
}

// Reads the file once, so each run starts from a warm page cache.
void warm(const stdfs::path& p) {
  std::vector<char> buf(1 << 20);
  std::ifstream in(p, std::ios::binary);
  while (in.read(buf.data(), static_cast<std::streamsize>(buf.size())) || in.gcount() > 0) {
  }
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

double spread(const std::vector<double>& v) {
  const auto [lo, hi] = std::minmax_element(v.begin(), v.end());
  return *hi - *lo;
}

}  // namespace

int main(int argc, char** argv) {
  stdfs::path dir;
  double mb = 1024;
  int jars = 1000;
  int runs = 3;
  bool keep = false;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--keep") keep = true;
    else if (a == "--dir" && i + 1 < argc) dir = argv[++i];
    else if (a == "--mb" && i + 1 < argc) mb = std::max(1.0, std::atof(argv[++i]));
    else if (a == "--jars" && i + 1 < argc) jars = std::max(1, std::atoi(argv[++i]));
    else if (a == "--runs" && i + 1 < argc) runs = std::max(1, std::atoi(argv[++i]));
    else {
      std::fprintf(stderr, "usage: orvi-drop-bundle-bench [--dir D] [--mb M] [--jars N] [--runs R] [--keep]\n");
      return 2;
    }
  }
  if (jars > static_cast<int>(drops::kMaxDropEntries))
    std::fprintf(stderr, "note: the intake lists at most %zu items of a drop\n", drops::kMaxDropEntries);
  if (dir.empty()) dir = stdfs::temp_directory_path() / ("orvi-drop-bundle-bench-" + std::to_string(::getpid()));
  const stdfs::path bundle = dir / "bundle.zip";
  const stdfs::path store = dir / "game" / ".qorn-store";
  stdfs::create_directories(store);
  const uint64_t size = write_bundle(bundle, dir / "jars", static_cast<uint64_t>(mb * 1024 * 1024), jars);
  std::printf("bundle of %.2f GiB holding %d jars at %s; %d runs, warm page cache\n",
              static_cast<double>(size) / (1 << 30), jars, bundle.c_str(), runs);

  std::vector<double> ours, unzip_s, sha1_s, theirs;
  for (int run = 0; run < runs; ++run) {
    // The intake: recognition and rows; the unpack folder goes with the rows, after the clock.
    warm(bundle);
    drops::RecognizeOptions options;
    options.deleter = [](stdfs::path p) { stdfs::remove_all(p); };
    const auto start = std::chrono::steady_clock::now();
    auto rows = drops::build_drop_rows(drops::recognize_paths({bundle}, store, options), store, {});
    ours.push_back(seconds_since(start));
    const auto mods = std::count_if(rows.payload.items.begin(), rows.payload.items.end(),
                                    [](const drops::DropItem& item) { return item.kind == drops::DropKind::Mod; });
    const auto expected = std::min<size_t>(static_cast<size_t>(jars), drops::kMaxDropEntries);
    if (static_cast<size_t>(mods) != expected)
      fail("the intake listed " + std::to_string(mods) + " mods of " + std::to_string(expected));
    rows = {};
    if (stdfs::exists(store / "tmp" / "drops") && !stdfs::is_empty(store / "tmp" / "drops")) fail("an unpack folder was left behind");

    // The peer: unzip into an empty folder, then sha1sum of every jar.
    warm(bundle);
    const stdfs::path out = dir / "unzipped";
    stdfs::create_directories(out);
    const double u = run_tool({"unzip", "-q", bundle.string(), "-d", out.string()}, dir, "/dev/null");
    std::vector<std::string> sha1sum{"sha1sum"};
    for (int i = 0; i < jars; ++i) sha1sum.push_back(jar_name(i));
    const double s = run_tool(sha1sum, out, "/dev/null");
    unzip_s.push_back(u);
    sha1_s.push_back(s);
    theirs.push_back(u + s);
    stdfs::remove_all(out);
  }

  std::printf("%-48s %10s %10s %8s\n", "run", "median s", "spread s", "ratio");
  std::printf("%-48s %10.3f %10.3f %8.3f\n", "intake (recognize_paths + build_drop_rows)", median(ours), spread(ours),
              median(ours) / median(theirs));
  std::printf("%-48s %10.3f %10.3f\n", "unzip -q + sha1sum of the jars", median(theirs), spread(theirs));
  std::printf("%-48s %10.3f %10.3f\n", "  unzip -q alone", median(unzip_s), spread(unzip_s));
  std::printf("%-48s %10.3f %10.3f\n", "  sha1sum alone", median(sha1_s), spread(sha1_s));
  std::printf("each run:");
  for (int run = 0; run < runs; ++run) std::printf(" intake %.3f / peer %.3f;", ours[run], theirs[run]);
  std::printf("\n");
  if (!keep) stdfs::remove_all(dir);
  return 0;
}
