/*
 * Fetches the lists of loader builds that exist for a game version and turns them into rows sorted
 * newest first. loader_versions splits by kind: Forge reads a maven-metadata.xml, NeoForge filters
 * the rows of neoforge_versions, and the remaining kinds read JSON from a meta service. Maven
 * texts pass through fetch_metadata and maven_metadata_values, and rows are put in order by
 * catalog_order, which rests on compare_versions. maven_metadata_versions goes the other way, from
 * a picked build back to the name the maven lists it under. No state is kept between calls.
 */
#include "core/loaders/catalog.h"

#include <libxml/parser.h>
#include <libxml/tree.h>

#include <algorithm>
#include <charconv>
#include <limits>

#include "base/log.h"
#include "core/loaders/rules.h"
#include "core/net/edge/mirror.h"
#include "core/net/fetch.h"
#include "core/text/unicode.h"

namespace launcher_core::loaders {

namespace {

constexpr std::string_view kTarget = "launcher_core::install::loaders";

struct MetaVersion {
  std::string version;
  // Absent is kept apart from false: without a flag, loader_versions derives one from the version
  // text.
  std::optional<bool> stable;
};
ORVI_JSON_RECORD(MetaVersion, "MetaVersion", ORVI_FIELD(version, "version"), ORVI_FIELD(stable, "stable"))

struct MetaEntry {
  MetaVersion loader;
};
ORVI_JSON_RECORD(MetaEntry, "MetaEntry", ORVI_FIELD(loader, "loader"))

uint64_t piece_number(std::string_view piece) {
  if (piece.starts_with('+')) piece.remove_prefix(1);
  if (piece.empty()) return 0;
  for (char c : piece)
    if (c < '0' || c > '9') return 0;
  uint64_t v = 0;
  auto [p, ec] = std::from_chars(piece.data(), piece.data() + piece.size(), v);
  return ec == std::errc() ? v : 0;
}

std::vector<uint64_t> numbers_of(std::string_view base) {
  std::vector<uint64_t> out;
  size_t start = 0;
  while (true) {
    size_t at = base.find('.', start);
    out.push_back(piece_number(base.substr(start, at == std::string_view::npos ? std::string_view::npos : at - start)));
    if (at == std::string_view::npos) return out;
    start = at + 1;
  }
}

bool stable_text(std::string_view v) { return v.find('-') == std::string_view::npos; }

// Walks siblings in the loop and children by recursion, so "version" elements at any depth are
// found in document order. xmlNodeGetContent returns a copy the caller owns, hence the xmlFree.
void collect_versions(xmlNode* node, std::vector<std::string>& out) {
  for (xmlNode* n = node; n; n = n->next) {
    if (n->type == XML_ELEMENT_NODE && xmlStrcmp(n->name, BAD_CAST "version") == 0) {
      xmlChar* content = xmlNodeGetContent(n);
      std::string text = content ? reinterpret_cast<const char*>(content) : "";
      xmlFree(content);
      out.emplace_back(text::trim(text));
    }
    collect_versions(n->children, out);
  }
}

Result<std::vector<std::string>, install::InstallError> fetch_metadata(const net::HttpClient& client,
                                                                        const std::vector<std::string>& candidates) {
  std::vector<std::string> values;
  // The callback hands back an error text when the body is refused and nullopt when `values` has
  // been filled. A body that yields no versions still counts as read.
  auto read = net::http_get_read_with_fallback(client, candidates, nullptr, [&](std::string_view body) -> std::optional<std::string> {
    auto parsed = maven_metadata_values(body);
    if (!parsed) return std::move(parsed).error();
    values = std::move(parsed).value();
    return std::nullopt;
  });
  if (!read) return err(install::InstallError::from_http(std::move(read).error()));
  return values;
}

}  // namespace

std::string meta_loader_base(const LoaderEndpoints& e, instance::LoaderKind kind) {
  using K = instance::LoaderKind;
  switch (kind) {
    case K::Fabric: return e.fabric_meta + "/v2/versions/loader";
    case K::Quilt: return e.quilt_meta + "/v3/versions/loader";
    case K::LegacyFabric: return e.legacy_fabric_meta + "/v2/versions/loader";
    case K::Babric: return e.babric_meta + "/v2/versions/loader";
    default: return {};
  }
}

// Pieces compare as numbers, so "21.1.265" is above "21.1.9". When the shared pieces are equal the
// longer list wins ("1.2.0" above "1.2"), and only then does the suffix count: "21.0.1" is above
// "21.0.1-beta", and two suffixes compare as plain text.
int compare_versions(std::string_view a, std::string_view b) {
  size_t da = a.find('-'), db = b.find('-');
  std::string_view base_a = a.substr(0, da), base_b = b.substr(0, db);
  std::string_view suf_a = da == std::string_view::npos ? std::string_view{} : a.substr(da + 1);
  std::string_view suf_b = db == std::string_view::npos ? std::string_view{} : b.substr(db + 1);
  auto na = numbers_of(base_a), nb = numbers_of(base_b);
  for (size_t i = 0; i < std::min(na.size(), nb.size()); ++i)
    if (na[i] != nb[i]) return na[i] < nb[i] ? -1 : 1;
  if (na.size() != nb.size()) return na.size() < nb.size() ? -1 : 1;
  if (suf_a.empty() != suf_b.empty()) return suf_a.empty() ? 1 : -1;
  int c = suf_a.compare(suf_b);
  return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

// The sort is stable and std::unique keeps the first of equal neighbours, so when two rows carry
// the same version the one added earlier stays. Other fields play no part in either step.
template <class Row>
void catalog_order(std::vector<Row>& rows) {
  std::stable_sort(rows.begin(), rows.end(),
                   [](const Row& x, const Row& y) { return compare_versions(x.version, y.version) > 0; });
  rows.erase(std::unique(rows.begin(), rows.end(), [](const Row& x, const Row& y) { return x.version == y.version; }),
             rows.end());
}
// The template's body is in this source file, so each row type used elsewhere needs its
// instantiation here or the link fails.
template void catalog_order(std::vector<LoaderVersion>&);
template void catalog_order(std::vector<NeoForgeVersion>&);

// For game "1.7.10", both "10.13.4.1614-1.7.10" and "10.13.4.1614-mc1710" become "10.13.4.1614".
// The dashed form is tried first, and text with neither ending comes back unchanged.
std::string strip_game_suffix(std::string_view version, std::string_view game_version) {
  std::string dashed = "-" + std::string(game_version);
  if (version.ends_with(dashed)) return std::string(version.substr(0, version.size() - dashed.size()));
  std::string mc = "-mc";
  for (char c : game_version)
    if (c != '.') mc += c;
  if (version.ends_with(mc)) return std::string(version.substr(0, version.size() - mc.size()));
  return std::string(version);
}

Result<std::vector<std::string>, std::string> maven_metadata_values(std::string_view xml) {
  std::vector<std::string> out;
  // xmlReadMemory takes its length as an int, so a longer text must be refused before the cast
  // below.
  if (xml.size() > static_cast<size_t>(std::numeric_limits<int>::max())) return err(std::string("maven-metadata.xml 过大"));
  // Entities are neither substituted nor loaded while parsing (no NOENT, no DTDLOAD, no network).
  xmlDoc* doc = xmlReadMemory(xml.data(), static_cast<int>(xml.size()), "maven-metadata.xml", nullptr,
                              XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING | XML_PARSE_RECOVER);
  if (!doc) return out;
  const auto declares = [](xmlDtd* dtd) { return dtd && (dtd->entities || dtd->pentities); };
  // This check has to come before collect_versions, which reads node contents and would expand
  // entity references there.
  if (declares(doc->intSubset) || declares(doc->extSubset)) {
    xmlFreeDoc(doc);
    return err(std::string("maven-metadata.xml 声明了实体，已拒绝读取"));
  }
  collect_versions(xmlDocGetRootElement(doc), out);
  xmlFreeDoc(doc);
  return out;
}

Result<std::vector<LoaderVersion>, install::InstallError> loader_versions(const net::HttpClient& client,
                                                                         const LoaderEndpoints& endpoints,
                                                                         std::string_view game_version,
                                                                         instance::LoaderKind kind,
                                                                         net::doh::DohResolver* resolver,
                                                                         const Spawner& spawn) {
  using K = instance::LoaderKind;
  std::vector<LoaderVersion> rows;
  if (!is_version_token(game_version) || !loader_supports_game_version(kind, game_version)) return rows;
  const std::string game(game_version);
  if (kind == K::NeoForge) {
    ORVI_TRY(all, neoforge_versions(client, endpoints, resolver, spawn));
    for (auto& r : all)
      if (r.game_version == game) rows.push_back({r.version, r.stable});
    return rows;
  }
  if (kind == K::Forge) {
    ORVI_TRY(values, fetch_metadata(client, {endpoints.forge_maven_artifact + "/maven-metadata.xml"}));
    // The dash belongs to the prefix: asking for "1.7.1" must not match "1.7.10-10.13.4.1614".
    const std::string prefix = game + "-";
    for (auto& v : values) {
      if (!v.starts_with(prefix)) continue;
      std::string rest = strip_game_suffix(std::string_view(v).substr(prefix.size()), game);
      if (rest.empty() || !is_version_token(rest)) continue;
      // The flag is taken after the game suffix is gone; otherwise the dash in
      // "10.13.4.1614-1.7.10" would mark the build unstable.
      rows.push_back({rest, stable_text(rest)});
    }
    catalog_order(rows);
    return rows;
  }
  const std::string url = meta_loader_base(endpoints, kind) + "/" + game;
  auto sent = client.get(url);
  if (!sent) return err(install::InstallError::from_http(net::NetError::request(url, std::move(sent).error())));
  const auto& response = sent.value();
  // These two answers are read as "no builds for this game version" and give an empty list, while
  // other statuses outside 2xx are errors.
  if (response.status == 400 || response.status == 404) return rows;
  if (response.status < 200 || response.status > 299)
    return err(install::InstallError::from_http(net::NetError::http_status(response.status, url)));
  auto entries = json::from_json<std::vector<MetaEntry>>(response.body);
  if (!entries) return err(install::InstallError::from_http(net::NetError::decode(url, entries.error().to_string())));
  for (auto& e : entries.value()) {
    if (!is_version_token(e.loader.version)) continue;
    rows.push_back({e.loader.version, e.loader.stable.value_or(stable_text(e.loader.version))});
  }
  catalog_order(rows);
  return rows;
}

Result<std::vector<NeoForgeVersion>, install::InstallError> neoforge_versions(const net::HttpClient& client,
                                                                              const LoaderEndpoints& endpoints,
                                                                              net::doh::DohResolver* resolver,
                                                                              const Spawner& spawn) {
  auto current_url = endpoints.neoforge_releases + "/net/neoforged/neoforge/maven-metadata.xml";
  auto old_url = endpoints.neoforge_releases + "/net/neoforged/forge/maven-metadata.xml";
  auto current_candidates = net::edge::rewrite_forge_mirror_url(current_url, resolver);
  auto old_candidates = net::edge::rewrite_forge_mirror_url(old_url, resolver);
  using Fetched = Result<std::vector<std::string>, install::InstallError>;
  std::vector<std::function<Fetched()>> fetches;
  fetches.emplace_back([&] { return fetch_metadata(client, current_candidates); });
  fetches.emplace_back([&] { return fetch_metadata(client, old_candidates); });
  // The results are read by position, in the order the fetches were added. The lambdas hold
  // references to this function's locals, so they must not outlive it.
  auto both = run_all(spawn, std::move(fetches));
  auto& current = both[0];
  auto& old = both[1];
  // Only the current list is essential. When the old one fails, the rows gathered so far are
  // returned with a warning.
  if (!current) return err(std::move(current).error());
  std::vector<NeoForgeVersion> rows;
  for (auto& v : current.value()) {
    auto g = neoforge_game_version(v);
    if (!g) continue;
    rows.push_back({v, *g, stable_text(v)});
  }
  catalog_order(rows);
  if (!old) {
    log::warn(kTarget, "读取 1.20.1 旧 NeoForge 版本列表失败，保留其余版本", {{"error", old.error().to_string()}});
    return rows;
  }
  std::vector<NeoForgeVersion> legacy;
  for (auto& v : old.value()) {
    auto b = legacy_neoforge_version(v);
    if (!b) continue;
    legacy.push_back({*b, "1.20.1", stable_text(*b)});
  }
  catalog_order(legacy);
  rows.insert(rows.end(), legacy.begin(), legacy.end());
  // The merged list is ordered by version alone, whatever the game version. The current rows stand
  // first before the sort, so they win over an old row with the same version.
  catalog_order(rows);
  return rows;
}

std::string maven_metadata_versions(const net::HttpClient& client, const LoaderEndpoints& endpoints,
                                    std::string_view game_version, std::string_view forge_version) {
  const std::string g(game_version);
  std::string v1(forge_version);
  // The build may arrive with or without its game prefix: "1.7.10-10.13.4.1614" and "10.13.4.1614"
  // lead to the same look-up.
  if (v1.starts_with(g + "-")) v1 = v1.substr(g.size() + 1);
  const std::string v2 = strip_game_suffix(v1, g);
  const std::string fallback = g + "-" + v1;
  {
    // Only 1.5.x to 1.12.x builds carry suffixes worth looking up.
    size_t dot = g.find('.');
    if (dot == std::string::npos || g.substr(0, dot) != "1") return fallback;
    std::string minor = g.substr(dot + 1, g.find('.', dot + 1) == std::string::npos ? std::string::npos
                                                                                  : g.find('.', dot + 1) - dot - 1);
    // At most three digits are let through, so std::stoi can neither throw nor overflow. For
    // "1.7.10" the minor is "7", for "1.12" it is "12".
    if (minor.empty() || minor.find_first_not_of("0123456789") != std::string::npos || minor.size() > 3) return fallback;
    int m = std::stoi(minor);
    if (m < 5 || m > 12) return fallback;
  }
  auto values = fetch_metadata(client, {endpoints.forge_maven_artifact + "/maven-metadata.xml"});
  if (!values) return fallback;
  std::string mc;
  for (char c : g)
    if (c != '.') mc += c;
  const std::string e1 = g + "-" + v1, e2 = g + "-" + v2, c = g + "-" + v2 + "-" + g, d = g + "-" + v2 + "-mc" + mc,
                    f = g + "-" + v2 + "-";
  std::optional<std::string> cm, dm, fm;
  for (auto& v : values.value()) {
    // An exact name ends the search at once, even if a weaker match was seen earlier. The others
    // are remembered at their first hit and ranked after the loop: game suffix, "-mc" suffix, then
    // any suffix. For 1.7.10 and 10.13.4.1614, the listed "1.7.10-10.13.4.1614-1.7.10" is found
    // through `c`. The dash ending `f` keeps build 161 from matching 1614.
    if (v == e1 || v == e2) return v;
    if (!cm && v == c) cm = v;
    if (!dm && v == d) dm = v;
    if (!fm && v.starts_with(f)) fm = v;
  }
  if (cm) return *cm;
  if (dm) return *dm;
  if (fm) return *fm;
  return fallback;
}

}  // namespace launcher_core::loaders
