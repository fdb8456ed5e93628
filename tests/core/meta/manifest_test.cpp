/*
 * Pins how a version manifest is read, sorted into categories, listed and downloaded. Most tests
 * feed literal tables or JSON text straight into the parsing functions and compare plain values.
 * The last test goes over the network stack: a TLS server on loopback stands in for the official
 * host, and the client is built to connect there while the fetch code keeps its normal address.
 * That test also swaps the process's log sink, which has to be put back before its local variables
 * die.
 */
#include "core/meta/manifest.h"

#include <gtest/gtest.h>

#include "base/log.h"
#include "fakes/http_server.h"
#include "fakes/test_ca.h"

using namespace launcher_core::meta::manifest;
using launcher_core::meta::MetaError;
namespace json = launcher_core::json;
namespace net = launcher_core::net;
using Cat = GameVersionCategory;

namespace {

// The rows are chosen in near-identical pairs so that each one isolates a single condition.
// "1.14.4 Pre-Release 1" is AprilFools when dated 1 April and Snapshot when dated 1 July, so there
// the date decides. "1.21-pre1" stays a Snapshot on 1 April because its id has a regular form.
// "1.21-snapshot-" and "-pre1" lack a part of that form and lose the protection.
TEST(GameVersionCatalog, Categories) {
  struct { const char* id; const char* type; std::optional<const char*> time; Cat want; } cases[] = {
      {"1.20.1", "release", "2023-06-12T13:25:51+00:00", Cat::Release},
      {"1.21", "release", "2024-03-31T10:00:00+00:00", Cat::Release},
      {"23w13a", "snapshot", "2023-04-01T09:00:00+00:00", Cat::Snapshot},
      {"23w13a_or_b", "snapshot", "2023-03-29T09:00:00+00:00", Cat::AprilFools},
      {"b1.7.3", "old_beta", "2011-07-07T22:00:00+00:00", Cat::Ancient},
      {"a1.0.4", "old_alpha", std::nullopt, Cat::Ancient},
      {" 20W14Infinite ", "snapshot", "2020-04-01T10:00:00+00:00", Cat::AprilFools},
      {"20w14\xE2\x88\x9E", "snapshot", std::nullopt, Cat::AprilFools},
      {"3D Shareware v1.34", "snapshot", std::nullopt, Cat::AprilFools},
      {"my-potato-build", "snapshot", std::nullopt, Cat::AprilFools},
      {"1.14.4 Pre-Release 1", "snapshot", "2019-04-01T10:00:00+00:00", Cat::AprilFools},
      {"1.14.4 Pre-Release 1", "snapshot", "2019-07-01T10:00:00+00:00", Cat::Snapshot},
      {"1.21-pre1", "snapshot", "2024-04-01T10:00:00+00:00", Cat::Snapshot},
      {"1.20.5-rc2", "snapshot", "2024-03-31T10:00:00+00:00", Cat::Snapshot},
      {"1.21-3", "snapshot", "2024-04-01T10:00:00+00:00", Cat::Snapshot},
      {"1.21-snapshot-2", "snapshot", "2024-04-01T10:00:00+00:00", Cat::Snapshot},
      {"1.21-snapshot-", "snapshot", "2024-04-01T10:00:00+00:00", Cat::AprilFools},
      {"-pre1", "snapshot", "2024-04-01T10:00:00+00:00", Cat::AprilFools},
      {"", "release", "2024-04-01T10:00:00+00:00", Cat::AprilFools},
      {"x", "pending", std::nullopt, Cat::Snapshot},
  };
  for (const auto& c : cases) {
    // An absent time must stay nullopt; building a string_view from a missing pointer would be
    // undefined.
    auto time = c.time ? std::optional<std::string_view>(*c.time) : std::nullopt;
    EXPECT_EQ(classify_game_version(c.id, c.type, time), c.want) << c.id << " " << c.type;
  }
}

// The error is streamed only when the expectation fails, so error() is not called on a result that
// holds a manifest.
VersionManifest manifest_of(std::string_view text) {
  auto m = json::from_json<VersionManifest>(text);
  EXPECT_TRUE(m) << m.error().to_string();
  return *m;
}

// The sample deliberately mixes unknown keys, missing release times and a repeated 1.20.1, all of
// which must be accepted.
TEST(GameVersionCatalog, RowsAndReleaseList) {
  VersionManifest m = manifest_of(R"({"latest":{"release":"1.20.1","snapshot":"23w31a"},"extra":1,"versions":[
      {"id":"23w31a","type":"snapshot","url":"u","releaseTime":"2023-08-01T10:00:00+00:00","sha1":"s"},
      {"id":"1.20.2","type":"release","url":"u"},
      {"id":"1.19","type":"release","url":"u","x":true},
      {"id":"1.20.1","type":"release","url":"u","releaseTime":"2023-06-12T13:25:51+00:00"},
      {"id":"1.20.1","type":"release","url":"u2"},
      {"id":"b1.7.3","type":"old_beta","url":"u"}]})");
  // The latest release moves to the front and the rest keep document order. Only one of the two
  // 1.20.1 entries moves; the other stays last, so duplicates are not removed.
  EXPECT_EQ(release_version_ids(m), (std::vector<std::string>{"1.20.1", "1.20.2", "1.19", "1.20.1"}));
  auto rows = game_version_entries(m);
  ASSERT_EQ(rows.size(), 6u);
  EXPECT_EQ(json::to_json(rows[0]),
            R"({"id":"23w31a","category":"snapshot","releaseTime":"2023-08-01T10:00:00+00:00","isLatestRelease":false,"isLatestSnapshot":true})");
  // A missing releaseTime is written as an empty string, not left out.
  EXPECT_EQ(json::to_json(rows[1]),
            R"({"id":"1.20.2","category":"release","releaseTime":"","isLatestRelease":false,"isLatestSnapshot":false})");
  EXPECT_TRUE(rows[3].is_latest_release);
  EXPECT_EQ(json::to_json(rows[5].category), R"("ancient")");
  EXPECT_EQ(json::to_json(Cat::AprilFools), R"("aprilFools")");

  // A latest id that matches no listed version is neither inserted nor an error; the list simply
  // keeps document order.
  m.latest.release = "nowhere";
  EXPECT_EQ(release_version_ids(m), (std::vector<std::string>{"1.20.2", "1.19", "1.20.1", "1.20.1"}));

  // Refused in turn: a version without type, a latest block without snapshot, and a version that
  // gives its id twice.
  for (const char* bad : {R"({"latest":{"release":"a","snapshot":"b"},"versions":[{"id":"x","url":"u"}]})",
                          R"({"latest":{"release":"a"},"versions":[]})",
                          R"({"latest":{"release":"a","snapshot":"b"},"versions":[{"id":"x","id":"y","type":"t","url":"u"}]})"}) {
    EXPECT_FALSE(json::from_json<VersionManifest>(bad)) << bad;
  }
}

// Two or three numeric parts are needed, and a missing third part reads as 0. Leading zeros and a
// single plus sign are tolerated, while spaces, suffixes and empty parts are not. 4294967295 is
// the largest part; 4294967296 gives nullopt instead of wrapping to 0.
TEST(GameVersionCatalog, ReleaseNumbers) {
  struct { const char* text; std::optional<ReleaseNumber> want; } cases[] = {
      {"1.20.1", ReleaseNumber{1, 20, 1}},   {"1.20", ReleaseNumber{1, 20, 0}},
      {"10.0", ReleaseNumber{10, 0, 0}},      {"26.1", ReleaseNumber{26, 1, 0}},
      {"01.02.003", ReleaseNumber{1, 2, 3}},  {"+1.+2", ReleaseNumber{1, 2, 0}},
      {"4294967295.0", ReleaseNumber{4294967295u, 0, 0}},
      {"4294967296.0", std::nullopt}, {"1", std::nullopt}, {"1.2.3.4", std::nullopt},
      {"1..2", std::nullopt}, {".1.2", std::nullopt}, {"1.2.", std::nullopt}, {"b1.7.3", std::nullopt},
      {"1.20-pre1", std::nullopt}, {"1.-2", std::nullopt}, {"1.2 ", std::nullopt}, {"+.1", std::nullopt},
      {"++1.2", std::nullopt}, {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_release_version(c.text), c.want) << c.text;
  // Ordering is by number: 9 is below 20, although as text "1.9.4" would sort after "1.20".
  EXPECT_LT(*parse_release_version("1.9.4"), *parse_release_version("1.20"));
}

// Proxies are cleared so that the request reaches the loopback server directly, and the test CA is
// added so that its certificate verifies. The connect_to entry redirects port 443 of the official
// host to the server's own port.
net::ClientHandle client_for(const orvi_test::FakeHttpServer& server) {
  net::ClientConfig c = net::with_user_agent({});
  net::clear_proxies(c);
  c.extra_ca_pem = orvi_test::TestCa::shared().ca_pem();
  c.connect_to.push_back({"piston-meta.mojang.com", 443, "127.0.0.1", server.port()});
  return *net::HttpClient::build(c);
}

TEST(VersionManifestFetch, OfficialAddressAndFailureTexts) {
  orvi_test::FakeHttpServer meta{{.tls = true, .names = {"piston-meta.mojang.com"}}};
  const std::string path = "/mc/game/version_manifest_v2.json";
  meta.route("piston-meta.mojang.com", path,
             orvi_test::FakeResponse::text(R"({"latest":{"release":"1","snapshot":"2"},"versions":[]})"));
  auto client = client_for(meta);
  auto m = fetch_version_manifest(*client);
  ASSERT_TRUE(m) << m.error().to_string();
  EXPECT_TRUE(m->versions.empty());
  EXPECT_EQ(meta.count(path), 1u);

  std::vector<std::string> warnings;
  // The sink writes into a local vector by reference, so it must not outlive this test.
  auto previous = launcher_core::log::set_sink([&](auto, std::string_view, std::string_view msg, const auto& f) {
    warnings.push_back(std::string(msg) + " " + f[1].value);
  });
  // Valid JSON of the wrong shape: the request succeeds and only the parsing fails.
  meta.route("piston-meta.mojang.com", path, orvi_test::FakeResponse::text(R"({"latest":{}})"));
  auto bad = fetch_version_manifest(*client);
  meta.route("piston-meta.mojang.com", path, orvi_test::FakeResponse::status_only(503));
  auto down = fetch_version_manifest(*client);
  // Restored before the assertions below, because a failing ASSERT returns at once and would leave
  // the sink pointing at a dead vector.
  launcher_core::log::set_sink(previous);
  const std::string url(kVersionManifestUrl);
  ASSERT_FALSE(bad);
  // A body that cannot be parsed is reported under the same kind and the same outer text as a
  // failed download; only the inner message differs.
  EXPECT_EQ(bad.error().kind, MetaError::Kind::Http);
  EXPECT_EQ(bad.error().to_string(), "所有下载源都失败了（最后一个错误：返回的数据格式不对：" + url + "）");
  ASSERT_FALSE(down);
  EXPECT_EQ(down.error().to_string(), "所有下载源都失败了（最后一个错误：服务器返回 503：" + url + "）");
  EXPECT_EQ(warnings, (std::vector<std::string>{"请求或解析失败，尝试下一个下载源 返回的数据格式不对：" + url,
                                                "请求或解析失败，尝试下一个下载源 服务器返回 503：" + url}));
}

}  // namespace
