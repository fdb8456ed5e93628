/*
 * Serves canned Modrinth answers from in-memory lists of projects, versions, teams and one search
 * body. The constructor registers the fixed routes; add_project and add_version store a record and
 * then add routes for it, whose handlers look the record up again by id when a request arrives.
 * Successful look-ups build a JSON text under mu_ and pass it through answer(), which applies the
 * current mode. File downloads have fixed responses and bypass answer(). mu_ is not held during
 * calls into server_, whose handlers take it themselves.
 */
#include "fakes/modrinth_api.h"

#include <openssl/sha.h>

#include <algorithm>
#include <nlohmann/json.hpp>

#include "core/json/json.h"
#include "core/net/client_pool.h"
#include "core/text/url.h"
#include "fakes/test_ca.h"

namespace orvi_test {

namespace net = launcher_core::net;
namespace mr = launcher_core::modrinth;

namespace {

// The bound i + 2 < size still accepts an escape at the very end: in "%5D" i is 0 and 2 < 3,
// giving "]". A cut-off escape such as "%5" is copied as it stands, and "+" stays a plus sign.
std::string fake_mr_percent_decode(std::string_view s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '%' && i + 2 < s.size()) {
      out += static_cast<char>(std::stoi(std::string(s.substr(i + 1, 2)), nullptr, 16));
      i += 2;
    } else {
      out += s[i];
    }
  }
  return out;
}

// Returns the decoded value of the first parameter named key: for "/v2/versions?ids=%5B%22A%22%5D"
// and "ids" that is ["A"]. A missing key gives nullopt, while a key without "=" gives an empty
// string. Pairs are split before decoding, so an encoded "&" inside a value does not end it.
std::optional<std::string> fake_mr_query(const std::string& target, std::string_view key) {
  const size_t q = target.find('?');
  if (q == std::string::npos) return std::nullopt;
  std::string_view rest = std::string_view(target).substr(q + 1);
  while (!rest.empty()) {
    const size_t amp = rest.find('&');
    std::string_view pair = rest.substr(0, amp);
    const size_t eq = pair.find('=');
    if (pair.substr(0, eq) == key) return fake_mr_percent_decode(eq == std::string_view::npos ? "" : pair.substr(eq + 1));
    if (amp == std::string_view::npos) break;
    rest.remove_prefix(amp + 1);
  }
  return std::nullopt;
}

std::vector<std::string> fake_mr_array(const std::optional<std::string>& text) {
  std::vector<std::string> out;
  if (!text) return out;
  // With exceptions turned off, bad JSON yields a discarded value, which is not an array, so the
  // result is an empty list, the same as for a missing parameter.
  auto v = nlohmann::json::parse(*text, nullptr, false);
  if (v.is_array())
    for (const auto& e : v)
      if (e.is_string()) out.push_back(e.get<std::string>());
  return out;
}

bool fake_mr_any_in(const std::vector<std::string>& wanted, const std::vector<std::string>& have) {
  // An empty list means that the request did not filter on this field.
  if (wanted.empty()) return true;
  return std::any_of(wanted.begin(), wanted.end(),
                     [&](const auto& w) { return std::find(have.begin(), have.end(), w) != have.end(); });
}

}  // namespace

std::string sha1_hex_of(const std::string& bytes) {
  unsigned char digest[SHA_DIGEST_LENGTH];
  SHA1(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), digest);
  static const char* hex = "0123456789abcdef";
  std::string out;
  for (unsigned char c : digest) {
    // High half of the byte first: 0x2f gives "2" and then "f".
    out += hex[c >> 4];
    out += hex[c & 15];
  }
  return out;
}

FakeModrinthApi::FakeModrinthApi() : server_(FakeHttpServer::Options{.tls = true, .names = {kModrinthApiHost, kModrinthCdnHost}}) {
  server_.route(kModrinthApiHost, "/v2/versions", [this](const RecordedRequest& r) { return by_ids(r, false); });
  server_.route(kModrinthApiHost, "/v2/projects", [this](const RecordedRequest& r) { return by_ids(r, true); });
  server_.route(kModrinthApiHost, "/v2/version_files", [this](const RecordedRequest& r) { return version_files(r); });
  server_.route(kModrinthApiHost, "/v2/teams", [this](const RecordedRequest& r) { return teams(r); });
  server_.route(kModrinthApiHost, "/v2/version_files/update",
                [this](const RecordedRequest& r) { return version_files_update(r); });
  auto search = [this](const RecordedRequest&) {
    std::lock_guard lock(mu_);
    // Until set_search_hits has been called, a search finds nothing.
    return answer(search_.empty() ? R"({"hits":[],"offset":0,"limit":20,"total_hits":0})" : search_);
  };
  server_.route(kModrinthApiHost, "/v2/search", search);
  server_.route(kModrinthApiHost, "/v3/search", search);
}

// The handlers capture this and read the members, so the server is stopped while those members
// still exist.
FakeModrinthApi::~FakeModrinthApi() { server_.stop(); }

std::vector<net::ConnectTo> FakeModrinthApi::connect_to() const {
  // Both names lead to the same local port; the routes tell them apart by host.
  return {{kModrinthApiHost, 443, "127.0.0.1", server_.port()}, {kModrinthCdnHost, 443, "127.0.0.1", server_.port()}};
}

std::string FakeModrinthApi::connect_to_env() const {
  std::string out;
  for (const auto& c : connect_to()) {
    if (!out.empty()) out += ',';
    out += c.host + ":443:127.0.0.1:" + std::to_string(c.to_port);
  }
  return out;
}

net::ClientHandle FakeModrinthApi::client() const {
  net::ClientConfig config = net::base_client_builder();
  net::clear_proxies(config);
  config.connect_to = connect_to();
  // The server's certificate comes from the test CA, so the client needs that CA in addition to
  // its usual roots.
  config.extra_ca_pem = TestCa::shared().ca_pem();
  return net::HttpClient::build(config).value();
}

mr::ModrinthClient FakeModrinthApi::modrinth() const { return mr::ModrinthClient{client(), {}, {}}; }

std::string FakeModrinthApi::project_json(const FakeModrinthProject& p) const {
  nlohmann::json j = {{"id", p.id}, {"slug", p.slug}, {"title", p.title}, {"project_type", p.project_type},
                      {"team", p.team}, {"downloads", 12}};
  // A project without an icon sends an explicit null instead of leaving the key out.
  j["icon_url"] = p.icon_url ? nlohmann::json(*p.icon_url) : nlohmann::json(nullptr);
  return j.dump();
}

void FakeModrinthApi::add_project(FakeModrinthProject project) {
  // The project answers under its id and, if it has one, its slug. The names are copied before the
  // project is moved into the list.
  std::vector<std::string> names = {project.id};
  if (!project.slug.empty()) names.push_back(project.slug);
  const std::string id = project.id;
  {
    std::lock_guard lock(mu_);
    projects_.push_back(std::move(project));
  }
  for (const auto& name : names) {
    const std::string base = "/v2/project/" + launcher_core::text::url_encode(name);
    // The handler keeps the id, not a reference to the element, because later additions can
    // reallocate projects_.
    server_.route(kModrinthApiHost, base, [this, id](const RecordedRequest&) {
      std::lock_guard lock(mu_);
      for (const auto& p : projects_)
        if (p.id == id) return answer(project_json(p));
      return FakeResponse::status_only(404);
    });
    server_.route(kModrinthApiHost, base + "/version",
                  [this, id](const RecordedRequest& r) { return project_versions(r, id); });
  }
}

mr::Version FakeModrinthApi::version(std::string project_id, std::string version_id, std::vector<std::string> loaders,
                                     std::vector<std::string> game_versions, std::string version_type) {
  mr::Version v;
  // Must come before the moves below, which empty both ids. "AAAA0001" and "VVVV0001" give
  // "AAAA0001-VVVV0001.jar"; the empty url marks the file for add_version to fill.
  v.files.push_back(mr::VersionFile{"", project_id + "-" + version_id + ".jar", true, 0, {}});
  v.id = std::move(version_id);
  v.project_id = std::move(project_id);
  v.name = v.id;
  v.version_number = "1.0.0+" + v.id;
  v.version_type = std::move(version_type);
  v.loaders = std::move(loaders);
  v.game_versions = std::move(game_versions);
  return v;
}

void FakeModrinthApi::add_version(mr::Version version, const std::string& file_bytes) {
  for (auto& f : version.files) {
    // A file that already has a url keeps its url, size and hashes, and gets no route here.
    if (!f.url.empty()) continue;
    const std::string path = "/data/" + version.project_id + "/versions/" + version.id + "/" +
                             launcher_core::text::url_encode(f.filename);
    f.url = "https://" + std::string(kModrinthCdnHost) + path;
    f.size = file_bytes.size();
    f.hashes["sha1"] = sha1_hex_of(file_bytes);
    // A placeholder and not a digest of the bytes, so a check against sha512 cannot succeed for
    // these files.
    f.hashes["sha512"] = "00";
    server_.route(kModrinthCdnHost, path, FakeResponse::text(file_bytes));
  }
  // Copied first, because the version is moved into the list before the route needs its id.
  const std::string id = version.id;
  {
    std::lock_guard lock(mu_);
    // Inserting at the front keeps versions_ newest first, which the look-ups rely on when they
    // stop at the first match.
    versions_.insert(versions_.begin(), std::move(version));
  }
  server_.route(kModrinthApiHost, "/v2/version/" + launcher_core::text::url_encode(id), [this, id](const RecordedRequest&) {
    std::lock_guard lock(mu_);
    for (const auto& v : versions_)
      if (v.id == id) return answer(launcher_core::json::to_json(v));
    return FakeResponse::status_only(404);
  });
}

// The hit objects are joined as raw text without being parsed, so a test can also send malformed
// hits. total is independent of how many hits are given, which lets a test pretend that there are
// more pages.
void FakeModrinthApi::set_search_hits(std::vector<std::string> raw_hit_objects, uint32_t total) {
  std::string body = "{\"hits\":[";
  for (size_t i = 0; i < raw_hit_objects.size(); ++i) body += (i ? "," : "") + raw_hit_objects[i];
  body += "],\"offset\":0,\"limit\":20,\"total_hits\":" + std::to_string(total) + "}";
  std::lock_guard lock(mu_);
  search_ = std::move(body);
}

void FakeModrinthApi::set_mode(Mode mode, int status) {
  std::lock_guard lock(mu_);
  mode_ = mode;
  // Read in Mode::Status alone; the other modes ignore it.
  status_ = status;
}

// Called with mu_ held.
FakeResponse FakeModrinthApi::answer(std::string body) const {
  // The modes that leave the switch with break still send the body, changed or not, as JSON with
  // the default status. The ones that return drop the body.
  switch (mode_) {
    case Mode::Normal: break;
    case Mode::Status: return FakeResponse::text(R"({"error":"fake","description":"refused"})", status_);
    case Mode::NoContent: return FakeResponse::status_only(204);
    case Mode::TrailingGarbage: body += " x"; break;
    case Mode::DuplicateKeys:
      // Puts an extra id in front: {"id":"A"} becomes {"id":"dup","id":"A"}, and the first object
      // of an array is treated alike. An empty array "[]" matches neither prefix and is replaced
      // by a fixed object with a repeated key.
      if (body.starts_with("{")) body = R"({"id":"dup",)" + body.substr(1);
      else if (body.starts_with("[{")) body = R"([{"id":"dup",)" + body.substr(2);
      else body = R"({"a":1,"a":2})";
      break;
    case Mode::Oversized: {
      // A block of 64 * 1024 = 65536 spaces, so the reader meets neither a JSON value nor a syntax
      // error.
      FakeResponse r = FakeResponse::text(std::string(64 * 1024, ' '));
      r.endless = true;
      return r;
    }
  }
  FakeResponse r = FakeResponse::text(std::move(body));
  r.headers.push_back({"Content-Type", "application/json"});
  return r;
}

// A version must pass both filters, each by sharing at least one entry with the asked list. The
// result keeps the newest-first order of versions_, and no match gives "[]", not a 404.
FakeResponse FakeModrinthApi::project_versions(const RecordedRequest& r, const std::string& project_id) const {
  const auto loaders = fake_mr_array(fake_mr_query(r.target, "loaders"));
  const auto games = fake_mr_array(fake_mr_query(r.target, "game_versions"));
  std::lock_guard lock(mu_);
  std::string body = "[";
  bool first = true;
  for (const auto& v : versions_) {
    if (v.project_id != project_id || !fake_mr_any_in(loaders, v.loaders) || !fake_mr_any_in(games, v.game_versions))
      continue;
    body += (first ? "" : ",") + launcher_core::json::to_json(v);
    first = false;
  }
  return answer(body + "]");
}

// Answers in the order of the asked ids, not of the stored records, and leaves unknown ids out, so
// the result can be shorter than the request. Projects are found by id or slug, versions by id
// alone.
FakeResponse FakeModrinthApi::by_ids(const RecordedRequest& r, bool projects) const {
  const auto ids = fake_mr_array(fake_mr_query(r.target, "ids"));
  std::lock_guard lock(mu_);
  std::string body = "[";
  bool first = true;
  for (const auto& id : ids) {
    std::string one;
    if (projects) {
      for (const auto& p : projects_)
        if (p.id == id || p.slug == id) one = project_json(p);
    } else {
      for (const auto& v : versions_)
        if (v.id == id) one = launcher_core::json::to_json(v);
    }
    if (one.empty()) continue;
    body += (first ? "" : ",") + one;
    first = false;
  }
  return answer(body + "]");
}

FakeResponse FakeModrinthApi::version_files(const RecordedRequest& r) const {
  auto req = nlohmann::json::parse(r.body, nullptr, false);
  // The order of the tests matters: value() throws on anything but an object. A missing "hashes"
  // key becomes null through operator[] and fails the array test. This 400 does not go through
  // answer(), so the mode leaves it unchanged.
  if (r.method != "POST" || !req.is_object() || req.value("algorithm", "") != "sha1" || !req["hashes"].is_array())
    return FakeResponse::text(R"({"error":"invalid_input"})", 400);
  std::lock_guard lock(mu_);
  std::string body = "{";
  bool first = true;
  for (const auto& h : req["hashes"]) {
    if (!h.is_string()) continue;
    const std::string hash = h.get<std::string>();
    for (const auto& v : versions_) {
      bool holds = std::any_of(v.files.begin(), v.files.end(), [&](const mr::VersionFile& f) {
        auto it = f.hashes.find("sha1");
        return it != f.hashes.end() && it->second == hash;
      });
      if (!holds) continue;
      body += (first ? "\"" : ",\"") + hash + "\":" + launcher_core::json::to_json(v);
      first = false;
      // One version per hash: the newest that holds it. Hashes that no version holds are absent
      // from the answer.
      break;
    }
  }
  return answer(body + "}");
}

FakeResponse FakeModrinthApi::version_files_update(const RecordedRequest& r) const {
  auto req = nlohmann::json::parse(r.body, nullptr, false);
  if (r.method != "POST" || !req.is_object() || req.value("algorithm", "") != "sha1" || !req["hashes"].is_array() ||
      !req["loaders"].is_array() || !req["game_versions"].is_array())
    return FakeResponse::text(R"({"error":"invalid_input"})", 400);
  const auto loaders = req["loaders"].get<std::vector<std::string>>();
  const auto games = req["game_versions"].get<std::vector<std::string>>();
  std::lock_guard lock(mu_);
  // Outside Normal the look-up is skipped, since answer() is to spoil the body anyway.
  if (mode_ != Mode::Normal) return answer("{}");
  nlohmann::json out = nlohmann::json::object();
  for (const auto& h : req["hashes"]) {
    if (!h.is_string()) continue;
    const std::string hash = h.get<std::string>();
    std::string project;
    // First step: find the project that owns the file. The second step below searches all versions
    // of that project, not just the one holding the hash.
    for (const auto& v : versions_)
      for (const auto& f : v.files)
        if (auto it = f.hashes.find("sha1"); it != f.hashes.end() && it->second == hash) project = v.project_id;
    if (project.empty()) continue;
    for (const auto& v : versions_) {
      if (v.project_id != project) continue;
      const bool loader_ok = loaders.empty() || std::any_of(v.loaders.begin(), v.loaders.end(), [&](const auto& l) {
                               return std::find(loaders.begin(), loaders.end(), l) != loaders.end();
                             });
      // Unlike loaders, an empty list of game versions matches nothing.
      const bool game_ok = std::any_of(v.game_versions.begin(), v.game_versions.end(), [&](const auto& g) {
        return std::find(games.begin(), games.end(), g) != games.end();
      });
      if (!loader_ok || !game_ok) continue;
      out[hash] = nlohmann::json::parse(launcher_core::json::to_json(v));
      // The first match is the newest. If the newest version is for 1.21, an older one for 1.20.1
      // and the request asks for 1.20.1, the newest is skipped and the older one returned, even if
      // it is the very version that holds the hash.
      break;
    }
  }
  return answer(out.dump());
}

void FakeModrinthApi::set_team_members(const std::string& team, std::string members_json_array) {
  std::lock_guard lock(mu_);
  // Replaces any earlier members of the team. The text goes into the answer unparsed, so it has to
  // be a whole JSON array.
  teams_[team] = std::move(members_json_array);
}

FakeResponse FakeModrinthApi::teams(const RecordedRequest& r) const {
  const auto at = r.target.find("ids=");
  if (at == std::string::npos) return FakeResponse::text(R"({"error":"invalid_input"})", 400);
  // The 4 is the length of "ids=". Everything after it is taken as the value, so ids has to be the
  // last parameter.
  std::string encoded = r.target.substr(at + 4), decoded;
  for (size_t i = 0; i < encoded.size(); ++i) {
    if (encoded[i] == '%' && i + 2 < encoded.size()) {
      decoded += char(std::stoi(encoded.substr(i + 1, 2), nullptr, 16));
      i += 2;
    } else {
      decoded += encoded[i];
    }
  }
  auto ids = nlohmann::json::parse(decoded, nullptr, false);
  if (!ids.is_array()) return FakeResponse::text(R"({"error":"invalid_input"})", 400);
  std::lock_guard lock(mu_);
  std::string body = "[";
  for (size_t i = 0; i < ids.size(); ++i) {
    auto it = ids[i].is_string() ? teams_.find(ids[i].get<std::string>()) : teams_.end();
    // Each asked id keeps its place: for ["t1","t2"] with members set for t1 alone, the answer is
    // t1's array followed by []. Leaving t2 out would shift the teams after it.
    body += (i ? "," : "") + (it == teams_.end() ? std::string("[]") : it->second);
  }
  return answer(body + "]");
}

std::vector<std::string> FakeModrinthApi::api_targets() const {
  std::vector<std::string> out;
  for (const auto& r : server_.requests())
    if (r.host == kModrinthApiHost) out.push_back(r.target);
  return out;
}

size_t FakeModrinthApi::cdn_requests() const {
  size_t n = 0;
  // Counts every request to the CDN host, whether or not a file was found there.
  for (const auto& r : server_.requests()) n += r.host == kModrinthCdnHost ? 1 : 0;
  return n;
}

}  // namespace orvi_test
