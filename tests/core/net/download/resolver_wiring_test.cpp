// The download engine and the program's resolver: a failed connection is reported and steers the
// next download away from the host, a file missing on the NeoForge maven comes from its mirror,
// and a slow file from an official CDN host starts an edge probe sweep.
#include <gtest/gtest.h>

#include "core/net/doh/connect_failure.h"
#include "core/net/edge/edge.h"
#include "fakes/loopback_listener.h"
#include "fixture.h"
#include "support/temp_dir.h"

namespace dl_test {
namespace {

using namespace std::chrono_literals;

TEST(DownloadResolverWiring, ARefusedConnectionIsReportedAndItsHostAvoidedNextTime) {
  const uint16_t closed = orvi_test::closed_loopback_port();
  Engine e({.tls = true, .names = {kHost}}, {{"dead.example.net", 443, "127.0.0.1", closed}});
  const std::string body = orvi_test::file_bytes(1000);

  // Two refused connections: a quick route retry, then the host is marked and the source given up.
  DownloadItem only_dead{{"https://dead.example.net/a.jar"}, e.target("a.jar"), orvi_test::sha1_hex(body), body.size()};
  auto failed = e.run({only_dead});
  ASSERT_FALSE(failed.ok());
  ASSERT_EQ(failed.error().failures.size(), 1u);
  EXPECT_EQ(failed.error().failures[0].reason, "目标服务器建连失败或域名解析异常（已切换备选源）");
  EXPECT_EQ(e.recorded_waits(), std::vector<std::chrono::milliseconds>{80ms});
  EXPECT_EQ(e.net->doh()->failure_counts.value.count("dead.example.net"), 1u);
  EXPECT_TRUE(doh::is_host_troubled(*e.net->doh(), "dead.example.net"));

  // The next file listed on the avoided host first is fetched from the other one at once.
  e.server.route("/b.jar", orvi_test::serve_file(body));
  DownloadItem both{{"https://dead.example.net/b.jar", e.url("/b.jar")}, e.target("b.jar"), orvi_test::sha1_hex(body),
                    body.size()};
  const uint32_t fallbacks = e.net->telemetry().fallbacks.load();
  auto done = e.run({both});
  ASSERT_TRUE(done.ok()) << done.error().failures[0].reason;
  EXPECT_EQ(e.net->telemetry().fallbacks.load(), fallbacks);
  EXPECT_EQ(orvi_test::read_file(both.path), body);

  // An answer clears the host's record.
  e.net->download_resolver()->note_host_answered("dead.example.net");
  EXPECT_FALSE(doh::is_host_troubled(*e.net->doh(), "dead.example.net"));
}

TEST(DownloadResolverWiring, AFileMissingOnTheNeoForgeMavenComesFromItsMirror) {
  Engine e({.tls = true, .names = {kHost, "maven.neoforged.net", "maven.creeperhost.net"}});
  const std::string path = "/releases/net/neoforged/x/1/x-1.jar";
  const std::string body = orvi_test::file_bytes(5000, 3);
  e.server.route("maven.creeperhost.net", path, orvi_test::serve_file(body));
  DownloadItem item{{"https://maven.neoforged.net" + path}, e.target("x-1.jar"), orvi_test::sha1_hex(body), body.size()};
  auto done = e.run({item});
  ASSERT_TRUE(done.ok()) << done.error().failures[0].reason;
  EXPECT_EQ(orvi_test::read_file(item.path), body);
  size_t maven = 0, mirror = 0;
  for (const auto& r : e.server.requests()) {
    maven += r.host == "maven.neoforged.net";
    mirror += r.host == "maven.creeperhost.net";
  }
  EXPECT_EQ(maven, 1u);  // the 404
  EXPECT_EQ(mirror, 1u);
}

TEST(DownloadResolverWiring, ASlowFileFromAnOfficialCdnHostStartsAnEdgeSweep) {
  Engine e({.tls = true, .names = {kHost, "piston-data.mojang.com"}});
  // The sweep itself is held: only its start is looked at here.
  std::vector<std::function<void()>> held;
  e.net->edge()->spawn = [&](std::function<void()> fn) { held.push_back(std::move(fn)); };
  const std::string path = "/v1/objects/x/client.jar";
  const std::string body = orvi_test::file_bytes(600 * 1024, 5);
  e.server.route("piston-data.mojang.com", path, [&](const orvi_test::RecordedRequest&) {
    orvi_test::FakeResponse r;
    r.body = body;
    r.chunk_size = 61440;
    r.chunk_delay = 200ms;
    return r;
  });
  DownloadItem item{{"https://piston-data.mojang.com" + path}, e.target("client.jar"), orvi_test::sha1_hex(body),
                    body.size()};
  ASSERT_TRUE(e.run({item}).ok());
  auto& edge = *e.net->edge();
  std::lock_guard lock(edge.mu);
  EXPECT_EQ(held.size(), 1u);
  EXPECT_EQ(edge.probing.count("piston-data.mojang.com"), 1u);
  EXPECT_EQ(edge.last_probe.count("piston-data.mojang.com"), 1u);
}

TEST(DownloadResolverWiring, AQuickFileOrAnotherHostStartsNoSweep) {
  Engine e({.tls = true, .names = {kHost, "piston-data.mojang.com"}});
  std::vector<std::function<void()>> held;
  e.net->edge()->spawn = [&](std::function<void()> fn) { held.push_back(std::move(fn)); };
  const std::string body = orvi_test::file_bytes(600 * 1024, 6);
  e.server.route("piston-data.mojang.com", "/quick.jar", orvi_test::serve_file(body));
  e.server.route("/slow.jar", [&](const orvi_test::RecordedRequest&) {
    orvi_test::FakeResponse r;
    r.body = body;
    r.chunk_size = 61440;
    r.chunk_delay = 200ms;
    return r;
  });
  DownloadItem quick{{"https://piston-data.mojang.com/quick.jar"}, e.target("quick.jar"), orvi_test::sha1_hex(body),
                     body.size()};
  ASSERT_TRUE(e.run({quick, e.item("/slow.jar", body)}).ok());
  EXPECT_TRUE(held.empty());
  std::lock_guard lock(e.net->edge()->mu);
  EXPECT_TRUE(e.net->edge()->last_probe.empty());
}

}  // namespace
}  // namespace dl_test
