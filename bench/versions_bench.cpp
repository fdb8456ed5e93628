// The version model's hot paths, without network: reading a modern version JSON and a loader
// version that inherits from it and merging the two (then the library list for this computer),
// and building the file list of an asset index of 4,000 objects (read, one item per distinct
// hash, object paths). nlohmann::json's DOM parse of the same documents runs beside them.
#include <benchmark/benchmark.h>

#include <nlohmann/json.hpp>
#include <string>

#include "base/host_profile.h"
#include "core/install/vanilla/assets.h"
#include "core/install/vanilla/libraries.h"
#include "core/install/vanilla/merge.h"
#include "core/meta/rules.h"
#include "core/meta/version.h"

namespace {

namespace vanilla = launcher_core::install::vanilla;
namespace meta = launcher_core::meta;
using nlohmann::json;

// Gives text in the shape of a SHA-1, not the hash of any content. The same seed always gives the
// same text, so equal seeds stand for equal files.
std::string hex40(unsigned seed) {
  static const char* hex = "0123456789abcdef";
  std::string s(40, '0');
  // The added 1 matters for seed 0, which the asset index uses: a zero state would survive the
  // shift and the multiplication and give forty zeros.
  uint64_t x = seed * 0x9E3779B97F4A7C15ull + 1;
  for (auto& c : s) {
    x ^= x >> 13;
    x *= 0xff51afd7ed558ccdull;
    c = hex[x & 15];
  }
  return s;
}

// Builds the Maven path and the matching coordinate from the same parts. `org.lwjgl`, `lwjgl`,
// `3.3.1`, `natives-linux` give `org/lwjgl/lwjgl/3.3.1/lwjgl-3.3.1-natives-linux.jar` and
// `org.lwjgl:lwjgl:3.3.1:natives-linux`. An empty classifier drops its dash and its colon.
json artifact_library(const std::string& group, const std::string& name, const std::string& version,
                      const std::string& classifier, unsigned seed) {
  std::string path = group;
  // Only the group's dots become slashes; those in the version must stay, which is why this runs
  // before the rest is appended.
  for (char& c : path)
    if (c == '.') c = '/';
  const std::string file = name + "-" + version + (classifier.empty() ? "" : "-" + classifier) + ".jar";
  path += "/" + name + "/" + version + "/" + file;
  json lib = {{"downloads", {{"artifact", {{"path", path}, {"sha1", hex40(seed)}, {"size", 100000 + seed},
                                            {"url", "https://libraries.minecraft.net/" + path}}}}},
              {"name", group + ":" + name + ":" + version + (classifier.empty() ? "" : ":" + classifier)}};
  return lib;
}

// A modern official version: about 70 libraries (LWJGL with split natives for three systems and
// two architectures under rules), argument lists with conditional entries, asset index, logging.
std::string modern_version() {
  json libs = json::array();
  // Counts up with every library, so each gets its own hash input and size. The loops make 40
  // plain libraries and 6 modules of 7 entries each (one main jar, 3 systems by 2 architectures),
  // 82 in all.
  unsigned seed = 1;
  for (int i = 0; i < 40; ++i) libs.push_back(artifact_library("com.example.lib" + std::to_string(i), "lib" + std::to_string(i), "1." + std::to_string(i), "", seed++));
  for (const char* module : {"lwjgl", "lwjgl-glfw", "lwjgl-jemalloc", "lwjgl-openal", "lwjgl-opengl", "lwjgl-stb"}) {
    libs.push_back(artifact_library("org.lwjgl", module, "3.3.1", "", seed++));
    for (const char* os : {"linux", "windows", "macos"}) {
      for (const char* arch : {"", "-arm64"}) {
        json lib = artifact_library("org.lwjgl", module, "3.3.1", std::string("natives-") + os + arch, seed++);
        // The classifier says `macos`, but the rule needs the name version files use for that
        // system, `osx`.
        json rule = {{"action", "allow"}, {"os", {{"name", std::string(os) == "macos" ? "osx" : os}}}};
        // Only the arm64 entries name an architecture. The others are bound to their system alone,
        // so their rule also holds on an arm64 machine of that system.
        if (std::string(arch) == "-arm64") rule["os"]["arch"] = "arm64";
        lib["rules"] = json::array({rule});
        libs.push_back(lib);
      }
    }
  }
  json game = json::array();
  // The `${...}` parts are plain text to C++ and stay in the document as placeholders.
  for (const char* a : {"--username", "${auth_player_name}", "--version", "${version_name}", "--gameDir", "${game_directory}",
                        "--assetsDir", "${assets_root}", "--assetIndex", "${assets_index_name}", "--uuid", "${auth_uuid}",
                        "--accessToken", "${auth_access_token}", "--userType", "${user_type}"})
    game.push_back(a);
  // A conditional argument is an object among the plain strings. Its `value` is a single string
  // here and a list in the next entry, so reading the document covers both forms.
  game.push_back({{"rules", {{{"action", "allow"}, {"features", {{"is_demo_user", true}}}}}}, {"value", "--demo"}});
  game.push_back({{"rules", {{{"action", "allow"}, {"features", {{"has_custom_resolution", true}}}}}},
                  {"value", {"--width", "${resolution_width}", "--height", "${resolution_height}"}}});
  json jvm = json::array();
  jvm.push_back({{"rules", {{{"action", "allow"}, {"os", {{"name", "osx"}}}}}}, {"value", {"-XstartOnFirstThread"}}});
  // The system version is a regular expression. After C++ and JSON escaping it reads `^10\.`,
  // which matches `10.0` but neither `6.1` nor `110.0`.
  jvm.push_back({{"rules", {{{"action", "allow"}, {"os", {{"name", "windows"}, {"version", "^10\\."}}}}}},
                 {"value", {"-Dos.name=Windows 10", "-Dos.version=10.0"}}});
  for (const char* a : {"-Djava.library.path=${natives_directory}", "-Dminecraft.launcher.brand=${launcher_name}", "-cp", "${classpath}"})
    jvm.push_back(a);
  json v = {{"arguments", {{"game", game}, {"jvm", jvm}}},
            {"assetIndex", {{"id", "5"}, {"sha1", hex40(900)}, {"size", 414103}, {"totalSize", 622382}, {"url", "https://piston-meta.mojang.com/v1/packages/x/5.json"}}},
            {"assets", "5"}, {"complianceLevel", 1},
            {"downloads", {{"client", {{"sha1", hex40(901)}, {"size", 23028853}, {"url", "https://piston-data.mojang.com/v1/objects/x/client.jar"}}},
                           {"client_mappings", {{"sha1", hex40(902)}, {"size", 8358409}, {"url", "https://piston-data.mojang.com/v1/objects/x/client.txt"}}}}},
            {"id", "1.20.1"}, {"javaVersion", {{"component", "java-runtime-gamma"}, {"majorVersion", 17}}},
            {"libraries", libs},
            {"logging", {{"client", {{"argument", "-Dlog4j.configurationFile=${path}"},
                                     {"file", {{"id", "client-1.12.xml"}, {"sha1", hex40(903)}, {"size", 888}, {"url", "https://piston-data.mojang.com/v1/objects/x/client-1.12.xml"}}},
                                     {"type", "log4j2-xml"}}}}},
            {"mainClass", "net.minecraft.client.main.Main"}, {"minimumLauncherVersion", 21},
            {"releaseTime", "2023-06-12T13:25:51+00:00"}, {"time", "2023-06-12T13:25:51+00:00"}, {"type", "release"}};
  // Written with an indent of two, so the readers also have to pass over white space, and those
  // bytes count in the throughput.
  return v.dump(2);
}

// A loader version: a dozen Maven libraries by name and repository, one replacing a parent's.
std::string loader_version() {
  // The eleven `part` libraries have coordinates the parent lacks, so they only add to its list.
  json libs = json::array();
  for (int i = 0; i < 11; ++i)
    libs.push_back({{"name", "net.fabricmc:part" + std::to_string(i) + ":0.15." + std::to_string(i)}, {"url", "https://maven.fabricmc.net/"},
                    {"sha1", hex40(700 + i)}, {"size", 5000 + i}});
  // Shares group and artifact with the parent's `com.example.lib3:lib3:1.3` but has another
  // version, which gives the merge one clash to settle. It also carries no hash or size, unlike
  // the entries above.
  libs.push_back({{"name", "com.example.lib3:lib3:9.9"}, {"url", "https://maven.fabricmc.net/"}});
  // `inheritsFrom` has to equal the `id` of the document from `modern_version`, since that is the
  // parent the benchmarks merge it with.
  json v = {{"id", "fabric-loader-0.15.0-1.20.1"}, {"inheritsFrom", "1.20.1"}, {"releaseTime", "2023-11-30T10:00:00+00:00"},
            {"type", "release"}, {"mainClass", "net.fabricmc.loader.impl.launch.knot.KnotClient"},
            {"arguments", {{"game", json::array()}, {"jvm", {"-DFabricMcEmu= net.minecraft.client.main.Main "}}}},
            {"libraries", libs}};
  return v.dump(2);
}

std::string asset_index_4000() {
  json objects = json::object();
  // The hash seed wraps at 3,900, so objects 3,900 to 3,999 repeat the hashes of objects 0 to 99
  // under other names. That gives the file list duplicates to drop.
  for (unsigned i = 0; i < 4000; ++i)
    objects["minecraft/sounds/block/stone/step" + std::to_string(i) + ".ogg"] = {{"hash", hex40(i % 3900)}, {"size", 1000 + i}};
  return json{{"objects", objects}}.dump();
}

// Built once, on the first call, and returned by reference, so the benchmarks that read it all get
// the same bytes without a copy.
const std::string& parent_doc() {
  static const std::string s = modern_version();
  return s;
}
const std::string& child_doc() {
  static const std::string s = loader_version();
  return s;
}
const std::string& index_doc() {
  static const std::string s = asset_index_4000();
  return s;
}

void BM_ReadAndMergeModernWithParent(benchmark::State& state) {
  for (auto _ : state) {
    auto parent = meta::parse_version_json("1.20.1", parent_doc());
    auto child = meta::parse_version_json("fabric", child_doc());
    // The loader's version goes first and its parent second. Both results are dereferenced
    // unchecked, so the generated documents have to stay readable by `parse_version_json`. Both
    // are moved from, which is why each iteration parses them again.
    auto merged = vanilla::merge_version_json(std::move(*child), std::move(*parent));
    benchmark::DoNotOptimize(merged);
  }
  // Counts the bytes of both documents, as the nlohmann benchmark below does, so the two
  // throughputs compare directly.
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(parent_doc().size() + child_doc().size()));
}
BENCHMARK(BM_ReadAndMergeModernWithParent)->Unit(benchmark::kMicrosecond);

void BM_ReadMergeAndListLibraries(benchmark::State& state) {
  // Made once before the loop, so the timing covers parsing, merging and listing, but not setting
  // up the rules.
  const auto env = meta::rule_env_for(launcher_core::HostProfile::linux());
  for (auto _ : state) {
    auto merged = vanilla::merge_version_json(*meta::parse_version_json("fabric", child_doc()),
                                              *meta::parse_version_json("1.20.1", parent_doc()));
    auto files = vanilla::collect_vanilla_libraries(merged.libraries, "/games/minecraft", env);
    benchmark::DoNotOptimize(files);
  }
}
BENCHMARK(BM_ReadMergeAndListLibraries)->Unit(benchmark::kMicrosecond);

// Parses into a generic tree and stops there: no typed version, no merge. Its time is a yardstick
// for the reading alone.
void BM_PeerNlohmannParseBothDocuments(benchmark::State& state) {
  for (auto _ : state) {
    auto parent = json::parse(parent_doc());
    auto child = json::parse(child_doc());
    benchmark::DoNotOptimize(parent);
    benchmark::DoNotOptimize(child);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(parent_doc().size() + child_doc().size()));
}
BENCHMARK(BM_PeerNlohmannParseBothDocuments)->Unit(benchmark::kMicrosecond);

void BM_AssetIndexFileList4000(benchmark::State& state) {
  // Declared outside the loop so that the last iteration's count is still there for the counter.
  // With one item per distinct hash it shows 3,900, not 4,000.
  size_t items = 0;
  for (auto _ : state) {
    auto index = vanilla::parse_asset_index("5", index_doc());
    // Works on the parsed index, so its cost is timed together with the parse above.
    auto list = vanilla::asset_object_items("/games/minecraft", *index);
    items = list->size();
    benchmark::DoNotOptimize(list);
  }
  state.counters["items"] = double(items);
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(index_doc().size()));
}
BENCHMARK(BM_AssetIndexFileList4000)->Unit(benchmark::kMicrosecond);

// Reads the same index text as the file-list benchmark but builds no items, so the gap between the
// two includes the cost of the list.
void BM_PeerNlohmannParseAssetIndex(benchmark::State& state) {
  for (auto _ : state) {
    auto index = json::parse(index_doc());
    benchmark::DoNotOptimize(index);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(index_doc().size()));
}
BENCHMARK(BM_PeerNlohmannParseAssetIndex)->Unit(benchmark::kMicrosecond);

}  // namespace
