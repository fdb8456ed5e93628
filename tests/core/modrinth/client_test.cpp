// The Modrinth client against the loopback fake: each misbehaviour of the API gives its own text,
// one exchange per call, and the look-ups by id and by hash send what Modrinth expects.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "core/modrinth/lookups.h"
#include "fakes/loopback_listener.h"
#include "fakes/modrinth_api.h"

namespace mr = launcher_core::modrinth;
using Kind = launcher_core::content::ContentError::Kind;
using Mode = orvi_test::FakeModrinthApi::Mode;

namespace {

// Every test gets its own fake holding one project and one version whose file content is "alpha";
// the hash look-ups rely on that text. The client is made after both are registered, and api is
// declared before it, so the fake outlives the client.
struct ModrinthClientTest : ::testing::Test {
  void SetUp() override {
    api.add_project({.id = "AAAA0001", .slug = "alpha", .title = "Alpha"});
    api.add_version(orvi_test::FakeModrinthApi::version("AAAA0001", "VVVV0001", {"fabric"}, {"1.20.1"}), "alpha");
    client = api.modrinth();
  }
  orvi_test::FakeModrinthApi api;
  mr::ModrinthClient client;
};

TEST_F(ModrinthClientTest, EachMisbehaviourGivesItsTextAfterOneExchange) {
  const std::string sha1 = orvi_test::sha1_hex_of("alpha");
  struct Case {
    Mode mode;
    // Used with Mode::Status only; the other modes leave it 0.
    int status;
    Kind get_kind;
    std::string get_text;   // prefix of ContentError::text
    std::string post_text;  // prefix of the hash look-up's text
  };
  const std::string fmt = "Modrinth 返回的数据格式不对：";
  const std::string all = "所有下载源都失败了（最后一个错误：https://api.modrinth.com/v2/version/VVVV0001：";
  // 400, 404 and 410 count as answers of the API and give Kind::Api. 401, 403, 429 and 503 count
  // as failed transport: Kind::Http, with the requested address inside the text, which is why that
  // prefix names VVVV0001.
  const Case cases[] = {
      {Mode::Status, 404, Kind::Api, "Modrinth 返回 HTTP 404", "识别已装文件失败：Modrinth 返回 HTTP 404"},
      {Mode::Status, 400, Kind::Api, "Modrinth 返回 HTTP 400", "识别已装文件失败：Modrinth 返回 HTTP 400"},
      {Mode::Status, 410, Kind::Api, "Modrinth 返回 HTTP 410", "识别已装文件失败：Modrinth 返回 HTTP 410"},
      {Mode::Status, 401, Kind::Http, all + "HTTP 401）", "识别已装文件失败：HTTP 401"},
      {Mode::Status, 403, Kind::Http, all + "HTTP 403）", "识别已装文件失败：HTTP 403"},
      {Mode::Status, 429, Kind::Http, all + "HTTP 429）", "识别已装文件失败：HTTP 429"},
      {Mode::Status, 503, Kind::Http, all + "HTTP 503）", "识别已装文件失败：HTTP 503"},
      {Mode::NoContent, 0, Kind::Api, fmt, "识别已装文件结果格式不对："},
      {Mode::TrailingGarbage, 0, Kind::Api, fmt, "识别已装文件结果格式不对："},
      {Mode::DuplicateKeys, 0, Kind::Api, fmt + "duplicate field", "识别已装文件结果格式不对："},
      {Mode::Oversized, 0, Kind::Api, "Modrinth 返回的数据太大（超过 16 MiB）", "识别已装文件失败：回答超过 16 MiB"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.get_text);
    api.set_mode(c.mode, c.status);
    // Drops the previous case's requests, so the count below covers this GET alone; it is read
    // before the hash look-up sends its own request.
    api.server().clear_requests();
    auto got = mr::get_version(client, "VVVV0001");
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().kind, c.get_kind);
    EXPECT_TRUE(got.error().text.starts_with(c.get_text)) << got.error().text;
    EXPECT_EQ(api.api_targets().size(), 1u);  // never retried
    auto posted = mr::version_files(client, {sha1});
    ASSERT_FALSE(posted);
    // The hash look-up reports Kind::Api even where the GET gives Kind::Http, for example on 401.
    EXPECT_EQ(posted.error().kind, Kind::Api);
    EXPECT_TRUE(posted.error().text.starts_with(c.post_text)) << posted.error().text;
  }
  // The same client works again at once, so no failure above has left a lasting mark on it.
  api.set_mode(Mode::Normal);
  EXPECT_EQ(mr::get_version(client, "VVVV0001")->project_id, "AAAA0001");
}

TEST_F(ModrinthClientTest, UnreachableApiAndEmptyAddressList) {
  // A copy, so that pointing it at a closed port leaves the fixture's client usable for the last
  // check.
  mr::ModrinthClient closed = client;
  closed.endpoints.api = "https://127.0.0.1:" + std::to_string(orvi_test::closed_loopback_port()) + "/v2";
  auto got = mr::get_version(closed, "x");
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().kind, Kind::Http);
  EXPECT_NE(got.error().text.find("：连不上："), std::string::npos) << got.error().text;
  // The detail stays in text, while to_string gives only a short message for this kind.
  EXPECT_EQ(got.error().to_string(), "网络请求失败");
  auto posted = mr::version_files(closed, {"00"});
  ASSERT_FALSE(posted);
  EXPECT_TRUE(posted.error().text.starts_with("识别已装文件失败：连不上：")) << posted.error().text;

  // An empty address list is an error here, unlike the empty id lists in the next test, which
  // succeed with an empty result.
  auto none = mr::get_text(client, {});
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().to_string(), "Modrinth 返回的数据有问题：没有要问的地址");
}

TEST_F(ModrinthClientTest, LookupsSendEncodedIdsInBatchesAndKeepTheAnswerOrder) {
  // With nothing to ask, each look-up succeeds without sending a request.
  EXPECT_TRUE(mr::versions_by_ids(client, {})->empty());
  EXPECT_TRUE(mr::get_projects(client, {})->empty());
  EXPECT_TRUE(mr::version_files(client, {})->empty());
  EXPECT_TRUE(api.api_targets().empty());

  // 150 ids: two requests, the known ones back in order, unknown ones missing.
  std::vector<std::string> ids;
  for (int i = 0; i < 150; ++i) ids.push_back("u" + std::to_string(i));
  ids[120] = "VVVV0001";
  api.add_version(orvi_test::FakeModrinthApi::version("AAAA0001", "VVVV0002", {"fabric"}, {"1.20.1"}), "two");
  // Index 3 holds VVVV0002 and index 120 holds VVVV0001, the reverse of the order in which they
  // were registered. The result therefore shows that the order of the ids is kept, also across the
  // two requests.
  ids[3] = "VVVV0002";
  auto versions = mr::versions_by_ids(client, ids);
  ASSERT_TRUE(versions) << versions.error().text;
  ASSERT_EQ(versions->size(), 2u);
  EXPECT_EQ((*versions)[0].id, "VVVV0002");
  EXPECT_EQ((*versions)[1].id, "VVVV0001");
  EXPECT_EQ(api.api_targets().size(), 2u);

  api.server().clear_requests();
  auto projects = mr::get_projects(client, {"a", "b"});
  ASSERT_TRUE(projects);
  // The ids travel as one JSON array, percent-encoded: ["a","b"] becomes %5B%22a%22%2C%22b%22%5D.
  EXPECT_EQ(api.api_targets().at(0), "/v2/projects?ids=%5B%22a%22%2C%22b%22%5D");
  (void)mr::get_version(client, "a b/c");
  // The slash must become %2F, or the id would split into two path segments. The version does not
  // exist, so only the address sent matters.
  EXPECT_EQ(api.api_targets().at(1), "/v2/version/a%20b%2Fc");

  // The hash look-up: keys in order (algorithm first), JSON headers, a repeated hash sent twice.
  api.server().clear_requests();
  const std::string sha1 = orvi_test::sha1_hex_of("alpha");
  auto found = mr::version_files(client, {sha1, sha1});
  ASSERT_TRUE(found);
  // The result is keyed by hash, so the repeated one collapses into a single entry.
  EXPECT_EQ(found->size(), 1u);
  const auto req = api.server().requests().at(0);
  EXPECT_EQ(req.body, R"({"algorithm":"sha1","hashes":[")" + sha1 + R"(",")" + sha1 + R"("]})");
  EXPECT_EQ(req.header("Accept"), "application/json");
  EXPECT_EQ(req.header("Content-Type"), "application/json");
}

TEST_F(ModrinthClientTest, SameFilesKeepsOnlyHttpsCopiesOnTheFileHost) {
  const std::string d = "ABCDEF0123456789ABCDEF0123456789ABCDEF01";
  struct Case {
    std::string name, url, sha1;
    bool kept;
  };
  // Here the host is compared without regard to case and port 443 is accepted, while the pack
  // download check refuses capitals. User information in front of the right host is still refused.
  const Case cases[] = {
      {"upper-case digest on the CDN", "https://cdn.modrinth.com/data/x/a.jar", d, true},
      {"host spelt in capitals with a port", "https://CDN.Modrinth.com:443/data/x/b.jar", d, true},
      {"foreign host", "https://evil.example/data/x/c.jar", d, false},
      {"plain http", "http://cdn.modrinth.com/data/x/d.jar", d, false},
      {"user information", "https://someone@cdn.modrinth.com/e.jar", d, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    orvi_test::FakeModrinthApi fake;
    auto v = orvi_test::FakeModrinthApi::version("PPPP0001", "WWWW0001", {"fabric"}, {"1.20.1"});
    // The primary file does not match; the second one does.
    v.files[0].url = "https://cdn.modrinth.com/data/x/primary.jar";
    // The primary file sits on an accepted host, so only its different digest rules it out;
    // picking the primary without comparing would return the wrong file.
    v.files[0].hashes["sha1"] = std::string(40, '0');
    v.files.push_back({c.url, "copy.jar", false, 5, {{"sha1", c.sha1}}});
    fake.add_version(v);
    auto same = mr::same_files(fake.modrinth(), {c.sha1});
    ASSERT_TRUE(same) << same.error().text;
    // Results are keyed by the lower-case digest even though the question used capitals.
    const std::string lower = "abcdef0123456789abcdef0123456789abcdef01";
    if (c.kept) {
      ASSERT_EQ(same->count(lower), 1u);
      EXPECT_EQ(same->at(lower).filename, "copy.jar");
    } else {
      EXPECT_TRUE(same->empty());
    }
  }
}

TEST_F(ModrinthClientTest, IdentifyAsksVersionsThenTheirProjects) {
  api.add_project({.id = "BBBB0001", .slug = "beta", .title = "Beta", .icon_url = "http://insecure/icon.png"});
  api.add_version(orvi_test::FakeModrinthApi::version("BBBB0001", "VVVVB001", {"fabric"}, {"1.20.1"}), "beta");
  // Its project GONE0001 is never registered, so the version is found but the project request
  // brings nothing back for it.
  api.add_version(orvi_test::FakeModrinthApi::version("GONE0001", "VVVVG001", {"fabric"}, {"1.20.1"}), "gone");
  const auto a = orvi_test::sha1_hex_of("alpha"), b = orvi_test::sha1_hex_of("beta"), g = orvi_test::sha1_hex_of("gone");
  // The fourth hash belongs to no file and is simply missing from the result, which has three
  // entries.
  auto found = mr::identify_hashes_on_modrinth(client, {a, b, g, std::string(40, 'f')});
  ASSERT_TRUE(found) << found.error().text;
  ASSERT_EQ(found->size(), 3u);
  EXPECT_EQ(found->at(a), (mr::IdentifiedVersion{"AAAA0001", "VVVV0001", "1.0.0+VVVV0001", "Alpha", std::nullopt}));
  EXPECT_EQ(found->at(b).icon_url, std::nullopt);  // not https
  // The project id takes the place of the unknown title, so the file still counts as identified.
  EXPECT_EQ(found->at(g).title, "GONE0001");       // project not returned
  // One request for all hashes and one for all their projects, not one per file.
  EXPECT_EQ(api.api_targets().size(), 2u);
}

}  // namespace
