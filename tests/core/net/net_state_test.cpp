// The network state: construction and its one failure, the client pool's shape, swapping all
// clients together, the disk table read from mountinfo and sysfs, per-file locks.
#include <gtest/gtest.h>

#include <set>

#include "platform/network_monitor.h"
#include "core/net/net_state.h"
#include "fakes/http_server.h"
#include "fakes/test_ca.h"
#include "support/temp_dir.h"

using namespace launcher_core;
using namespace launcher_core::net;
using orvi_test::TempDir;
using orvi_test::write_file;
namespace stdfs = std::filesystem;

namespace {

// Each call gives a new watch with an empty system proxy, so an epoch raised in one test cannot
// show up in another.
std::shared_ptr<ProxyWatch> direct_watch() {
  return std::make_shared<ProxyWatch>(SystemProxy{}, system_clock());
}

// A sysfs tree: block device `name` (with an optional partition) of the given rotational value.
void add_block(const stdfs::path& sys, const std::string& devno, const std::string& disk,
               const std::string& part, const char* rotational) {
  // `disk` may hold slashes, as in "pci0/virtio1/block/vda", so a test can place a device at a
  // chosen depth and give its path parts that the reader can judge.
  stdfs::path disk_dir = sys / "devices" / disk;
  stdfs::create_directories(disk_dir / "queue");
  // With a null `rotational` the queue folder exists but the file does not, which must end as an
  // unknown disk kind, not as a guess.
  if (rotational) write_file(disk_dir / "queue" / "rotational", std::string(rotational) + "\n");
  stdfs::path target = disk_dir;
  if (!part.empty()) {
    // The partition lies inside its disk's folder and has no queue folder of its own, so a reader
    // that follows the link for "8:1" to sda1 has to go up to sda to find `rotational`.
    target = disk_dir / part;
    stdfs::create_directories(target);
    write_file(target / "partition", "1\n");
  }
  stdfs::create_directories(sys / "dev" / "block");
  // The link name is the major:minor pair that mountinfo gives for a mount, which is what joins
  // the two sources. create_symlink throws if the name exists, so a device number can be added
  // only once per tree.
  stdfs::create_symlink(target, sys / "dev" / "block" / devno);
}

}  // namespace

TEST(NetState, InvalidCustomProxyFailsConstructionAndDirectBuildsThePool) {
  TempDir tmp;
  // The "@" makes this host unacceptable. The error must come back from init itself, before a
  // caller holds any state.
  auto bad = NetState::init(direct_watch(), {ProxyMode::Custom, ProxyScheme::Http, "a@b", 1}, tmp.path(),
                            tmp.path());
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error().kind, NetError::Kind::InvalidProxy);

  auto state = NetState::init(direct_watch(), {ProxyMode::Direct}, tmp.path(), tmp.path());
  ASSERT_TRUE(state.ok());
  ClientPool pool = (*state)->client_pool_handles();
  EXPECT_EQ(pool.no_redirect, pool.lanes[0]);
  // no_redirect is left out because it is the same client as lanes[0]. With the three named
  // clients distinct, a total of 7 leaves four distinct lane clients; two lanes sharing one client
  // would lower it.
  std::set<const HttpClient*> distinct = {pool.general.get(), pool.http1_pooled.get(), pool.http1_fresh.get()};
  for (auto& l : pool.lanes) distinct.insert(l.get());
  EXPECT_EQ(distinct.size(), 7u);
  EXPECT_TRUE(pool.general->config().redirect_policy);
  EXPECT_FALSE(pool.lanes[2]->config().redirect_policy);
  EXPECT_EQ(pool.http1_pooled->config().versions, HttpVersions::Http1Only);
  EXPECT_EQ(pool.http1_fresh->config().max_idle_per_host, 0u);
  EXPECT_EQ(pool.general->config().user_agent, "DevaDuzezavo/0.7.0");
  EXPECT_EQ((*state)->next_lane(), 0u);
  EXPECT_EQ((*state)->next_lane(), 1u);
}

TEST(NetState, NoRedirectAndFirstLaneShareConnections) {
  TempDir tmp;
  orvi_test::FakeHttpServer server;
  server.route("/x", orvi_test::FakeResponse::text("x"));
  auto state = NetState::init(direct_watch(), {ProxyMode::Direct}, tmp.path(), tmp.path());
  ASSERT_TRUE(state.ok());
  auto pool = (*state)->client_pool_handles();
  // The first request opens the connection and is finished before the second starts, so lanes[0]
  // can take it over and the count stays 1. lanes[1] is a separate client with its own
  // connections, hence 2 afterwards.
  ASSERT_TRUE(pool.no_redirect->get(server.url("/x")).ok());
  ASSERT_TRUE(pool.lanes[0]->get(server.url("/x")).ok());
  EXPECT_EQ(server.connections(), 1u);
  ASSERT_TRUE(pool.lanes[1]->get(server.url("/x")).ok());
  EXPECT_EQ(server.connections(), 2u);
}

TEST(NetState, SharedClientsNegotiateHttp2AndHttp1ClientsDoNot) {
  TempDir tmp;
  orvi_test::FakeHttpServer server({.tls = true, .names = {"cdn.example"}, .http2 = true});
  orvi_test::FakeResponse file = orvi_test::FakeResponse::text("0123456789");
  file.ranges = true;
  server.route("/f", file);
  server.route("/old", orvi_test::FakeResponse::redirect(302, "/f"));
  NetStateOptions options;
  // The server's certificate comes from the test CA, which the clients have to be given as an
  // extra root or the handshake fails.
  options.base.extra_ca_pem = orvi_test::TestCa::shared().ca_pem();
  // The name cdn.example is sent to the loopback port without DNS, while the certificate check and
  // the Host header still use the name in the URL.
  options.base.connect_to = {{"cdn.example", 443, "127.0.0.1", server.port()}};
  auto state = NetState::init(direct_watch(), {ProxyMode::Direct}, tmp.path(), tmp.path(), options);
  ASSERT_TRUE(state.ok());
  auto pool = (*state)->client_pool_handles();
  // /old answers 302 to /f, so getting the file's body also shows that the general client follows
  // redirects.
  auto h2 = pool.general->get("https://cdn.example/old");
  ASSERT_TRUE(h2.ok()) << h2.error().display();
  EXPECT_EQ(h2->http_version, "H2");
  EXPECT_EQ(h2->body, "0123456789");
  HttpRequest ranged;
  ranged.url = "https://cdn.example/f";
  // Both ends of a byte range are included: 2-4 of "0123456789" is "234", three bytes, answered
  // with 206.
  ranged.headers.push_back({"Range", "bytes=2-4"});
  auto part = pool.lanes[0]->send(ranged);
  ASSERT_TRUE(part.ok()) << part.error().display();
  EXPECT_EQ(part->status, 206);
  EXPECT_EQ(part->body, "234");
  size_t before = server.connections();
  ASSERT_TRUE(pool.no_redirect->get("https://cdn.example/f").ok());
  EXPECT_EQ(server.connections(), before);  // the lane's HTTP/2 connection is reused
  auto h1 = pool.http1_pooled->get("https://cdn.example/f");
  ASSERT_TRUE(h1.ok());
  EXPECT_EQ(h1->http_version, "HTTP/1.1");
  auto reqs = server.requests();
  EXPECT_TRUE(reqs.front().http2);
  EXPECT_EQ(reqs.front().host, "cdn.example");
  EXPECT_EQ(reqs.front().header("user-agent"), "DevaDuzezavo/0.7.0");
  EXPECT_FALSE(reqs.back().http2);
}

TEST(NetState, ClientsAreBuiltFirstAndSwappedTogether) {
  TempDir tmp;
  auto made = NetState::init(direct_watch(), {ProxyMode::Direct}, tmp.path(), tmp.path());
  ASSERT_TRUE(made.ok());
  auto& state = **made;
  // These handles keep the old clients alive to the end of the test. Without them a new client
  // could be allocated at a freed address and the pointer comparisons below would mean nothing.
  auto before = state.client_pool_handles();
  auto probe_before = state.probe_client();
  uint64_t epoch = state.proxy_watch()->epoch();

  // A refused proxy must leave both the installed clients and the epoch as they were, so a caller
  // can drop the failed set and carry on.
  auto failed = state.build_clients({ProxyMode::Custom, ProxyScheme::Http, "bad/host", 1});
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error().kind, NetError::Kind::InvalidProxy);
  EXPECT_EQ(state.client_pool_handles().general, before.general);
  EXPECT_EQ(state.proxy_watch()->epoch(), epoch);

  ProxySettings custom{ProxyMode::Custom, ProxyScheme::Socks5, "127.0.0.1", 1080};
  auto built = state.build_clients(custom);
  ASSERT_TRUE(built.ok());
  // Nothing changes until the set is installed.
  EXPECT_EQ(state.client_pool_handles().general, before.general);
  // Installing takes the built set over, so `built` must not be used after this. The epoch rises
  // here by one, not at the build.
  state.install_clients(std::move(*built));
  EXPECT_NE(state.client_pool_handles().general, before.general);
  EXPECT_NE(state.probe_client(), probe_before);
  EXPECT_EQ(state.proxy_settings(), custom);
  EXPECT_EQ(state.proxy_watch()->epoch(), epoch + 1);
  // The API client is outside the pool but has to change with it. In the socks5h scheme the proxy
  // resolves host names, so they are not looked up locally.
  EXPECT_EQ(state.api_client()->config().proxies.at(0).url, "socks5h://127.0.0.1:1080");
  // Handles taken before keep working on the old clients.
  EXPECT_TRUE(before.general->config().proxies.empty());
}

TEST(NetState, DiskTableFromMountinfoAndSysfs) {
  TempDir tmp;
  stdfs::path sys = tmp / "sys";
  add_block(sys, "8:1", "sda", "sda1", "0");
  add_block(sys, "8:17", "sdb", "sdb1", "1");
  add_block(sys, "259:0", "nvme0n1", "", "0");
  // No `rotational` file for this disk: its mount stays in the table, with an unknown kind.
  add_block(sys, "8:33", "sdc", "sdc1", nullptr);
  // Virtual disks claim to rotate: a paravirtual one and an emulated one (by its vendor).
  add_block(sys, "253:0", "pci0/virtio1/block/vda", "vda1", "1");
  add_block(sys, "8:49", "sdd", "", "1");
  // The vendor text is padded with spaces and ends in a newline, so the reader cannot compare it
  // with a bare name as it stands.
  write_file(sys / "devices" / "sdd" / "device" / "vendor", "QEMU    \n");
  stdfs::path root = tmp / "root";
  stdfs::create_directories(root / "games" / "hdd");
  stdfs::create_directories(root / "with space");
  stdfs::create_directories(root / "odd");
  stdfs::create_directories(root / "vm");
  stdfs::create_directories(root / "vm2");
  std::string r = root.string();
  // The third field is the device number, the fifth the mount point, and the file system type
  // follows the lone "-". Optional fields such as shared:1 may stand before that dash, so the type
  // cannot be found by counting fields. A space in a mount point is written as \040 and must be
  // decoded.
  write_file(tmp / "mountinfo",
             "21 1 8:1 / " + r + " rw - ext4 /dev/sda1 rw\n"
             "22 21 8:17 / " + r + "/games/hdd rw - ext4 /dev/sdb1 rw\n"
             "23 21 259:0 / " + r + "/with\\040space rw shared:1 - ext4 /dev/nvme0n1 rw\n"
             "24 21 8:33 / " + r + "/odd rw - ext4 /dev/sdc1 rw\n"
             "25 21 0:22 / " + r + "/proc rw - proc proc rw\n"
             "26 21 7:0 / " + r + "/snap rw - squashfs /dev/loop0 ro\n"
             "27 21 11:0 / " + r + "/cdrom ro - iso9660 /dev/sr0 ro\n"
             "28 21 253:0 / " + r + "/vm rw - ext4 /dev/vda1 rw\n"
             "29 21 8:49 / " + r + "/vm2 rw - ext4 /dev/sdd rw\n"
             "garbage line\n");
  auto table = read_disk_table(tmp / "mountinfo", sys);
  // Nine mounts are listed; proc, squashfs and iso9660 drop out and the garbage line is skipped,
  // which leaves 6.
  ASSERT_EQ(table.size(), 6u);
  EXPECT_EQ(table[0].prefix, disk_path_key(r + "/with space/"));  // longest first
  // After the common root, "/with space/" has 12 characters and "/games/hdd/" 11. With this order
  // the first prefix that matches is the deepest mount, and the root mount, which matches
  // everything below it, has to come last.
  EXPECT_EQ(table[1].prefix, disk_path_key(r + "/games/hdd/"));
  EXPECT_EQ(table[1].kind, DiskMediaKind::Hdd);
  EXPECT_EQ(table.back().prefix, disk_path_key(r + "/"));

  NetStateOptions options;
  options.mountinfo = tmp / "mountinfo";
  options.sys_root = sys;
  auto state = NetState::init(direct_watch(), {ProxyMode::Direct}, tmp.path(), tmp.path(), options);
  ASSERT_TRUE(state.ok());
  auto& s = **state;
  // The path does not exist yet, as with a download target, so the kind must come from comparing
  // paths and not from asking the file system about the file.
  EXPECT_EQ(s.disk_kind_of(root / "games" / "hdd" / "not" / "yet" / "there.jar"), DiskMediaKind::Hdd);
  EXPECT_EQ(s.disk_kind_of(root / "games" / "other"), DiskMediaKind::Ssd);
  // The prefix ends in a separator, so "hdd2" does not match "hdd/" and falls to the root mount on
  // sda.
  EXPECT_EQ(s.disk_kind_of(root / "games" / "hdd2"), DiskMediaKind::Ssd);  // not under the mount
  EXPECT_EQ(s.disk_kind_of(root / "with space" / "f"), DiskMediaKind::Ssd);
  // A matching mount of unknown kind is the answer. The search does not go on to the root mount,
  // which would wrongly give Ssd.
  EXPECT_EQ(s.disk_kind_of(root / "odd" / "f"), DiskMediaKind::Unknown);
  EXPECT_EQ(s.disk_kind_of(root / "vm" / "f"), DiskMediaKind::Unknown);
  EXPECT_EQ(s.disk_kind_of(root / "vm2" / "f"), DiskMediaKind::Unknown);
  EXPECT_EQ(s.disk_kind_of("/definitely/elsewhere"), DiskMediaKind::Unknown);
  EXPECT_EQ(disk_path_key("\\\\?\\C:\\Games"), "c:\\games");
}

TEST(NetState, FileLocksAndMeteredValues) {
  TempDir tmp;
  stdfs::create_directories(tmp / "dir");
  auto state = NetState::init(direct_watch(), {ProxyMode::Direct}, tmp.path(), tmp.path());
  ASSERT_TRUE(state.ok());
  auto& s = **state;
  auto a = s.file_lock_for(tmp / "dir" / "f.jar");
  // The "." part disappears when the path is turned into a key. Two locks for one file would let
  // two writers in at once.
  auto b = s.file_lock_for(tmp / "dir" / "." / "f.jar");
  EXPECT_EQ(a, b);
  EXPECT_NE(s.file_lock_for(tmp / "dir" / "g.jar"), a);
  const void* old = a.get();
  // Both strong references must go before the next request, or the same lock would be handed out
  // again and the count of 1 below could not hold.
  a.reset();
  b.reset();
  auto c = s.file_lock_for(tmp / "dir" / "f.jar");
  (void)old;
  EXPECT_EQ(c.use_count(), 1);  // a new lock; the map keeps no strong reference

  EXPECT_FALSE(s.metered());
  auto settings = s.settings_copy();
  settings.metered_policy = config::MeteredPolicy::Throttle;
  settings.metered_speed_limit_kib_per_sec = 50;
  s.replace_settings_copy(settings);
  EXPECT_EQ(s.speed_limit_kib(), 0u);
  // set_metered returns the reading held before the call: false here, true at the second call. A
  // caller can tell from it whether anything changed.
  EXPECT_FALSE(s.set_metered(true));
  // The metered limit of 50 is raised to the floor of 128.
  EXPECT_EQ(s.speed_limit_kib(), 128u);
  EXPECT_TRUE(s.set_metered(true));
  settings.speed_limit_kib_per_sec = 100;
  // The floor applies to the metered limit alone: 50 becomes 128, and the user's own 100 is lower,
  // so 100 wins.
  EXPECT_EQ(effective_speed_limit_kib(settings, true), 100u);
  EXPECT_EQ(effective_speed_limit_kib(settings, false), 100u);
  settings.metered_policy = config::MeteredPolicy::Warn;
  settings.speed_limit_kib_per_sec = 0;
  // Under Warn a metered network adds no limit, and the general limit of 0 passes through as it
  // is.
  EXPECT_EQ(effective_speed_limit_kib(settings, true), 0u);
  for (uint32_t v : {0u, 2u, 4u}) EXPECT_FALSE(launcher_platform::network_monitor::is_metered_value(v)) << v;
  for (uint32_t v : {1u, 3u}) EXPECT_TRUE(launcher_platform::network_monitor::is_metered_value(v)) << v;
}

TEST(NetState, StartUpFallsBackToTheSystemProxy) {
  TempDir tmp;
  NetStateOptions options;
  options.metered_probe = [] { return true; };
  // A host with "@" in it is refused, as in the construction test, but at start-up the launcher
  // still has to get a network state, so the default settings replace the refused ones.
  auto state = start_network_state({ProxyMode::Custom, ProxyScheme::Http, "u:p@proxy", 8080}, tmp.path(),
                                   tmp.path(), options);
  ASSERT_TRUE(state.ok());
  EXPECT_EQ((*state)->proxy_settings(), ProxySettings{});
  EXPECT_TRUE((*state)->metered());
  // The epoch is still at its starting value of 1: the fallback is part of construction and does
  // not count as a network change.
  EXPECT_EQ((*state)->proxy_watch()->epoch(), 1u);
}
