// A loopback stand-in for the CurseForge API and its two file hosts: one TLS FakeHttpServer whose
// certificate covers api.curseforge.com, edge.forgecdn.net and mediafilez.forgecdn.net. It holds
// project and file records (JSON objects) and answers the batch look-ups, the fingerprint
// look-up, the search and a project's file list from them, serves file bytes on the file hosts,
// and records every request with its headers (so tests can see which host got `x-api-key`). Any
// path can be made to answer something else instead (a status, extra members, garbage, a redirect).
//
//   FakeCurseForgeApi api;
//   api.add_mod({{"id", 10}, {"name", "Alpha"}, {"classId", 6}});
//   api.add_file({{"id", 100}, {"modId", 10}, {"fileName", "a.jar"}}, "bytes of a.jar");
//   client config: api.connect_to(), trust TestCa::shared()
#pragma once

#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "core/net/http_client.h"
#include "fakes/http_server.h"

namespace orvi_test {

class FakeCurseForgeApi {
 public:
  FakeCurseForgeApi();

  FakeHttpServer& server() { return server_; }
  // Connections for the three hosts go to this fake.
  std::vector<launcher_core::net::ConnectTo> connect_to() const;
  // A client of the launcher's kind that trusts the test authority and reaches this fake.
  launcher_core::net::ClientHandle client() const;

  void add_mod(nlohmann::json mod);
  // A file record; with `bytes`, the file is served at its `downloadUrl`, which is set to
  // https://edge.forgecdn.net/files/<id>/<fileName> unless the record has one (null included).
  void add_file(nlohmann::json file, std::optional<std::string> bytes = std::nullopt);
  // Answers the API path (under /v1) with `response` instead of the records, until cleared.
  void answer(const std::string& api_path, FakeResponse response);
  void clear_answer(const std::string& api_path);

  // Requests to one host (api.curseforge.com, edge.forgecdn.net, ...).
  std::vector<RecordedRequest> requests_to(std::string_view host) const;

 private:
  FakeResponse on_api(const RecordedRequest& request);
  // The search: the projects of the asked class (a record without `classId` is a mod) whose name
  // holds the ASCII search text, case ignored, one page at the asked index.
  FakeResponse on_search(const RecordedRequest& request);
  void route_mod_files(uint32_t mod_id);

  mutable std::mutex mutex_;  // guards: mods_, files_, answers_
  std::map<uint32_t, nlohmann::json> mods_;
  std::vector<nlohmann::json> files_;
  std::map<std::string, FakeResponse> answers_;
  FakeHttpServer server_;
};

}  // namespace orvi_test
