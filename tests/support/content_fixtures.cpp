/*
 * Builds made-up content data for tests, and in write_large_mods also the files on disk that the
 * data speaks of. The functions share no state and can be called in any order. Two of them return
 * the launcher's own record types, the other two raw JSON.
 */
#include "support/content_fixtures.h"

#include <utility>

#include "fakes/modrinth_api.h"
#include "support/temp_dir.h"

namespace orvi_test {

launcher_core::content::Record content_record(const std::string& project, const std::string& version,
                                              const std::string& title, launcher_core::content::ContentSource source) {
  launcher_core::content::Record r;
  r.project_id = project;
  r.version_id = version;
  r.title = title;
  r.version_number = "1";
  r.source = source;
  return r;
}

launcher_core::modrinth::Version modrinth_file_version(const std::string& project, const std::string& id,
                                                       std::vector<std::string> loaders,
                                                       std::vector<std::string> games, const std::string& file) {
  auto v = FakeModrinthApi::version(project, id, std::move(loaders), std::move(games));
  // The version from the fake must already hold a file, since front() on an empty list is
  // undefined.
  v.files.front().filename = file;
  v.version_number = id;
  return v;
}

// File 7 of mod 42 is displayed as "v7" and named "m42.jar". Length and hash both come from
// `bytes`, so they agree with a download that serves those same bytes.
nlohmann::json curseforge_file_json(uint32_t id, uint32_t mod, const std::string& bytes, std::vector<uint32_t> deps) {
  nlohmann::json f = {{"id", id},
                      {"modId", mod},
                      {"displayName", "v" + std::to_string(id)},
                      {"fileName", "m" + std::to_string(mod) + ".jar"},
                      {"releaseType", 1},
                      {"fileLength", bytes.size()},
                      {"hashes", nlohmann::json::array({{{"value", sha1_hex_of(bytes)}, {"algo", 1}}})},
                      {"dependencies", nlohmann::json::array()}};
  // The list was made with array(), so without `deps` it stays an empty array and does not become
  // null.
  for (auto d : deps) f["dependencies"].push_back({{"modId", d}, {"relationType", 3}});
  return f;
}

nlohmann::json write_large_mods(const std::filesystem::path& instance_dir, int count, uintmax_t size) {
  nlohmann::json updates = nlohmann::json::array();
  for (int i = 1; i <= count; ++i) {
    const std::string n = std::to_string(i);
    const std::filesystem::path mod = instance_dir / "mods" / ("big-" + n + ".jar");
    write_file(mod, "PK");
    // The file grows from two bytes to `size`, and the added part reads as zeros; a `size` under 2
    // would cut it instead.
    std::filesystem::resize_file(mod, size);
    // For i = 3 this is big-3.jar of project BBBB0003, going from version "1" to "2" (BIG3).
    updates.push_back({{"kind", "mod"}, {"fileName", "big-" + n + ".jar"}, {"title", "Big " + n},
                       {"currentVersion", "1"}, {"versionId", "BIG" + n}, {"versionNumber", "2"},
                       {"source", "modrinth"}, {"projectId", "BBBB000" + n}, {"pageUrl", nullptr}});
  }
  return updates;
}

}  // namespace orvi_test
