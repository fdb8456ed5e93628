// The loopback fakes of the discover scroll trace (bench/ui/discover_scroll_trace.mjs): the Modrinth
// and CurseForge fakes on TLS with the test authority, each serving many mods to an empty mod
// search, a page at a time at the asked offset. The first `shared` mods of each platform are the
// same project (same title and author), so the merged list holds modrinth + curseforge - shared
// entries. It prints one line of JSON with the environment the launcher needs to reach them and
// the number of merged entries to expect, then serves until its standard input closes.
//
//   orvi-discover-fakes-bench [--modrinth N] [--curseforge N] [--shared N]
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <iostream>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "fakes/curseforge_api.h"
#include "fakes/http_server.h"
#include "fakes/modrinth_api.h"
#include "fakes/test_ca.h"

namespace {

using nlohmann::json;

// The value of one query parameter of a request target ("" when absent).
std::string query_param(std::string_view target, std::string_view name) {
  const auto q = target.find('?');
  if (q == std::string_view::npos) return {};
  std::string_view rest = target.substr(q + 1);
  while (!rest.empty()) {
    const auto amp = rest.find('&');
    const std::string_view pair = rest.substr(0, amp);
    const auto eq = pair.find('=');
    if (eq != std::string_view::npos && pair.substr(0, eq) == name) return std::string(pair.substr(eq + 1));
    if (amp == std::string_view::npos) break;
    rest.remove_prefix(amp + 1);
  }
  return {};
}

std::string padded(int i) {
  std::string n = std::to_string(i);
  return std::string(n.size() < 4 ? 4 - n.size() : 0, '0') + n;
}

// A description of a few lines' worth, different for each mod, as real search hits carry.
std::string summary(int i) {
  static constexpr const char* kWords[] = {"faster", "chunks", "lighting", "storage", "machines", "quests",
                                           "biomes", "tools", "menus", "maps", "sounds", "rendering"};
  std::string s = "Bench mod " + std::to_string(i) + ":";
  for (int k = 0; k < 18; ++k) s += std::string(" ") + kWords[(i * 7 + k * 5) % 12];
  return s + ".";
}

const char* category(int i) {
  static constexpr const char* kCats[] = {"optimization", "technology", "magic", "adventure", "utility", "library"};
  return kCats[i % 6];
}

int arg_int(int argc, char** argv, std::string_view name, int fallback) {
  for (int i = 1; i + 1 < argc; ++i)
    if (argv[i] == name) return std::max(0, std::atoi(argv[i + 1]));
  return fallback;
}

}  // namespace

int main(int argc, char** argv) {
  const int modrinth_count = arg_int(argc, argv, "--modrinth", 550);
  const int curseforge_count = arg_int(argc, argv, "--curseforge", 550);
  const int shared = std::min({arg_int(argc, argv, "--shared", 100), modrinth_count, curseforge_count});

  // Modrinth: hits in order of their number; the shared ones come first on both platforms.
  std::vector<std::string> hits;
  hits.reserve(modrinth_count);
  for (int i = 0; i < modrinth_count; ++i) {
    const bool both = i < shared;
    const std::string title = both ? "Bench Shared " + padded(i) : "Bench Modrinth " + padded(i);
    hits.push_back(json{{"project_id", "MRB" + padded(i)},
                        {"slug", "bench-mr-" + padded(i)},
                        {"title", title},
                        {"author", both ? "bench-team-" + std::to_string(i) : "mr-author-" + std::to_string(i)},
                        {"downloads", 1000000 - i * 37},
                        {"description", summary(i)},
                        {"project_type", "mod"},
                        {"categories", {"fabric", category(i)}},
                        {"display_categories", {"fabric", category(i), category(i + 1)}},
                        {"versions", {"1.20.1", "1.20.4"}},
                        {"client_side", "required"},
                        {"server_side", "optional"},
                        {"icon_url", nullptr},
                        {"date_modified", "2026-11-01T10:00:00Z"},
                        {"date_created", "2024-01-01T10:00:00Z"}}
                       .dump());
  }
  orvi_test::FakeModrinthApi modrinth;
  const auto search = [hits](const orvi_test::RecordedRequest& r) {
    const std::string offset_text = query_param(r.target, "offset");
    const std::string limit_text = query_param(r.target, "limit");
    const size_t offset = offset_text.empty() ? 0 : std::stoul(offset_text);
    const size_t limit = limit_text.empty() ? 20 : std::stoul(limit_text);
    std::string body = "{\"hits\":[";
    for (size_t i = offset; i < hits.size() && i < offset + limit; ++i) body += (i > offset ? "," : "") + hits[i];
    body += "],\"offset\":" + std::to_string(offset) + ",\"limit\":" + std::to_string(limit) +
            ",\"total_hits\":" + std::to_string(hits.size()) + "}";
    auto answer = orvi_test::FakeResponse::text(body);
    answer.headers.push_back({"Content-Type", "application/json"});
    return answer;
  };
  for (const char* path : {"/v2/search", "/v3/search"}) modrinth.server().route(orvi_test::kModrinthApiHost, path, search);

  // CurseForge: the fake pages its mods in the order of their ids.
  orvi_test::FakeCurseForgeApi curseforge;
  for (int i = 0; i < curseforge_count; ++i) {
    const bool both = i < shared;
    const std::string author = both ? "bench-team-" + std::to_string(i) : "cf-author-" + std::to_string(i);
    const std::string slug = both ? "bench-shared-" + padded(i) : "bench-cf-" + padded(i);
    curseforge.add_mod({{"id", 100000 + i},
                        {"name", both ? "Bench Shared " + padded(i) : "Bench CurseForge " + padded(i)},
                        {"classId", 6},
                        {"downloadCount", 900000.0 - i * 29},
                        {"summary", summary(i + 5000)},
                        {"authors", json::array({{{"name", author}, {"url", "https://www.curseforge.com/members/" + author}}})},
                        {"links", {{"websiteUrl", "https://www.curseforge.com/minecraft/mc-mods/" + slug}}},
                        {"categories", json::array({{{"name", "Technology"}}, {{"name", "Storage"}}})},
                        {"dateCreated", "2024-01-01T10:00:00Z"},
                        {"dateModified", "2026-11-02T10:00:00Z"}});
  }

  std::string connect = modrinth.connect_to_env();
  for (const auto& c : curseforge.connect_to())
    connect += "," + c.host + ":443:127.0.0.1:" + std::to_string(c.to_port);
  const json line = {{"env",
                      {{"ORVI_TEST_CA_FILE", orvi_test::TestCa::shared().ca_file().string()},
                       {"ORVI_TEST_CONNECT_TO", connect},
                       {"QORN_CURSEFORGE_KEY", "k-bench"}}},
                     {"entries", modrinth_count + curseforge_count - shared},
                     {"shared", shared}};
  std::cout << line.dump() << std::endl;
  std::string ignored;
  while (std::getline(std::cin, ignored)) {
  }
  return 0;
}
