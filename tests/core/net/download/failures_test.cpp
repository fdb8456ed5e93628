// What a failed file tells the user: the reason text and the diagnosis card for each kind of
// failure (no network, name resolution, TLS, 404, 403, 5xx, a stalled body, a full disk), and the
// small rules behind them (retry-after, status texts, disk error classes).
#include "core/net/download/failures.h"
#include "core/net/explain.h"

#include <thread>

#include "core/net/download/fixture.h"
#include "fakes/loopback_listener.h"

using namespace dl_test;
using namespace std::chrono_literals;
using diagnosis::QuickFixAction;
using orvi_test::file_bytes;
using orvi_test::serve_file;

namespace {

FileFailure only_failure(const Result<BatchOutcome, DownloadFailure>& r) {
  EXPECT_FALSE(r.ok());
  if (r.ok() || r.error().failures.size() != 1) return {};
  return r.error().failures[0];
}

// A disk whose writes fail with "no space left on device".
struct FullDisk : DiskIo {
  Result<size_t, std::error_code> write(int, const char*, size_t) override {
    return err(std::make_error_code(std::errc::no_space_on_device));
  }
};

}  // namespace

TEST(DownloadFailures, NetworkFailuresCarryTheirCards) {
  const uint16_t closed = orvi_test::closed_loopback_port();
  Engine e({.tls = true, .names = {kHost}}, {{"down.example.net", 443, "127.0.0.1", closed}});
  DownloadItem refused{{"https://down.example.net/a.jar"}, e.target("a.jar"), std::string(40, 'a'), 10};
  // The second refusal marks the host and gives the source up for another.
  auto f = only_failure(e.run({refused}));
  // The reason says so.
  EXPECT_EQ(f.reason, "目标服务器建连失败或域名解析异常（已切换备选源）");
  EXPECT_EQ(f.cause, RootCauseKind::DnsPoisoned);
  ASSERT_TRUE(f.diagnosis);
  EXPECT_EQ(f.diagnosis->host, std::optional<std::string>("down.example.net"));
  EXPECT_EQ(f.diagnosis->primary_fix, QuickFixAction::EnableDohAndRetry);
  EXPECT_EQ(f.attempts, 2u);
  EXPECT_EQ(e.net->telemetry().active_diagnosis(), f.diagnosis);  // the failed file's card is shown

  // A name that does not resolve gives the same card.
  DownloadItem unresolved{{"https://nowhere.invalid/a.jar"}, e.target("b.jar"), std::string(40, 'a'), 10};
  auto g = only_failure(e.run({unresolved}));
  EXPECT_EQ(g.cause, RootCauseKind::DnsPoisoned);
  EXPECT_EQ(g.reason, "目标服务器建连失败或域名解析异常（已切换备选源）");
  e.expect_idle_counters();
}

TEST(DownloadFailures, AnUntrustedCertificateIsExplainedAsATlsFailure) {
  orvi_test::TestCa other;
  Engine e({.tls = true, .names = {kHost}, .ca = &other});
  const std::string body = file_bytes(100);
  e.server.route("/t.jar", serve_file(body));
  auto f = only_failure(e.run({e.item("/t.jar", body)}));
  EXPECT_EQ(f.cause, RootCauseKind::ClockSkewCert);
  EXPECT_EQ(f.reason, "HTTPS 证书校验未通过（可能系统时间不准或节点异常）");
  ASSERT_TRUE(f.diagnosis);
  EXPECT_EQ(f.diagnosis->primary_fix, QuickFixAction::OpenDateTimeSettings);
}

TEST(DownloadFailures, StatusAnswersGiveTheirTexts) {
  struct Case {
    int status;
    bool listed_host;
    std::string reason;
    std::optional<RootCauseKind> cause;
    uint32_t attempts;
  };
  const std::vector<Case> cases = {
      {404, false, "服务器返回 404 Not Found", std::nullopt, 1},
      {403, false, "服务器返回 403 Forbidden", RootCauseKind::AuthDenied, 1},
      {403, true, "下载源拒绝了启动器的凭据（服务器返回 403 Forbidden）", RootCauseKind::AuthDenied, 1},
      {502, false, "服务器返回 502 Bad Gateway", std::nullopt, 2},
      {599, false, "服务器返回 599 <unknown status code>", std::nullopt, 2},
  };
  for (const Case& c : cases) {
    Engine e;
    e.server.route("/s.jar", orvi_test::FakeResponse::text("no", c.status));
    auto ctx = e.context();
    if (c.listed_host) ctx.host_header = ScopedHeader{"x-api-key", "k", {kHost}};
    auto f = only_failure(e.run({e.item("/s.jar", "x")}, ctx));
    EXPECT_EQ(f.reason, c.reason) << c.status;
    EXPECT_EQ(f.last_http_status, std::optional<uint16_t>(c.status));
    EXPECT_EQ(f.attempts, c.attempts) << c.status;
    EXPECT_EQ(f.cause, c.cause.value_or(RootCauseKind::Unknown)) << c.status;
    EXPECT_EQ(f.diagnosis.has_value(), c.cause.has_value()) << c.status;
    if (c.cause) { EXPECT_EQ(f.diagnosis->summary, "下载源拒绝了请求（HTTP 401/403 或禁止分发）"); }
    if (c.listed_host) { EXPECT_EQ(e.server.requests()[0].header("x-api-key"), std::optional<std::string>("k")); }
  }
}

TEST(DownloadFailures, AStalledBodyEndsAsATimeout) {
  Engine e;
  orvi_test::FakeResponse stall;
  stall.body = "never";
  stall.stall_after_headers = 20s;
  e.server.route("/st.jar", stall);
  std::optional<Result<BatchOutcome, DownloadFailure>> result;
  std::thread t([&] { result.emplace(e.run({e.item("/st.jar", "never")})); });
  for (int i = 0; i < 400 && !result; ++i) {  // move the manual clock while the attempts wait
    std::this_thread::sleep_for(25ms);
    if (e.net->telemetry().active_h2_streams.load() == 1) e.clock.advance(1000ms);
  }
  t.join();
  ASSERT_TRUE(result);
  auto f = only_failure(*result);
  EXPECT_EQ(f.reason, "接收数据长时间停滞，准备重连");
  EXPECT_EQ(f.attempts, 2u);
  EXPECT_EQ(e.recorded_waits(), std::vector<std::chrono::milliseconds>{200ms});
  e.expect_idle_counters();
}

// A body that keeps trickling in restarts the stall time-out with every byte, but ends as a stall
// once a window of stall time-outs passes below the floor rate.
TEST(DownloadFailures, ATricklingBodyEndsAsAStall) {
  Engine e;
  orvi_test::FakeResponse trickle;
  trickle.body = file_bytes(100000);
  trickle.chunk_size = 1;
  trickle.chunk_delay = 10ms;
  e.server.route("/tr.jar", trickle);
  DownloadItem item = e.item("/tr.jar", trickle.body);
  std::optional<Result<BatchOutcome, DownloadFailure>> result;
  std::thread t([&] { result.emplace(e.run({item})); });
  // One manual second for every few bytes: far below the floor, never 10 s without a byte.
  for (int i = 0; i < 2000 && !result; ++i) {
    std::this_thread::sleep_for(25ms);
    if (e.net->telemetry().active_h2_streams.load() == 1) e.clock.advance(1000ms);
  }
  t.join();
  ASSERT_TRUE(result);
  auto f = only_failure(*result);
  EXPECT_EQ(f.reason, "接收数据长时间停滞，准备重连");
  EXPECT_EQ(f.attempts, 2u);
  e.expect_idle_counters();
}

TEST(DownloadFailures, AFullDiskGivesTheDiskCard) {
  for (size_t size : {size_t(5000), size_t(1500000)}) {
    Engine e;
    auto hooks = std::make_shared<EngineHooks>(*e.hooks);
    hooks->disk = std::make_shared<FullDisk>();
    auto ctx = e.context();
    ctx.hooks = hooks;
    const std::string body = file_bytes(size);
    e.server.route("/d.jar", serve_file(body));
    auto f = only_failure(e.run({e.item("/d.jar", body)}, ctx));
    const std::string text = std::make_error_code(std::errc::no_space_on_device).message();
    EXPECT_EQ(f.reason, (size < 1048576 ? "写入文件失败：" : "写入失败：") + text) << size;
    EXPECT_EQ(f.cause, RootCauseKind::DiskLockedOrFull);
    ASSERT_TRUE(f.diagnosis);
    EXPECT_EQ(f.diagnosis->summary, "目标磁盘可用空间不足");
    EXPECT_EQ(f.diagnosis->explanation, "写入失败：" + text + "。建议清理缓存或释放磁盘空间后重试。");
    EXPECT_EQ(f.diagnosis->primary_fix, QuickFixAction::OpenStorageClean);
    EXPECT_FALSE(stdfs::exists(f.path));
    e.expect_idle_counters();
  }
}

TEST(DownloadFailures, SmallRules) {
  const std::vector<std::pair<std::optional<std::string>, uint64_t>> retry_after = {
      {"120", 60}, {"0", 1}, {" 7 ", 7}, {"+5", 5}, {"-5", 3}, {"Wed, 21 Oct 2015 07:28:00 GMT", 3},
      {std::nullopt, 3}, {"", 3}, {"+", 3}, {"99999999999999999999999", 3}, {"5\x01", 3}};
  for (const auto& [value, secs] : retry_after) EXPECT_EQ(retry_after_secs(value), secs) << value.value_or("<none>");

  EXPECT_EQ(status_text(404), "404 Not Found");
  EXPECT_EQ(status_text(429), "429 Too Many Requests");
  EXPECT_EQ(status_text(299), "299 <unknown status code>");

  EXPECT_EQ(explain_disk_error(std::error_code(112, std::generic_category())).summary, "目标磁盘可用空间不足");
  EXPECT_EQ(explain_disk_error(std::make_error_code(std::errc::permission_denied)).summary, "文件正被杀毒软件或其它程序占用");
  EXPECT_EQ(explain_disk_error(std::error_code(32, std::generic_category())).summary, "文件正被杀毒软件或其它程序占用");
  auto other = explain_disk_error(std::make_error_code(std::errc::no_such_file_or_directory));
  EXPECT_EQ(other.summary, "本地磁盘读写出错");
  EXPECT_EQ(other.explanation, std::make_error_code(std::errc::no_such_file_or_directory).message());

  TransportError t;
  t.url = "https://a.example/x";
  t.detail = "boom";
  auto o = classify_send_error({t, {}}, std::nullopt, nullptr);
  EXPECT_EQ(o.kind, AttemptOutcome::Kind::Retry);
  EXPECT_EQ(o.failure.message, "连接失败：boom (https://a.example/x)");
  EXPECT_TRUE(o.failure.skip_source);
  auto refused = classify_send_error({std::nullopt, "重定向次数过多"}, std::nullopt, nullptr);
  EXPECT_EQ(refused.kind, AttemptOutcome::Kind::NextSource);
  EXPECT_EQ(refused.failure.message, "重定向次数过多");

  auto rate = explain_rate_limited("");
  EXPECT_FALSE(rate.host);
  EXPECT_EQ(rate.summary, " 限流（HTTP 429），已自动退避");
}

// A request outside a download batch (a version document) gets the card of its failure; an error
// that is not the network's gets none.
TEST(DownloadFailures, AFailedRequestOutsideABatchIsDiagnosed) {
  TransportError t;
  t.url = "https://meta.example/v1/version.json";
  t.detail = "connect failed";
  t.connect = true;
  auto unreachable = diagnose_request_error(NetError::request(t.url, t), nullptr);
  ASSERT_TRUE(unreachable);
  EXPECT_EQ(unreachable->host, std::optional<std::string>("meta.example"));
  EXPECT_NE(unreachable->cause, RootCauseKind::Unknown);

  auto refused = diagnose_request_error(NetError::http_status(403, "https://meta.example/x.json"), nullptr);
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->cause, RootCauseKind::AuthDenied);
  EXPECT_EQ(refused->host, std::optional<std::string>("meta.example"));

  auto all = diagnose_request_error(NetError::all_sources_failed("every source failed"), nullptr);
  ASSERT_TRUE(all);
  EXPECT_FALSE(all->host);

  EXPECT_FALSE(diagnose_request_error(NetError::http_status(404, "https://meta.example/x.json"), nullptr));
  EXPECT_FALSE(diagnose_request_error(NetError::build("bad url"), nullptr));
  EXPECT_FALSE(diagnose_request_error(NetError::decode("https://meta.example/x.json", "not json"), nullptr));
}

// Following the system while it names no proxy is a direct connection: a failed fetch (or a failed
// file of a batch) then reads as "could not connect" with DNS over HTTPS, not as a proxy that does
// not answer.
TEST(DownloadFailures, AFailedRequestReadsTheProxyInForce) {
  TransportError t;
  t.url = "https://meta.example/v1/version.json";
  t.detail = "connect failed";
  t.connect = t.refused = true;
  const NetError failed = NetError::all_sources_failed(std::vector<NetError>{NetError::request(t.url, t)});
  struct Case {
    config::ProxyMode mode;
    SystemProxy system;
    RootCauseKind cause;
    QuickFixAction fix;
  };
  const Case cases[] = {
      {config::ProxyMode::System, {}, RootCauseKind::DnsPoisoned, QuickFixAction::EnableDohAndRetry},
      {config::ProxyMode::Direct, {}, RootCauseKind::DnsPoisoned, QuickFixAction::EnableDohAndRetry},
      {config::ProxyMode::System, {.https = "http://127.0.0.1:9", .enabled = true}, RootCauseKind::ProxyUnreachable,
       QuickFixAction::OpenProxySettings},
      {config::ProxyMode::System, {.auto_config_url = "http://wpad.example/wpad.dat"}, RootCauseKind::ProxyUnreachable,
       QuickFixAction::OpenProxySettings},
  };
  for (const auto& c : cases) {
    orvi_test::TempDir tmp;
    ManualClock clock;
    NetStateOptions options;
    options.clock = &clock;
    options.mountinfo = "/nonexistent";
    auto net = NetState::init(std::make_shared<ProxyWatch>(c.system, clock), {c.mode}, tmp.path() / "data",
                              tmp.path() / "game", options);
    ASSERT_TRUE(net.ok());
    auto card = diagnose_request_error(failed, net->get());
    ASSERT_TRUE(card);
    EXPECT_EQ(card->cause, c.cause) << c.system.enabled << " " << c.system.auto_config_url.has_value();
    EXPECT_EQ(card->primary_fix, c.fix);
    EXPECT_EQ(card->host, std::optional<std::string>("meta.example"));

    // A file of a batch names the proxy exactly when one was in force. (Refused but not a failed
    // connect: a failed connect first compares the watch with this machine's own proxy reading.)
    TransportError refused = t;
    refused.connect = false;
    auto batch = classify_send_error({refused, {}}, std::nullopt, net->get());
    ASSERT_TRUE(batch.failure.diagnosis);
    EXPECT_EQ(batch.failure.diagnosis->cause == RootCauseKind::ProxyUnreachable,
              c.cause == RootCauseKind::ProxyUnreachable)
        << c.system.enabled << " " << c.system.auto_config_url.has_value();
  }
}

// An address left at once for a failed connection is tried again, with its own attempts, after the
// other addresses failed: a fallback's 404 does not stand for the source that has the file.
TEST(DownloadFailures, AnAddressLeftForAFailedConnectionIsTriedAgain) {
  const std::string mirror = "mirror.example.net";
  {
    Engine e({.tls = true, .names = {kHost, mirror}});
    const std::string body = file_bytes(3000);
    auto calls = std::make_shared<std::atomic<int>>(0);
    e.server.route(kHost, "/m.jar", orvi_test::failing_first(1, [](const std::string&) {
      orvi_test::FakeResponse r;
      r.reset = true;
      return r;
    }, body, calls));
    e.server.route(mirror, "/m.jar", orvi_test::FakeResponse::text("missing", 404));
    DownloadItem item = e.item("/m.jar", body);
    item.urls.push_back("https://" + mirror + "/m.jar");
    auto r = e.run({item});
    ASSERT_TRUE(r.ok()) << (r.ok() ? "" : r.error().failures[0].reason);
    EXPECT_EQ(orvi_test::read_file(item.path), body);
    EXPECT_EQ(calls->load(), 2);
    EXPECT_EQ(r.value().downloaded, 1u);
    EXPECT_EQ(e.recorded_waits(), std::vector<std::chrono::milliseconds>{500ms});  // the pause before the second pass
    e.expect_idle_counters();
  }
  {
    // The source stays unreachable: its own failure is the one reported, not the fallback's 404.
    const uint16_t closed = orvi_test::closed_loopback_port();
    Engine e({.tls = true, .names = {kHost}}, {{"down.example.net", 443, "127.0.0.1", closed}});
    e.server.route("/n.jar", orvi_test::FakeResponse::text("missing", 404));
    DownloadItem item{{"https://down.example.net/n.jar", e.url("/n.jar")}, e.target("n.jar"), std::string(40, 'a'), 10};
    auto f = only_failure(e.run({item}));
    EXPECT_EQ(f.reason, "目标服务器建连失败或域名解析异常（已切换备选源）");
    EXPECT_EQ(f.last_http_status, std::nullopt);
    EXPECT_EQ(f.attempts, 3u);
    EXPECT_EQ(e.server.count("/n.jar"), 1u);
  }
}
