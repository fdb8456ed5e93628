/*
 * Builds a TLS server for the API host and the two file hosts, and answers its requests from
 * records the test adds. Records live in maps and lists under one mutex, and the request handlers
 * take the same mutex, so a test may change them between requests. A handler looks for an override
 * of the path first, and computes a reply from the records when there is none. File bytes take
 * another way: they become fixed routes on the server and pass through no handler.
 */
#include "fakes/curseforge_api.h"

#include <cctype>

#include "core/net/known_hosts.h"
#include "core/net/redirect.h"
#include "fakes/test_ca.h"

namespace orvi_test {
namespace {

namespace cf_fake_hosts = launcher_core::net::hosts;

// Wraps the records in the `data` envelope. The page index is fixed at 0, since the replies built
// here aren't paged; the search builds its own envelope.
FakeResponse cf_fake_json(const nlohmann::json& data) {
  FakeResponse r = FakeResponse::text(nlohmann::json{{"data", data}, {"pagination", {{"index", 0}}}}.dump());
  r.headers.push_back({"Content-Type", "application/json"});
  return r;
}

// The value of one parameter of a request target's query ("" when absent), as sent.
std::string cf_fake_param(const std::string& target, const std::string& name) {
  const auto q = target.find('?');
  if (q == std::string::npos) return "";
  // The added "&" lets the first parameter match like the later ones, and keeps a name from
  // matching the tail of a longer one. For "?classId=6&index=0" and "index", the match is at 10
  // and the value starts at 10 + 5 + 2 = 17. Without a later "&" the count is huge and substr
  // stops at the end.
  const std::string query = "&" + target.substr(q + 1);
  const auto at = query.find("&" + name + "=");
  if (at == std::string::npos) return "";
  const auto from = at + name.size() + 2;
  return query.substr(from, query.find('&', from) - from);
}

std::string cf_fake_lower(std::string text) {
  // The cast to unsigned char is needed because tolower is undefined for negative values other
  // than EOF, which bytes above 127 can be in a signed char.
  for (auto& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

std::vector<uint32_t> cf_fake_ids(const std::string& body, const char* member) {
  std::vector<uint32_t> ids;
  // Parsing without exceptions turns a malformed body into a discarded value, which is no object,
  // so it gives an empty list like a missing member does. An element that isn't a number still
  // throws in get.
  auto doc = nlohmann::json::parse(body, nullptr, false);
  if (!doc.is_object() || !doc.contains(member)) return ids;
  for (const auto& v : doc[member]) ids.push_back(v.get<uint32_t>());
  return ids;
}

}  // namespace

FakeCurseForgeApi::FakeCurseForgeApi()
    : server_(FakeHttpServer::Options{
          .tls = true,
          .names = {std::string(cf_fake_hosts::kCurseForgeApi), std::string(cf_fake_hosts::kCurseForgeEdgeFiles),
                    std::string(cf_fake_hosts::kCurseForgeMainFiles)}}) {
  // The handlers capture `this`. `server_` is the last member, so the mutex and records exist
  // before it and are destroyed after it; keep that order. The file list of a project has its id
  // in the path and gets its route later, from add_file or answer.
  const std::string api(cf_fake_hosts::kCurseForgeApi);
  for (const char* path : {"/v1/mods", "/v1/mods/files", "/v1/fingerprints/432"})
    server_.route(api, path, [this](const RecordedRequest& r) { return on_api(r); });
  server_.route(api, "/v1/mods/search", [this](const RecordedRequest& r) { return on_search(r); });
}

std::vector<launcher_core::net::ConnectTo> FakeCurseForgeApi::connect_to() const {
  std::vector<launcher_core::net::ConnectTo> out;
  for (auto h : {cf_fake_hosts::kCurseForgeApi, cf_fake_hosts::kCurseForgeEdgeFiles, cf_fake_hosts::kCurseForgeMainFiles})
    out.push_back({std::string(h), 443, "127.0.0.1", server_.port()});
  return out;
}

launcher_core::net::ClientHandle FakeCurseForgeApi::client() const {
  namespace net = launcher_core::net;
  // The proxies are cleared so that the connection goes to the mapped loopback port and not
  // through a proxy. The handle is null when the client can't be built.
  net::ClientConfig c = net::with_user_agent({});
  c.connect_timeout = std::chrono::milliseconds(10000);
  c.extra_ca_pem = TestCa::shared().ca_pem();
  net::clear_proxies(c);
  c.connect_to = connect_to();
  c.redirect_policy = net::make_redirect_policy();
  auto built = net::HttpClient::build(std::move(c));
  return built ? *built : nullptr;
}

void FakeCurseForgeApi::add_mod(nlohmann::json mod) {
  // The id is read before the record is moved away. A record without an id throws here, and a
  // second one with the same id replaces the first.
  const auto id = mod.at("id").get<uint32_t>();
  std::lock_guard lock(mutex_);
  mods_[id] = std::move(mod);
}

void FakeCurseForgeApi::add_file(nlohmann::json file, std::optional<std::string> bytes) {
  // Both ids are needed and are read before the move below. Unlike projects, files are appended:
  // adding the same id twice lists it twice.
  const auto id = file.at("id").get<uint32_t>();
  const auto mod_id = file.at("modId").get<uint32_t>();
  if (bytes) {
    if (!file.contains("downloadUrl"))
      file["downloadUrl"] = "https://" + std::string(cf_fake_hosts::kCurseForgeEdgeFiles) + "/files/" + std::to_string(id) +
                            "/" + file.value("fileName", std::string("file"));
    // A record whose `downloadUrl` is null keeps it, and its bytes are then served nowhere.
    if (file["downloadUrl"].is_string()) {
      auto parts = launcher_core::net::parse_url(file["downloadUrl"].get<std::string>());
      const std::string url = file["downloadUrl"].get<std::string>();
      const auto host_end = url.find('/', 8);
      if (parts && host_end != std::string::npos) server_.route(parts->host, url.substr(host_end), FakeResponse::text(*bytes));
    }
  }
  {
    std::lock_guard lock(mutex_);
    files_.push_back(std::move(file));
  }
  // Comes after the record is stored, so the list already holds the file when its path first
  // answers.
  route_mod_files(mod_id);
}

void FakeCurseForgeApi::route_mod_files(uint32_t mod_id) {
  server_.route(std::string(cf_fake_hosts::kCurseForgeApi), "/v1/mods/" + std::to_string(mod_id) + "/files",
                [this](const RecordedRequest& r) { return on_api(r); });
}

void FakeCurseForgeApi::answer(const std::string& api_path, FakeResponse response) {
  std::lock_guard lock(mutex_);
  answers_["/v1" + api_path] = std::move(response);
  // A project's file list may have no route yet if no file was added, so one is made here. For
  // "/mods/10/files", substr(6) gives "10/files" and stoul stops at the slash with 10.
  // "/mods/files" passes both the prefix and suffix tests, but stoul would throw on "files"; the
  // constructor has routed it already.
  if (api_path.starts_with("/mods/") && api_path.ends_with("/files") && api_path != "/mods/files") {
    const auto id = static_cast<uint32_t>(std::stoul(api_path.substr(6)));
    server_.route(std::string(cf_fake_hosts::kCurseForgeApi), "/v1/mods/" + std::to_string(id) + "/files",
                  [this](const RecordedRequest& r) { return on_api(r); });
  }
}

void FakeCurseForgeApi::clear_answer(const std::string& api_path) {
  std::lock_guard lock(mutex_);
  // Removes just the override: the route stays, and the path answers from the records again.
  answers_.erase("/v1" + api_path);
}

std::vector<RecordedRequest> FakeCurseForgeApi::requests_to(std::string_view host) const {
  std::vector<RecordedRequest> out;
  for (auto& r : server_.requests())
    if (r.host == host) out.push_back(std::move(r));
  return out;
}

FakeResponse FakeCurseForgeApi::on_search(const RecordedRequest& request) {
  std::lock_guard lock(mutex_);
  if (auto it = answers_.find(request.path); it != answers_.end()) return it->second;
  const std::string class_id = cf_fake_param(request.target, "classId");
  const std::string filter = cf_fake_lower(cf_fake_param(request.target, "searchFilter"));
  const std::string index_text = cf_fake_param(request.target, "index");
  const std::string size_text = cf_fake_param(request.target, "pageSize");
  const size_t index = index_text.empty() ? 0 : std::stoul(index_text);
  const size_t size = size_text.empty() ? 50 : std::stoul(size_text);
  // The pointers lead into `mods_` and hold because the lock is kept until the reply is built. The
  // map is ordered by id, so successive pages follow one stable order.
  std::vector<const nlohmann::json*> found;
  for (const auto& [id, mod] : mods_) {
    if (!class_id.empty() && std::to_string(mod.value("classId", 6u)) != class_id) continue;
    if (!filter.empty() && cf_fake_lower(mod.value("name", std::string())).find(filter) == std::string::npos) continue;
    found.push_back(&mod);
  }
  nlohmann::json data = nlohmann::json::array();
  // With three matches, index 2 and page size 2, the page has one record, `resultCount` is 1 and
  // `totalCount` is 3. An index past the end gives an empty page.
  for (size_t i = index; i < found.size() && data.size() < size; ++i) data.push_back(*found[i]);
  FakeResponse r = FakeResponse::text(
      nlohmann::json{{"data", data},
                     {"pagination", {{"index", index}, {"pageSize", size}, {"resultCount", data.size()}, {"totalCount", found.size()}}}}
          .dump());
  r.headers.push_back({"Content-Type", "application/json"});
  return r;
}

// Picks the reply by path, and whatever matches no batch path is taken as a project's file list:
// for "/v1/mods/10/files", substr(9) leaves "10/files" and stoul reads 10.
FakeResponse FakeCurseForgeApi::on_api(const RecordedRequest& request) {
  std::lock_guard lock(mutex_);
  if (auto it = answers_.find(request.path); it != answers_.end()) return it->second;
  if (request.path == "/v1/mods") {
    // The reply follows the order of the asked ids. Unknown ids are left out, and an id asked
    // twice comes back twice.
    nlohmann::json out = nlohmann::json::array();
    for (auto id : cf_fake_ids(request.body, "modIds"))
      if (auto it = mods_.find(id); it != mods_.end()) out.push_back(it->second);
    return cf_fake_json(out);
  }
  if (request.path == "/v1/mods/files") {
    nlohmann::json out = nlohmann::json::array();
    for (auto id : cf_fake_ids(request.body, "fileIds"))
      for (const auto& f : files_)
        if (f["id"].get<uint32_t>() == id) out.push_back(f);
    return cf_fake_json(out);
  }
  if (request.path == "/v1/fingerprints/432") {
    // Two files with the same fingerprint give two matches. A record without `fileFingerprint`
    // counts as 0, so asking for 0 finds it.
    nlohmann::json matches = nlohmann::json::array();
    for (auto fp : cf_fake_ids(request.body, "fingerprints"))
      for (const auto& f : files_)
        if (f.value("fileFingerprint", 0u) == fp) matches.push_back({{"id", f["modId"]}, {"file", f}, {"latestFiles", nlohmann::json::array()}});
    return cf_fake_json({{"isCacheBuilt", true}, {"exactMatches", matches}, {"exactFingerprints", nlohmann::json::array()}});
  }
  // /v1/mods/<id>/files
  const auto mod_id = static_cast<uint32_t>(std::stoul(request.path.substr(9)));
  // Files come in the order they were added, and those after the first 50 of the project are left
  // out.
  nlohmann::json out = nlohmann::json::array();
  for (const auto& f : files_)
    if (f["modId"].get<uint32_t>() == mod_id && out.size() < 50) out.push_back(f);
  return cf_fake_json(out);
}

}  // namespace orvi_test
