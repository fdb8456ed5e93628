// A loopback fake of the Modrinth API and its file host, under their real names
// (api.modrinth.com, cdn.modrinth.com) on one TLS server with a certificate of the test CA;
// `connect_to()` maps both hosts to it. It answers the look-ups the launcher makes: a project and
// its versions (filtered by the `loaders` and `game_versions` arrays), a version, versions and
// projects by ids, versions by file SHA-1, the search, and the files themselves.
//
//   FakeModrinthApi api;
//   api.add_project({.id = "AAAA0001", .slug = "sodium", .title = "Sodium"});
//   api.add_version(api.version("AAAA0001", "VVVV0001", {"fabric"}, {"1.20.1"}), "jar bytes");
//   auto client = api.modrinth();  // ModrinthClient with the seams
//
// `set_mode` makes every API answer misbehave the same way (a status, 204 with no body, trailing
// text, a repeated key, an endless body) until set back to Normal; the files are not affected.
#pragma once

#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/modrinth/client.h"
#include "core/modrinth/hits.h"
#include "core/modrinth/records.h"
#include "core/net/http_client.h"
#include "fakes/http_server.h"

namespace orvi_test {

inline constexpr const char* kModrinthApiHost = "api.modrinth.com";
inline constexpr const char* kModrinthCdnHost = "cdn.modrinth.com";

struct FakeModrinthProject {
  std::string id;
  std::string slug;
  std::string title;
  std::string project_type = "mod";
  std::optional<std::string> icon_url{};
  std::string team = "team0001";
};

// The SHA-1 of bytes in lower-case hex.
std::string sha1_hex_of(const std::string& bytes);

class FakeModrinthApi {
 public:
  enum class Mode { Normal, Status, NoContent, TrailingGarbage, DuplicateKeys, Oversized };

  FakeModrinthApi();
  ~FakeModrinthApi();

  FakeHttpServer& server() { return server_; }
  std::vector<launcher_core::net::ConnectTo> connect_to() const;
  std::string connect_to_env() const;  // ORVI_TEST_CONNECT_TO form
  launcher_core::net::ClientHandle client() const;
  launcher_core::modrinth::ModrinthClient modrinth() const;

  void add_project(FakeModrinthProject project);
  // A version with one primary file "{project}-{version}.jar" (url and hashes filled by add_version).
  static launcher_core::modrinth::Version version(std::string project_id, std::string version_id,
                                                  std::vector<std::string> loaders,
                                                  std::vector<std::string> game_versions,
                                                  std::string version_type = "release");
  // Adds a version (newest first in its project's list: later additions come first). Each file
  // whose url is empty is served from the CDN with `file_bytes`, its size and sha1 set from them.
  void add_version(launcher_core::modrinth::Version version, const std::string& file_bytes = "file");
  // The search answer for any query.
  void set_search_hits(std::vector<std::string> raw_hit_objects, uint32_t total);
  void set_mode(Mode mode, int status = 0);
  // The members of a team (JSON objects as the API sends them); a team without members answers [].
  void set_team_members(const std::string& team, std::string members_json_array);

  // API requests so far (the CDN's not counted), and their targets (path and query).
  std::vector<std::string> api_targets() const;
  size_t cdn_requests() const;

 private:
  FakeResponse answer(std::string body) const;
  FakeResponse project_versions(const RecordedRequest& r, const std::string& project_id) const;
  FakeResponse by_ids(const RecordedRequest& r, bool projects) const;
  FakeResponse version_files(const RecordedRequest& r) const;
  // version_files/update: for each hash, the newest version of the project holding it that
  // matches the asked loaders (any of them; none asked: any) and game version.
  FakeResponse version_files_update(const RecordedRequest& r) const;
  FakeResponse teams(const RecordedRequest& r) const;
  std::string project_json(const FakeModrinthProject& p) const;

  mutable std::mutex mu_;  // guards: projects_, versions_, search_, teams_, mode_, status_
  std::vector<FakeModrinthProject> projects_;
  std::vector<launcher_core::modrinth::Version> versions_;  // newest first
  std::string search_;
  std::map<std::string, std::string> teams_;
  Mode mode_ = Mode::Normal;
  int status_ = 0;
  FakeHttpServer server_;
};

}  // namespace orvi_test
