// The world map install benchmark: `maps_install` of a large map (1 GiB archive, 50,000 entries by
// default) through the release launcher's bridge from the CurseForge fake's file host on loopback
// TLS, timed from the call to the job's success (the file list look-up, the download, the SHA-1,
// the unpacking into saves and the rename), and in the same run the same archive fetched from the
// same fake with `curl -o`, then unpacked with `unzip -q` and with `bsdtar -xf`. The archive is
// written once into a temporary folder: deterministic content under "Big World/" (level.dat, a
// region file for every 50 entries, small data files), each entry half random and half repeated
// structure, deflated at level 1, so it is about 0.6 times the size of the world it unpacks to. The
// fake holds the archive in memory and copies it for each answer, in both the launcher's and
// curl's time. Everything written (archive, downloads, unpacked worlds) is removed at the end.
//
//   orvi-map-install-bench [--mb N] [--entries N] [--runs N]
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "fakes/curseforge_api.h"
#include "fakes/modrinth_api.h"
#include "fakes/test_ca.h"
#include "support/running_launcher.h"
#include "support/temp_dir.h"

namespace stdfs = std::filesystem;
using nlohmann::json;
using Clock = std::chrono::steady_clock;

namespace {

constexpr uint32_t kProject = 17001;
constexpr uint32_t kFile = 170010;
constexpr const char* kWorld = "Big World";

struct Options {
  int mb = 1024;  // the archive's size, about
  int entries = 50000;
  int runs = 3;
};

Options parse(int argc, char** argv) {
  Options o;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string flag = argv[i];
    const int value = std::atoi(argv[i + 1]);
    if (flag == "--mb") o.mb = value;
    else if (flag == "--entries") o.entries = value;
    else if (flag == "--runs") o.runs = value;
    else throw std::runtime_error("unknown flag " + flag);
  }
  if (o.mb < 1 || o.entries < 2 || o.runs < 1) throw std::runtime_error("--mb, --entries and --runs must be positive");
  if (static_cast<uint64_t>(o.mb) * 2 >= 4000 || o.entries > 65000)
    throw std::runtime_error("the writer makes no zip64 archives: --mb below 2000, --entries at most 65000");
  return o;
}

// A plain zip writer that streams entries to the file (deflated, no zip64), so the archive is
// never held whole in memory while it is made.
class ZipStream {
 public:
  explicit ZipStream(const stdfs::path& path) : out_(path, std::ios::binary) {
    if (!out_) throw std::runtime_error("cannot write " + path.string());
  }

  void add(const std::string& name, const std::string& data) {
    std::string packed(compressBound(static_cast<uLong>(data.size())) + 64, '\0');
    z_stream z{};
    if (deflateInit2(&z, 1, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK) throw std::runtime_error("deflateInit2");
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    z.avail_in = static_cast<uInt>(data.size());
    z.next_out = reinterpret_cast<Bytef*>(packed.data());
    z.avail_out = static_cast<uInt>(packed.size());
    const int rc = deflate(&z, Z_FINISH);
    deflateEnd(&z);
    if (rc != Z_STREAM_END) throw std::runtime_error("deflate");
    packed.resize(z.total_out);
    Entry e{name, static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(data.data()), static_cast<uInt>(data.size()))),
            static_cast<uint32_t>(packed.size()), static_cast<uint32_t>(data.size()), offset_};
    std::string head;
    u32(head, 0x04034b50);
    u16(head, 20);
    u16(head, 0x0800);  // names are UTF-8
    u16(head, 8);
    u16(head, 0);
    u16(head, 0x21);  // 1980-01-01
    u32(head, e.crc);
    u32(head, e.packed);
    u32(head, e.size);
    u16(head, static_cast<uint16_t>(name.size()));
    u16(head, 0);
    head += name;
    write(head);
    write(packed);
    entries_.push_back(std::move(e));
  }

  // The central directory and its end record; the archive's size.
  uint64_t finish() {
    const uint64_t start = offset_;
    for (const auto& e : entries_) {
      std::string c;
      u32(c, 0x02014b50);
      u16(c, 0x0314);  // made on Unix
      u16(c, 20);
      u16(c, 0x0800);
      u16(c, 8);
      u16(c, 0);
      u16(c, 0x21);
      u32(c, e.crc);
      u32(c, e.packed);
      u32(c, e.size);
      u16(c, static_cast<uint16_t>(e.name.size()));
      u16(c, 0);
      u16(c, 0);
      u16(c, 0);
      u16(c, 0);
      u32(c, 0100644u << 16);
      u32(c, static_cast<uint32_t>(e.offset));
      c += e.name;
      write(c);
    }
    std::string end;
    u32(end, 0x06054b50);
    u16(end, 0);
    u16(end, 0);
    u16(end, static_cast<uint16_t>(entries_.size()));
    u16(end, static_cast<uint16_t>(entries_.size()));
    u32(end, static_cast<uint32_t>(offset_ - start));
    u32(end, static_cast<uint32_t>(start));
    u16(end, 0);
    write(end);
    out_.close();
    if (!out_) throw std::runtime_error("writing the archive failed");
    return offset_;
  }

 private:
  struct Entry {
    std::string name;
    uint32_t crc, packed, size;
    uint64_t offset;
  };
  static void u16(std::string& s, uint16_t v) {
    s += static_cast<char>(v & 0xff);
    s += static_cast<char>(v >> 8);
  }
  static void u32(std::string& s, uint32_t v) {
    u16(s, static_cast<uint16_t>(v & 0xffff));
    u16(s, static_cast<uint16_t>(v >> 16));
  }
  void write(const std::string& bytes) {
    out_.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    offset_ += bytes.size();
    if (offset_ >= 0xffffffffULL) throw std::runtime_error("the archive outgrew a plain zip");
  }

  std::ofstream out_;
  uint64_t offset_ = 0;
  std::vector<Entry> entries_;
};

// `size` bytes for entry `i`: 4 KiB blocks taking turns between random bytes and a repeated
// record (like the chunk tables and the NBT text of a world), which deflate nearly removes.
std::string entry_bytes(int i, size_t size) {
  std::string out(size, '\0');
  uint64_t x = 0x9e3779b97f4a7c15ULL * static_cast<uint64_t>(i + 1);
  char record[64];
  const int n = std::snprintf(record, sizeof record, "{Level:{xPos:%d,zPos:%d,Status:\"full\",Sections:[", i % 997, i / 997);
  for (size_t off = 0; off < size; off += 4096) {
    const size_t end = std::min(size, off + 4096);
    if ((off / 4096) % 2 == 0) {
      for (size_t k = off; k < end; ++k) {
        x ^= x << 13;
        x ^= x >> 7;
        x ^= x << 17;
        out[k] = static_cast<char>(x);
      }
    } else {
      for (size_t k = off; k < end; ++k) out[k] = record[(k - off) % static_cast<size_t>(n)];
    }
  }
  return out;
}

struct Archive {
  uint64_t bytes = 0;      // the archive's size
  uint64_t unpacked = 0;   // the content's size
  int files = 0;
};

// About `mb` MiB of archive: the content is 1.7 times that (what deflate leaves of it), two thirds of it in the region
// files (one entry in 50), the rest in data files of varying size.
Archive write_archive(const stdfs::path& path, const Options& o) {
  const uint64_t content = static_cast<uint64_t>(o.mb) * 17 / 10 * 1024 * 1024;
  const int regions = std::max(1, o.entries / 50);
  const int small = o.entries - 1 - regions;
  const uint64_t region_size = content * 2 / 3 / static_cast<uint64_t>(regions);
  const uint64_t small_mean = small > 0 ? (content - region_size * static_cast<uint64_t>(regions)) / static_cast<uint64_t>(small) : 0;
  ZipStream zip(path);
  Archive a;
  auto add = [&](const std::string& name, const std::string& data) {
    zip.add(std::string(kWorld) + "/" + name, data);
    a.unpacked += data.size();
    ++a.files;
  };
  add("level.dat", entry_bytes(-1, 2048));
  for (int r = 0; r < regions; ++r)
    add("region/r." + std::to_string(r % 32 - 16) + "." + std::to_string(r / 32) + ".mca", entry_bytes(r, region_size));
  for (int s = 0; s < small; ++s) {
    const size_t size = static_cast<size_t>(small_mean / 2 + (static_cast<uint64_t>(s) * 2654435761ULL) % (small_mean + 1));
    add("data/" + std::to_string(s / 1000) + "/entry" + std::to_string(s) + ".dat", entry_bytes(regions + s, size));
  }
  a.bytes = zip.finish();
  return a;
}

std::string read_all(const stdfs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::string out(stdfs::file_size(p), '\0');
  in.read(out.data(), static_cast<std::streamsize>(out.size()));
  if (!in) throw std::runtime_error("cannot read " + p.string());
  return out;
}

// Files below `dir` and their bytes.
std::pair<int, uint64_t> tree_of(const stdfs::path& dir) {
  int files = 0;
  uint64_t bytes = 0;
  for (const auto& e : stdfs::recursive_directory_iterator(dir))
    if (e.is_regular_file()) {
      ++files;
      bytes += e.file_size();
    }
  return {files, bytes};
}

void check_tree(const stdfs::path& dir, const Archive& a, const char* who) {
  const auto [files, bytes] = tree_of(dir);
  if (files != a.files || bytes != a.unpacked)
    throw std::runtime_error(std::string(who) + " unpacked " + std::to_string(files) + " files of " + std::to_string(bytes) +
                             " bytes, not " + std::to_string(a.files) + " of " + std::to_string(a.unpacked));
}

double timed(const std::string& cmd) {
  ::sync();  // the previous step's writes are not this one's
  const auto t0 = Clock::now();
  const int rc = std::system(cmd.c_str());
  const auto t1 = Clock::now();
  if (rc != 0) throw std::runtime_error("failed (" + std::to_string(rc) + "): " + cmd);
  return std::chrono::duration<double>(t1 - t0).count();
}

double launcher_once(const orvi_test::FakeCurseForgeApi& cf, const Archive& a) {
  std::string connect;
  for (const auto& c : cf.connect_to())
    connect += (connect.empty() ? "" : ",") + c.host + ":443:127.0.0.1:" + std::to_string(c.to_port);
  orvi_test::RunningLauncher launcher(
      {{"ORVI_TEST_CA_FILE", orvi_test::TestCa::shared().ca_file().string()},
       {"ORVI_TEST_CONNECT_TO", connect},
       {"QORN_CURSEFORGE_KEY", "k-bench"}},
      [](const stdfs::path& data) {
        orvi_test::write_file(data / "minecraft/instances/big/Orvi/instance.json",
                              json{{"format", 2}, {"name", "big"}, {"gameVersion", "1.20.1"}, {"createdAt", 1}}.dump());
      });
  ::sync();
  const auto t0 = Clock::now();
  auto [status, body] = launcher.invoke(
      "maps_install", json{{"instanceId", "big"}, {"projectId", std::to_string(kProject)}, {"title", kWorld}}.dump());
  if (status != 200) throw std::runtime_error("maps_install: " + std::to_string(status) + " " + body);
  const std::string id = json::parse(body).get<std::string>();
  json job = orvi_test::wait_for_job(launcher, id, std::chrono::minutes(20));
  const auto t1 = Clock::now();
  if (job.is_null() || job["state"] != "succeeded") throw std::runtime_error("the install did not succeed: " + job.dump());
  std::string steps;
  for (const auto& step : job["steps"]) {
    char buf[160];
    std::snprintf(buf, sizeof buf, "  +%.3f s %s\n", (step["at"].get<double>() - job["startedAt"].get<double>()) / 1000.0,
                  step["label"].get<std::string>().c_str());
    steps += buf;
  }
  std::printf("launcher steps:\n%s", steps.c_str());
  check_tree(launcher.data_dir() / "minecraft/instances/big/saves" / kWorld, a, "the launcher");
  return std::chrono::duration<double>(t1 - t0).count();
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

std::string spread(const std::vector<double>& v) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.2f-%.2f", *std::min_element(v.begin(), v.end()), *std::max_element(v.begin(), v.end()));
  return buf;
}

}  // namespace

int main(int argc, char** argv) try {
  const Options o = parse(argc, argv);
  orvi_test::TempDir work;
  const stdfs::path archive = work / "map.zip";
  const auto g0 = Clock::now();
  const Archive a = write_archive(archive, o);
  std::printf("archive: %d entries, %.1f MiB, unpacks to %.1f MiB (written in %.1f s)\n", a.files,
              static_cast<double>(a.bytes) / (1 << 20), static_cast<double>(a.unpacked) / (1 << 20),
              std::chrono::duration<double>(Clock::now() - g0).count());

  orvi_test::FakeCurseForgeApi cf;
  cf.add_mod({{"id", kProject}, {"name", kWorld}, {"classId", 17}});
  {
    std::string bytes = read_all(archive);
    const std::string sha1 = orvi_test::sha1_hex_of(bytes);
    const json file = {{"id", kFile}, {"modId", kProject}, {"fileName", "map.zip"}, {"releaseType", 1},
                       {"fileLength", bytes.size()}, {"gameVersions", {"1.20.1"}},
                       {"hashes", json::array({{{"value", sha1}, {"algo", 1}}})}};
    cf.add_file(file, std::move(bytes));
  }
  const std::string url = "https://edge.forgecdn.net/files/" + std::to_string(kFile) + "/map.zip";
  const std::string curl = "curl --silent --fail --cacert '" + orvi_test::TestCa::shared().ca_file().string() +
                           "' --connect-to edge.forgecdn.net:443:127.0.0.1:" + std::to_string(cf.server().port()) +
                           " -o '" + (work / "got.zip").string() + "' " + url;

  std::vector<double> launcher, curls, unzips, bsdtars, with_unzip, with_bsdtar, r_unzip, r_bsdtar;
  for (int run = 0; run < o.runs; ++run) {
    const double l = launcher_once(cf, a);
    const double c = timed(curl);
    const stdfs::path out = work / "out";
    stdfs::create_directories(out);
    const double u = timed("unzip -q '" + (work / "got.zip").string() + "' -d '" + out.string() + "'");
    check_tree(out / kWorld, a, "unzip");
    stdfs::remove_all(out);
    stdfs::create_directories(out);
    const double b = timed("bsdtar -xf '" + (work / "got.zip").string() + "' -C '" + out.string() + "'");
    check_tree(out / kWorld, a, "bsdtar");
    stdfs::remove_all(out);
    stdfs::remove(work / "got.zip");
    launcher.push_back(l);
    curls.push_back(c);
    unzips.push_back(u);
    bsdtars.push_back(b);
    with_unzip.push_back(c + u);
    with_bsdtar.push_back(c + b);
    r_unzip.push_back(l / (c + u));
    r_bsdtar.push_back(l / (c + b));
    std::printf("run %d: launcher %.2f s; curl -o %.2f s, unzip -q %.2f s, bsdtar -xf %.2f s; ratio %.2f to curl+unzip, "
                "%.2f to curl+bsdtar\n",
                run + 1, l, c, u, b, l / (c + u), l / (c + b));
  }
  std::printf("%d entries, %.0f MiB archive; medians of %d runs (spread): launcher maps_install %.2f s (%s); "
              "curl -o %.2f s (%s); curl+unzip -q %.2f s (%s); curl+bsdtar -xf %.2f s (%s); "
              "ratio to curl+unzip %.2f (%s), to curl+bsdtar %.2f (%s)\n",
              a.files, static_cast<double>(a.bytes) / (1 << 20), o.runs, median(launcher), spread(launcher).c_str(),
              median(curls), spread(curls).c_str(), median(with_unzip), spread(with_unzip).c_str(), median(with_bsdtar),
              spread(with_bsdtar).c_str(), median(r_unzip), spread(r_unzip).c_str(), median(r_bsdtar),
              spread(r_bsdtar).c_str());
  return 0;
} catch (const std::exception& e) {
  std::fprintf(stderr, "orvi-map-install-bench: %s\n", e.what());
  return 1;
}
