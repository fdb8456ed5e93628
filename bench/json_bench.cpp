// Reading and writing the launcher's largest documents (an asset index of 4,000 objects and a
// ~1 MB version manifest) with the record toolkit, against nlohmann::json's DOM parse and dump.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "core/json/json.h"

namespace bench_json {
namespace json = launcher_core::json;

// Generates two JSON texts in memory, then times turning them into values and back. The record
// structs give the typed shape of each text, and their field lists pair members with the JSON keys
// that the text builders write, so a key has to change in both places. Each benchmark hands one
// text to one of four loops: read or write, through the record toolkit or through nlohmann. The
// text is passed as an argument, so it is built before the timed loop starts, and all loops report
// bytes processed so that their speeds can be compared.
struct AssetObject {
  std::string hash;
  uint64_t size = 0;
};
ORVI_JSON_RECORD(AssetObject, "AssetObject", ORVI_FIELD(hash, "hash"), ORVI_FIELD(size, "size"))

struct AssetIndex {
  // Keyed by asset path. The map iterates in string order, so "item_10" comes before "item_2"
  // although the text lists them by number.
  std::map<std::string, AssetObject> objects;
};
ORVI_JSON_RECORD(AssetIndex, "AssetIndex", ORVI_FIELD(objects, "objects"))

struct Latest {
  std::string release;
  std::string snapshot;
};
ORVI_JSON_RECORD(Latest, "Latest", ORVI_FIELD(release, "release"), ORVI_FIELD(snapshot, "snapshot"))

struct ManifestVersion {
  std::string id;
  std::string type;
  std::string url;
  std::string time;
  std::string release_time;
  std::string sha1;
  uint32_t compliance_level = 0;
};
// Two members differ from their JSON keys: release_time is "releaseTime" and compliance_level is
// "complianceLevel".
ORVI_JSON_RECORD(ManifestVersion, "ManifestVersion", ORVI_FIELD(id, "id"), ORVI_FIELD(type, "type"),
                 ORVI_FIELD(url, "url"), ORVI_FIELD(time, "time"),
                 ORVI_FIELD(release_time, "releaseTime"), ORVI_FIELD(sha1, "sha1"),
                 ORVI_FIELD(compliance_level, "complianceLevel"))

struct Manifest {
  Latest latest;
  std::vector<ManifestVersion> versions;
};
ORVI_JSON_RECORD(Manifest, "Manifest", ORVI_FIELD(latest, "latest"), ORVI_FIELD(versions, "versions"))

std::string hex40(unsigned seed) {
  static const char* hex = "0123456789abcdef";
  std::string s(40, '0');
  // The + 1 gives seed 0 a non-zero start; from zero, the shift and multiply below would stay at
  // zero and yield forty '0's. Seed 0 starts at 1, becomes 0xff51afd7ed558ccd after one round, and
  // its low four bits give 'd'.
  uint64_t x = seed * 0x9E3779B97F4A7C15ull + 1;
  for (auto& c : s) {
    x ^= x >> 13;
    x *= 0xff51afd7ed558ccdull;
    c = hex[x & 15];
  }
  return s;
}

const std::string& asset_index_text() {
  // Built on the first call and kept, so the benchmarks share one text and can run in any order or
  // alone.
  static const std::string text = [] {
    std::string s = "{\"objects\":{";
    for (unsigned i = 0; i < 4000; ++i) {
      if (i) s += ',';
      // The size varies with the index, from 1000 for item 0 to 148963 for item 3999, so the
      // numbers differ in length.
      s += "\"minecraft/sounds/block/item_" + std::to_string(i) + ".ogg\":{\"hash\":\"" + hex40(i) +
           "\",\"size\":" + std::to_string(1000 + i * 37) + "}";
    }
    return s + "}}";
  }();
  return text;
}

const std::string& manifest_text() {
  static const std::string text = [] {
    std::string s = "{\"latest\":{\"release\":\"1.21.4\",\"snapshot\":\"25w02a\"},\"versions\":[";
    // Bounded by length, not by count: the entry that crosses 1,000,000 characters is still
    // completed, so the text ends slightly above that.
    for (unsigned i = 0; s.size() < 1'000'000; ++i) {
      if (i) s += ',';
      // The last digit of i becomes the third part, which keeps ids unique: 123 gives "1.12.3" and
      // 124 gives "1.12.4".
      std::string id = "1." + std::to_string(i / 10) + "." + std::to_string(i % 10);
      std::string sha = hex40(i);
      // Every third entry, starting with 0, is a release, and the compliance level alternates
      // between 0 and 1. The same hash goes into the URL and "sha1".
      s += "{\"id\":\"" + id + "\",\"type\":\"" + (i % 3 ? "snapshot" : "release") +
           "\",\"url\":\"https://piston-meta.example.invalid/v1/packages/" + sha + "/" + id +
           ".json\",\"time\":\"2024-12-03T10:12:57+00:00\",\"releaseTime\":\"2024-12-03T10:12:57+00:00\","
           "\"sha1\":\"" + sha + "\",\"complianceLevel\":" + std::to_string(i % 2) + "}";
    }
    return s + "]}";
  }();
  return text;
}

template <class T>
void read_records(benchmark::State& state, const std::string& text) {
  for (auto _ : state) {
    // The result lives for one iteration, so the time includes freeing the parsed value as well as
    // building it.
    auto r = json::from_json<T>(text);
    if (!r.ok()) state.SkipWithError(r.error().to_string().c_str());
    benchmark::DoNotOptimize(r);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

void read_dom(benchmark::State& state, const std::string& text) {
  for (auto _ : state) {
    auto v = nlohmann::json::parse(text);
    benchmark::DoNotOptimize(v);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

template <class T>
void write_records(benchmark::State& state, const std::string& text) {
  // Parsed once ahead of the loop, so only serialising is timed.
  auto v = json::from_json<T>(text);
  size_t bytes = 0;
  for (auto _ : state) {
    auto out = json::to_json(*v);
    bytes = out.size();
    benchmark::DoNotOptimize(out);
  }
  // Counts the length of the output, not of the input text, since the writer's text need not match
  // the one it was parsed from.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
}

void write_dom(benchmark::State& state, const std::string& text) {
  auto v = nlohmann::json::parse(text);
  size_t bytes = 0;
  for (auto _ : state) {
    // With no indent argument dump() writes compact text, and nlohmann's default object type emits
    // keys in sorted order.
    auto out = v.dump();
    bytes = out.size();
    benchmark::DoNotOptimize(out);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
}

void BM_AssetIndexReadRecords(benchmark::State& s) { read_records<AssetIndex>(s, asset_index_text()); }
// The toolkit's reader with a generic nlohmann value as its target; set beside the record read and
// the plain nlohmann parse, it separates the cost of the reader from that of the target type.
void BM_AssetIndexReadGeneric(benchmark::State& s) { read_records<nlohmann::json>(s, asset_index_text()); }
void BM_AssetIndexParseNlohmann(benchmark::State& s) { read_dom(s, asset_index_text()); }
void BM_AssetIndexWriteRecords(benchmark::State& s) { write_records<AssetIndex>(s, asset_index_text()); }
void BM_AssetIndexDumpNlohmann(benchmark::State& s) { write_dom(s, asset_index_text()); }
void BM_ManifestReadRecords(benchmark::State& s) { read_records<Manifest>(s, manifest_text()); }
void BM_ManifestReadGeneric(benchmark::State& s) { read_records<nlohmann::json>(s, manifest_text()); }
void BM_ManifestParseNlohmann(benchmark::State& s) { read_dom(s, manifest_text()); }
void BM_ManifestWriteRecords(benchmark::State& s) { write_records<Manifest>(s, manifest_text()); }
void BM_ManifestDumpNlohmann(benchmark::State& s) { write_dom(s, manifest_text()); }

BENCHMARK(BM_AssetIndexReadRecords);
BENCHMARK(BM_AssetIndexReadGeneric);
BENCHMARK(BM_AssetIndexParseNlohmann);
BENCHMARK(BM_AssetIndexWriteRecords);
BENCHMARK(BM_AssetIndexDumpNlohmann);
BENCHMARK(BM_ManifestReadRecords);
BENCHMARK(BM_ManifestReadGeneric);
BENCHMARK(BM_ManifestParseNlohmann);
BENCHMARK(BM_ManifestWriteRecords);
BENCHMARK(BM_ManifestDumpNlohmann);

}  // namespace bench_json
