// The process's trust: a bundle standing in as the system's is read once for many clients and
// TLS connections, read again only when the file changes, and an extra authority is trusted only
// by the client given it. Reads are counted by the kernel (inotify events on the bundle).
#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>

#include "core/net/http_client.h"
#include "core/net/trust_store.h"
#include "fakes/http_server.h"
#include "fakes/test_ca.h"

using namespace launcher_core::net;
using namespace std::chrono_literals;
using orvi_test::FakeHttpServer;
using orvi_test::FakeResponse;
using orvi_test::TestCa;
namespace fs = std::filesystem;

namespace {

// Counts the reads of one file from now on: opens closed without writing. Opens are watched too,
// so that no two events in a row are the same (the kernel merges those into one).
class ReadCounter {
 public:
  explicit ReadCounter(const fs::path& file) {
    fd_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (fd_ >= 0) inotify_add_watch(fd_, file.c_str(), IN_OPEN | IN_CLOSE_NOWRITE | IN_CLOSE_WRITE);
  }
  ~ReadCounter() {
    if (fd_ >= 0) ::close(fd_);
  }
  size_t reads() {
    alignas(inotify_event) char buf[4096];
    for (;;) {
      ssize_t n = ::read(fd_, buf, sizeof buf);
      if (n <= 0) break;
      for (ssize_t at = 0; at < n;) {
        auto* ev = reinterpret_cast<inotify_event*>(buf + at);
        if (ev->mask & IN_CLOSE_NOWRITE) ++reads_;
        at += static_cast<ssize_t>(sizeof(inotify_event) + ev->len);
      }
    }
    return reads_;
  }
  bool ok() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
  size_t reads_ = 0;
};

void put_text(const fs::path& p, const std::string& text) {
  std::ofstream(p, std::ios::binary | std::ios::trunc) << text;
}

struct StandInBundle {
  fs::path dir = fs::temp_directory_path() / ("orvi-trust-" + std::to_string(::getpid()));
  fs::path bundle = dir / "ca-certificates.crt";
  explicit StandInBundle(const std::string& pem) {
    fs::create_directories(dir);
    put_text(bundle, pem);
    replace_trust_sources(TrustSources{bundle.string(), ""});
  }
  ~StandInBundle() {
    replace_trust_sources(std::nullopt);
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
};

ClientHandle fresh_client(uint16_t port, std::optional<std::string> extra = std::nullopt) {
  ClientConfig c = with_user_agent({});
  c.connect_timeout = 10000ms;
  c.read_timeout = 10000ms;
  c.max_idle_per_host = 0;  // every request opens a new connection and TLS context
  c.extra_ca_pem = std::move(extra);
  clear_proxies(c);
  c.connect_to.push_back({"piston-meta.mojang.com", 443, "127.0.0.1", port});
  auto client = HttpClient::build(std::move(c));
  EXPECT_TRUE(client.ok());
  return *client;
}

const std::string kUrl = "https://piston-meta.mojang.com/v";

}  // namespace

TEST(TrustStore, BundleIsReadOnceForManyClientsAndConnectionsAndAgainWhenItChanges) {
  const TestCa other("Orvi Other Authority");
  FakeHttpServer server({.tls = true, .names = {"piston-meta.mojang.com"}});
  server.route("/v", FakeResponse::text("v"));
  StandInBundle system(other.ca_pem() + TestCa::shared().ca_pem());
  ReadCounter counter(system.bundle);
  ASSERT_TRUE(counter.ok());

  auto first = fresh_client(server.port());
  auto second = fresh_client(server.port());
  for (int i = 0; i < 10; ++i) {
    SCOPED_TRACE(i);
    auto a = first->get(kUrl);
    ASSERT_TRUE(a.ok()) << a.error().display();
    auto b = second->get(kUrl);
    ASSERT_TRUE(b.ok()) << b.error().display();
  }
  EXPECT_EQ(server.connections(), 20u);
  EXPECT_EQ(counter.reads(), 1u);

  // The bundle is rewritten without the server's authority: the next connection reads it again
  // and refuses the server; later ones do not read it again.
  put_text(system.bundle, other.ca_pem());
  auto refused = first->get(kUrl);
  ASSERT_FALSE(refused.ok());
  EXPECT_TRUE(refused.error().certificate);
  EXPECT_FALSE(second->get(kUrl).ok());
  EXPECT_EQ(counter.reads(), 2u);

  // A client given the server's authority as an extra one trusts it (the system's reading is
  // shared, not read again); the other clients still refuse the server.
  auto extra = fresh_client(server.port(), TestCa::shared().ca_pem());
  for (int i = 0; i < 3; ++i) {
    auto ok = extra->get(kUrl);
    ASSERT_TRUE(ok.ok()) << ok.error().display();
  }
  EXPECT_FALSE(first->get(kUrl).ok());
  EXPECT_EQ(counter.reads(), 2u);
}

// The system's authorities stay in a store with an extra authority, and a missing bundle trusts
// nothing.
TEST(TrustStore, ExtraAuthorityKeepsTheSystemsAndAMissingBundleRefuses) {
  const TestCa other("Orvi Other Authority");
  FakeHttpServer server({.tls = true, .names = {"piston-meta.mojang.com"}});
  server.route("/v", FakeResponse::text("v"));
  StandInBundle system(TestCa::shared().ca_pem());

  auto with_other = fresh_client(server.port(), other.ca_pem());
  auto ok = with_other->get(kUrl);
  ASSERT_TRUE(ok.ok()) << ok.error().display();

  fs::remove(system.bundle);
  auto refused = fresh_client(server.port())->get(kUrl);
  ASSERT_FALSE(refused.ok());
  EXPECT_TRUE(refused.error().certificate);
  EXPECT_FALSE(with_other->get(kUrl).ok());
}
