// The CurseForge client against the loopback fake: the key (environment, setting, blank,
// trimmed), `x-api-key` only to the API host, every failure mapped to its error and text, body
// caps, and the key kept out of redacted text.
#include <gtest/gtest.h>

#include <cstdlib>

#include "base/log.h"
#include "core/curseforge/client.h"
#include "core/curseforge/lookups.h"
#include "core/redact.h"
#include "fakes/curseforge_api.h"

using namespace launcher_core;
using namespace launcher_core::curseforge;
using content::ContentError;
using orvi_test::FakeCurseForgeApi;
using orvi_test::FakeResponse;

namespace {

// The lambda captures its own copy of `http`, so the client keeps a usable handle after this
// function returns. Passing std::nullopt for `key` builds a client without one.
CurseForgeClient client_of(const FakeCurseForgeApi& api, std::optional<std::string> key = "k-test-0123456789") {
  auto http = api.client();
  return CurseForgeClient{std::move(key), [http] { return http; }};
}

// Collects log lines for as long as the object lives: the constructor swaps in its own sink and
// the destructor puts the previous one back. The sink holds `this`, so the object has to stay at
// one address; the mutex member already rules out copying it.
struct CfLogLines {
  log::Sink previous;
  std::mutex mutex;  // guards: lines
  std::vector<std::string> lines;
  CfLogLines() {
    previous = log::set_sink([this](log::Level, std::string_view, std::string_view message,
                                    const std::vector<log::Field>& fields) {
      // Fields are appended as " name=value", so a line equals the bare message only when no
      // fields were logged. KeyResolution depends on that when it compares a line with
      // kNoKeyNotice.
      std::string line(message);
      for (const auto& f : fields) line += " " + f.name + "=" + f.value;
      std::lock_guard lock(mutex);
      lines.push_back(std::move(line));
    });
  }
  ~CfLogLines() { log::set_sink(previous); }
};

}  // namespace

TEST(CurseForgeClient, KeyResolution) {
  // An environment value that is set but blank switches the key off: "" and " \t " give no key
  // even though "conf-key" is configured. The setting is used only when the variable is unset or
  // does not decode. Trimming also covers the ideographic space U+3000.
  struct Case {
    const char* env;
    std::optional<std::string> configured;
    std::optional<std::string> expected;
  } cases[] = {
      {nullptr, std::nullopt, std::nullopt},
      {nullptr, "  conf-key \u3000", "conf-key"},
      {"  env-key  ", "conf-key", "env-key"},
      {"", "conf-key", std::nullopt},
      {" \t ", "conf-key", std::nullopt},
      {"\xff\xfe", "conf-key", "conf-key"},  // not valid UTF-8: the setting is used
  };
  for (const auto& c : cases)
    EXPECT_EQ(resolve_api_key(c.env, c.configured), c.expected) << (c.env ? c.env : "(unset)");

  ::setenv("QORN_CURSEFORGE_KEY", "   ", 1);
  // The sink has to be in place before the call, because the notice is logged while the key is
  // being resolved.
  CfLogLines logs;
  auto off = curseforge_api_key({}, std::string("conf-key"));
  ::unsetenv("QORN_CURSEFORGE_KEY");
  // The variable is already unset here, so an ASSERT that leaves the test early cannot carry it
  // over into later tests of the same process.
  EXPECT_FALSE(off.key);
  ASSERT_EQ(logs.lines.size(), 1u);
  EXPECT_EQ(logs.lines[0], kNoKeyNotice);
}

TEST(CurseForgeClient, KeyGoesOnlyToTheApiHostAndNeverIntoRedactedText) {
  FakeCurseForgeApi api;
  api.add_mod({{"id", 10}, {"name", "Alpha"}});
  api.add_file({{"id", 100}, {"modId", 10}, {"fileName", "a.jar"}}, "jar bytes");
  ::setenv("QORN_CURSEFORGE_KEY", " cf-key-7f3a9c ", 1);
  auto http = api.client();
  auto client = curseforge_api_key([http] { return http; }, std::nullopt);
  ::unsetenv("QORN_CURSEFORGE_KEY");
  ASSERT_EQ(client.key, "cf-key-7f3a9c");
  // The test never hands the key to the redactor itself; resolving it through curseforge_api_key
  // has to be enough. The trimmed key is what gets replaced, not the padded environment value.
  EXPECT_EQ(redact::redact("sent cf-key-7f3a9c to the API"), "sent <redacted> to the API");

  auto mods = curseforge_get_mods(client, {10});
  ASSERT_TRUE(mods.ok()) << mods.error().to_string();
  EXPECT_EQ(mods->at(10).name, "Alpha");

  // A file download with the client's scoped header, and an API answer redirecting to a file host.
  api.answer("/mods/files", FakeResponse::redirect(302, "https://edge.forgecdn.net/files/100/a.jar"));
  net::HttpRequest download;
  download.url = "https://edge.forgecdn.net/files/100/a.jar";
  // The key header travels as a scoped header on a request to the file host. The send must succeed
  // while the header is left out, which the checks on `cdn_requests` confirm.
  download.scoped = curseforge_key_header(client);
  ASSERT_TRUE(http->send(download).ok());
  auto redirected = curseforge_get_files(client, {100});
  EXPECT_FALSE(redirected.ok());  // the file's bytes are no JSON answer

  // Two requests reach each host. The API sees the project look-up and the file look-up; the file
  // host sees the direct download and the target of the 302. The exact counts matter, since the
  // loops below would pass on empty lists.
  auto api_requests = api.requests_to("api.curseforge.com");
  ASSERT_EQ(api_requests.size(), 2u);
  for (const auto& r : api_requests) EXPECT_EQ(r.header("x-api-key"), "cf-key-7f3a9c") << r.target;
  auto cdn_requests = api.requests_to("edge.forgecdn.net");
  ASSERT_EQ(cdn_requests.size(), 2u);
  for (const auto& r : cdn_requests) EXPECT_FALSE(r.has_header("x-api-key")) << r.target;
}

TEST(CurseForgeClient, FailuresAndTheirTexts) {
  FakeCurseForgeApi api;
  auto client = client_of(api);
  // A valid object followed by more text: the body has to be parsed to its end, not just up to the
  // first complete value.
  FakeResponse garbage = FakeResponse::text(R"({"data":[]} trailing)");
  FakeResponse no_data = FakeResponse::text(R"({"pagination":{}})");
  // A repeated `data` member is refused rather than letting one of the two win.
  FakeResponse two_data = FakeResponse::text(R"({"data":[],"data":[]})");
  // 401 and 403 mean the key was denied, 404 and 410 are reported as CurseForge errors with their
  // status, and 429 and 503 count as network failures. An empty `message` marks a body that does
  // not read, where only the start of the text is compared.
  struct Case {
    const char* name;
    FakeResponse response;
    ContentError::Kind kind;
    std::string message;
  } cases[] = {
      {"403", FakeResponse::status_only(403), ContentError::Kind::CurseForgeDenied,
       "CurseForge 拒绝了启动器的请求（查询文件信息）：API Key 可能无效、被撤销，或者没有这项权限"},
      {"401", FakeResponse::status_only(401), ContentError::Kind::CurseForgeDenied,
       "CurseForge 拒绝了启动器的请求（查询文件信息）：API Key 可能无效、被撤销，或者没有这项权限"},
      {"404", FakeResponse::status_only(404), ContentError::Kind::CurseForge,
       "CurseForge 返回的数据有问题：查询文件信息失败：CurseForge 返回 HTTP 404"},
      {"410", FakeResponse::status_only(410), ContentError::Kind::CurseForge,
       "CurseForge 返回的数据有问题：查询文件信息失败：CurseForge 返回 HTTP 410"},
      {"429", FakeResponse::status_only(429), ContentError::Kind::Http, "网络请求失败"},
      {"503", FakeResponse::status_only(503), ContentError::Kind::Http, "网络请求失败"},
      {"garbage", garbage, ContentError::Kind::CurseForge, ""},
      {"no data", no_data, ContentError::Kind::CurseForge, ""},
      {"two data", two_data, ContentError::Kind::CurseForge, ""},
      {"foreign redirect", FakeResponse::redirect(302, "https://evil.example/x"), ContentError::Kind::Http, "网络请求失败"},
  };
  for (auto& c : cases) {
    api.answer("/mods/files", c.response);
    auto got = curseforge_get_files(client, {1});
    ASSERT_FALSE(got.ok()) << c.name;
    EXPECT_EQ(got.error().kind, c.kind) << c.name;
    if (!c.message.empty()) EXPECT_EQ(got.error().to_string(), c.message) << c.name;
    else EXPECT_TRUE(got.error().to_string().starts_with("CurseForge 返回的数据有问题：查询文件信息的结果格式不对："))
        << c.name << ": " << got.error().to_string();
  }
  // Statuses that are network failures name the address and the status in the detail.
  api.answer("/mods/files", FakeResponse::status_only(503));
  // `text` holds the detail, while to_string() for the same error gives only the short "网络请求失败"
  // expected in the table.
  EXPECT_EQ(curseforge_get_files(client, {1}).error().text,
            "所有下载源都失败了（最后一个错误：https://api.curseforge.com/v1/mods/files：HTTP 503）");
  // A body past the cap is a failed read.
  api.answer("/mods/files", FakeResponse::text(std::string(kBatchBodyCap + 10, ' ')));
  // The body is ten bytes over the cap and is no JSON either. The error must speak of reading, so
  // the cap takes effect before the format is judged.
  auto large = curseforge_get_files(client, {1});
  ASSERT_FALSE(large.ok());
  EXPECT_NE(large.error().text.find("读取响应失败"), std::string::npos) << large.error().text;
  // Extra members and the array form are read.
  api.answer("/mods/files", FakeResponse::text(R"({"pagination":{"a":1},"data":[{"id":1,"modId":2,"fileName":"f"}]})"));
  EXPECT_EQ(curseforge_get_files(client, {1})->size(), 1u);
  // In the array form the first element of the outer array stands for `data`, so the inner array
  // is the file list and yields one file.
  api.answer("/mods/files", FakeResponse::text(R"([[{"id":1,"modId":2,"fileName":"f"}]])"));
  EXPECT_EQ(curseforge_get_files(client, {1})->size(), 1u);
  api.answer("/mods/files", FakeResponse::text("[]"));
  // An empty outer array has no element to serve as `data`, so it is an error and not an empty
  // list.
  EXPECT_FALSE(curseforge_get_files(client, {1}).ok());
}

TEST(CurseForgeClient, WithoutAKeyNothingIsSent) {
  FakeCurseForgeApi api;
  auto client = client_of(api, std::nullopt);
  auto got = curseforge_get_mods(client, {1});
  ASSERT_FALSE(got.ok());
  EXPECT_EQ(got.error().kind, ContentError::Kind::NoCurseForgeKey);
  // This succeeds on the client without a key, so the empty list is handled before the key is
  // looked at.
  EXPECT_TRUE(curseforge_get_mods(client, {}).ok());  // an empty list asks nothing
  // Looks at the requests for every host, not only the API's, and covers both calls above.
  EXPECT_TRUE(api.server().requests().empty());
}
