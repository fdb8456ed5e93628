// Log sharing against a loopback fake of the paste service: the form sent, the redaction, the
// size cut, and the service's answers.
#include <gtest/gtest.h>

#include "core/net/mclogs.h"
#include "fakes/http_server.h"

namespace {

using namespace launcher_core::net;
using mclogs::MclogsError;
using orvi_test::FakeHttpServer;
using orvi_test::FakeResponse;

std::string url_decode(std::string_view s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '%' && i + 2 < s.size() + 0) {
      out.push_back(static_cast<char>(std::stoi(std::string(s.substr(i + 1, 2)), nullptr, 16)));
      i += 2;
    } else {
      out.push_back(s[i]);
    }
  }
  return out;
}

struct Fixture {
  FakeHttpServer server;
  ClientHandle client = HttpClient::build(with_user_agent({})).value();
  mclogs::UploadOptions options;
  Fixture() { options.base = server.url(); }
};

TEST(LogSharing, SendsTheRedactedTextAsAForm) {
  Fixture f;
  f.server.route("/1/log", FakeResponse::text(R"(  {"success":true,"url":"https://mclo.gs/abc","id":"abc"})", 201));
  f.options.home = "/home/alice";
  const std::string text =
      "  \n[main/Info] Setting user: Steve --accessToken eyJhbGciOiJIUzI1NiJ9.eyJzdWIiOiIxMjM0NTY3ODkwIn0.c2lnbmF0dXJl\n"
      "refresh_token=M.C507_BAY.0.U.-secret a+b\nC:\\Users\\Alice\\AppData c:\\users\\alice\\x C:/Users/Alice/y "
      "C:\\Users\\Jo Smith\\z /home/alice/.minecraft /home/bob/x\n";
  auto up = mclogs::upload_log(f.client, text, f.options);
  ASSERT_TRUE(up) << up.error().to_string();
  EXPECT_EQ(up.value(), (mclogs::MclogsUpload{"https://mclo.gs/abc", "https://mclo.gs/abc"}));
  const auto req = f.server.requests().at(0);
  EXPECT_EQ(req.method, "POST");
  EXPECT_EQ(req.header("content-type"), "application/x-www-form-urlencoded");
  ASSERT_TRUE(req.body.starts_with("content=")) << req.body;
  EXPECT_EQ(req.body.find('+'), std::string::npos);
  EXPECT_NE(req.body.find("%20"), std::string::npos);
  // The white space around the text goes too: nothing is trimmed.
  EXPECT_EQ(url_decode(req.body.substr(8)),
            "  \n[main/Info] Setting user: Steve --accessToken <redacted>\nrefresh_token=<redacted> a+b\n"
            "C:\\Users\\<user>\\AppData c:\\users\\<user>\\x C:/Users/Alice/y C:\\Users\\<user> Smith\\z "
            "<home>/.minecraft /home/<user>/x\n");
}

TEST(LogSharing, CutsToTheUploadLimitAtACharacter) {
  Fixture f;
  f.server.route("/1/log", FakeResponse::text(R"({"success":true,"url":"u","raw":"r"})"));
  const std::string exact(mclogs::kUploadLimit, 'x');
  EXPECT_EQ(mclogs::prepare_upload_text(exact, std::nullopt), exact);
  EXPECT_EQ(mclogs::prepare_upload_text("y" + exact, std::nullopt), std::string(mclogs::kCutMarker) + exact);
  // White space counts like any other byte: nothing is trimmed before the cut.
  EXPECT_EQ(mclogs::prepare_upload_text(exact + "\n", std::nullopt), std::string(mclogs::kCutMarker) + exact.substr(1) + "\n");
  // The byte at the cut is inside "é": the kept text starts at the next character.
  const std::string split = "a\xC3\xA9" + std::string(mclogs::kUploadLimit - 1, 'z');
  EXPECT_EQ(mclogs::prepare_upload_text(split, std::nullopt),
            std::string(mclogs::kCutMarker) + std::string(mclogs::kUploadLimit - 1, 'z'));
  auto up = mclogs::upload_log(f.client, std::string(3 << 20, 'q'), f.options);
  ASSERT_TRUE(up);
  EXPECT_EQ(up.value(), (mclogs::MclogsUpload{"u", "r"}));
  EXPECT_EQ(url_decode(f.server.requests().at(0).body.substr(8)).size(), mclogs::kCutMarker.size() + mclogs::kUploadLimit);
}

TEST(LogSharing, ServiceAnswersAndEmptyTexts) {
  struct Case {
    int status;
    std::string body;
    std::string reason;  // empty: accepted
  };
  const Case cases[] = {
      {200, R"({"success":false,"error":"Required POST argument 'content' is empty."})",
       "Required POST argument 'content' is empty."},
      {500, "<html>oops</html>", "解析返回数据失败："},
      {413, R"({"success":false})", "HTTP 413"},
      {200, R"({"success":false})", "HTTP 200"},
      {500, R"({"success":true,"url":"u"})", "HTTP 500"},
      {503, R"({"success":false,"error":null})", "HTTP 503"},
      {200, R"({"success":true})", "未返回日志链接"},
      {200, R"({"url":"u"})", "解析返回数据失败："},
      {299, R"({"success":true,"url":"u","raw":null})", ""},
  };
  for (const auto& c : cases) {
    Fixture f;
    f.server.route("/1/log", FakeResponse::text(c.body, c.status));
    auto up = mclogs::upload_log(f.client, "log", f.options);
    if (c.reason.empty()) {
      ASSERT_TRUE(up) << c.body;
      EXPECT_EQ(up->raw, "u");
      continue;
    }
    ASSERT_FALSE(up) << c.body;
    EXPECT_EQ(up.error().kind, MclogsError::Kind::Service);
    if (c.reason.starts_with("HTTP ")) { EXPECT_EQ(up.error().reason, c.reason); }
    EXPECT_TRUE(up.error().reason.starts_with(c.reason)) << up.error().reason;
    EXPECT_TRUE(up.error().to_string().starts_with("mclo.gs 服务返回异常："));
  }
  Fixture f;
  auto up = mclogs::upload_log(f.client, "", f.options);
  ASSERT_FALSE(up);
  EXPECT_EQ(up.error().to_string(), "日志内容为空，无法上传");
  EXPECT_TRUE(f.server.requests().empty());
  f.server.stop();
  auto down = mclogs::upload_log(f.client, "log", f.options);
  ASSERT_FALSE(down);
  EXPECT_EQ(down.error().kind, MclogsError::Kind::Http);
  EXPECT_TRUE(down.error().to_string().starts_with("网络请求失败："));
}

}  // namespace
