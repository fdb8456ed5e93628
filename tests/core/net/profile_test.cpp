// Network profiles: ageing and limits, the recording rule, look-ups, the file on disk, and the
// network key.
#include <gtest/gtest.h>

#include <cmath>
#include <thread>

#include "core/net/profile.h"
#include "support/temp_dir.h"

using namespace launcher_core;
using namespace launcher_core::net;
using orvi_test::TempDir;

namespace {

// One day in milliseconds, 24 * 60 * 60 * 1000, the unit of the millisecond timestamps in a
// profile.
constexpr uint64_t kDay = 86'400'000;

}  // namespace

TEST(NetworkProfiles, PruneAgesAndLimits) {
  // Day 100 leaves room to subtract several days from an unsigned timestamp without wrapping below
  // zero.
  const uint64_t now = 100 * kDay;
  ProfilesFile f;
  // The network was used just now, so it stays, but its hosts are aged one by one: "old", eight
  // days back, goes and "a" stays.
  f.profiles["fresh"] = {now, {{"a", {4, 1.0, now}}, {"old", {4, 1.0, now - 8 * kDay}}}};
  // A network's own last use counts as well: eight days back removes it although its host was
  // updated just now.
  f.profiles["stale"] = {now - 8 * kDay, {{"a", {4, 1.0, now}}}};
  // The mirror case: the network is current, but its only host is too old, and a network left
  // without hosts is dropped.
  f.profiles["empty"] = {now, {{"old", {4, 1.0, now - 8 * kDay}}}};
  // Timestamps a day ahead, as after the clock was set back. A plain unsigned now minus timestamp
  // would wrap to a huge age and drop this entry; it has to survive.
  f.profiles["future"] = {now + kDay, {{"a", {4, 1.0, now + kDay}}}};
  prune_profiles(f, now);
  ASSERT_EQ(f.profiles.size(), 2u);
  EXPECT_EQ(f.profiles["fresh"].hosts.size(), 1u);
  EXPECT_TRUE(f.profiles.count("future"));

  ProfilesFile many;
  // n7 gets now - 1000 while the others lie between now - 900 (n0) and now - 876 (n24). With 25
  // networks against a limit of 24, the one used longest ago has to go, whatever its place in the
  // map.
  for (int i = 0; i < 25; ++i) many.profiles["n" + std::to_string(i)] = {now - 1000 + (i == 7 ? 0 : 100 + i), {{"h", {2, 1, now}}}};
  prune_profiles(many, now);
  EXPECT_EQ(many.profiles.size(), 24u);
  EXPECT_FALSE(many.profiles.count("n7"));
}

TEST(NetworkProfiles, RecordAndLookup) {
  TempDir tmp;
  ManualClock clock(50 * kDay);
  auto store = ProfileStore::load(tmp.path(), clock);
  store->record("net", "CDN.example", 40, 2'000'000);
  auto p = store->lookup("net", "cdn.EXAMPLE");
  ASSERT_TRUE(p);
  // The recorded 40 is capped at 32, and the host is found although its letter case differs
  // between recording and look-up.
  EXPECT_EQ(p->k_opt, 32);
  EXPECT_EQ(p->peak_bps, 2'000'000);
  store->record("net", "cdn.example", 3, 1'000'000);
  // A later peak is blended with the stored one, the new sample weighing 0.6: 0.4 * 2,000,000 +
  // 0.6 * 1,000,000 = 1,400,000.
  EXPECT_DOUBLE_EQ(store->lookup("net", "cdn.example")->peak_bps, 1'400'000);
  store->record("net", "cdn.example", 3, -5);
  // A negative peak counts as zero and still takes part in the blend: 0.4 * 1,400,000 + 0.6 * 0 =
  // 560,000.
  EXPECT_DOUBLE_EQ(store->lookup("net", "cdn.example")->peak_bps, 560'000);
  store->record("net", "nan.example", 3, std::nan(""));
  // NaN is stored as zero too. Left as it is, it would turn every later blend for this host into
  // NaN.
  EXPECT_EQ(store->lookup("net", "nan.example")->peak_bps, 0.0);

  // Look-ups refresh the network only when the host is found.
  clock.advance(std::chrono::milliseconds(1000));
  EXPECT_FALSE(store->lookup("net", "missing.example"));
  EXPECT_EQ(store->snapshot().profiles["net"].last_used_ms, 50 * kDay);
  EXPECT_TRUE(store->lookup("net", "cdn.example"));
  EXPECT_EQ(store->snapshot().profiles["net"].last_used_ms, 50 * kDay + 1000);

  // The 33rd host drops the one recorded least recently.
  for (int i = 0; i < 32; ++i) {
    // One millisecond between recordings gives each host its own update time, so h0 is the single
    // oldest and the eviction has no tie to break.
    clock.advance(std::chrono::milliseconds(1));
    store->record("net2", "h" + std::to_string(i), 2, 1);
  }
  clock.advance(std::chrono::milliseconds(1));
  store->record("net2", "h32", 2, 1);
  auto hosts = store->snapshot().profiles["net2"].hosts;
  EXPECT_EQ(hosts.size(), 32u);
  EXPECT_FALSE(hosts.count("h0"));
}

TEST(NetworkProfiles, ConcurrentRecordingsKeepTheNewestOnDisk) {
  TempDir tmp;
  auto store = ProfileStore::load(tmp.path());
  std::vector<std::thread> threads;
  // Four threads record ten hosts each under distinct names, h0 to h39, so the limit of 32 hosts
  // is also reached while recordings overlap.
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < 10; ++i) store->record("net", "h" + std::to_string(t * 10 + i), 2, 100);
    });
  for (auto& th : threads) th.join();
  auto reloaded = ProfileStore::load(tmp.path());
  // Memory and disk are compared once all threads have ended. If an older state were written after
  // a newer one, the reloaded store would differ here.
  EXPECT_EQ(reloaded->snapshot(), store->snapshot());
  EXPECT_EQ(reloaded->snapshot().profiles["net"].hosts.size(), 32u);
}

TEST(NetworkKey, TextAndDigest) {
  EXPECT_EQ(network_key_text(TransferRoute::Direct, false, "192.168.1.0/24", false),
            "Direct|metered=false|v4=192.168.1.0/24|v6=false");
  EXPECT_EQ(network_key_text(TransferRoute::CustomSocks5, true, "none", true),
            "CustomSocks5|metered=true|v4=none|v6=true");
  // "abc" is the standard SHA-256 example; its digest starts with ba and ends with ad, which pins
  // the byte order at both ends.
  auto d = sha256_digest("abc");
  EXPECT_EQ(d[0], 0xba);
  EXPECT_EQ(d[31], 0xad);
  // The key is the first 8 digest bytes as 16 lower-case hex digits.
  EXPECT_EQ(network_key_of("abc"), "ba7816bf8f01cfea");
  auto a = network_key_of(network_key_text(TransferRoute::Direct, false, "none", false));
  auto b = network_key_of(network_key_text(TransferRoute::Direct, true, "none", false));
  EXPECT_EQ(a.size(), 16u);
  // The two texts differ only in the metered flag, which is enough to give the same connection a
  // separate profile.
  EXPECT_NE(a, b);
}

TEST(NetworkProfiles, FileFormat) {
  TempDir tmp;
  ManualClock clock(50 * kDay);
  const auto path = tmp / "network-profiles.json";
  // Each call overwrites the file and loads a new store from it, so no case sees entries of the
  // one before.
  auto load_text = [&](const std::string& text) {
    orvi_test::write_file(path, text);
    return ProfileStore::load(tmp.path(), clock)->snapshot();
  };
  const std::string now = std::to_string(50 * kDay);
  // Objects and positional arrays; a whole-number peak reads as a double.
  auto f = load_text(R"({"format":0,"profiles":{"k":[)" + now + R"(,{"h":{"kOpt":4,"peakBps":1000,"updatedAtMs":)" +
                     now + R"(},"g":[2,1.5,)" + now + "]}]}}");
  EXPECT_EQ(f.format, 0u);
  ASSERT_EQ(f.profiles["k"].hosts.size(), 2u);
  EXPECT_EQ(f.profiles["k"].hosts["h"].peak_bps, 1000.0);
  // The array form depends on position: a network is last use, then hosts; a host is kOpt, peak,
  // update time. So [2,1.5,now] reads as kOpt 2.
  EXPECT_EQ(f.profiles["k"].hosts["g"].k_opt, 2);
  // Unreadable files give an empty store: a newer format, kOpt out of range, a negative time,
  // a duplicate record key, trailing text.
  for (std::string bad : {
           R"({"format":2,"profiles":{}})",
           R"({"format":1,"profiles":{"k":{"lastUsedMs":1,"hosts":{"h":{"kOpt":300,"peakBps":1,"updatedAtMs":1}}}}})",
           R"({"format":1,"profiles":{"k":{"lastUsedMs":1,"hosts":{"h":{"kOpt":3,"peakBps":1,"updatedAtMs":-1}}}}})",
           R"({"format":1,"format":1,"profiles":{}})",
           R"({"format":1,"profiles":{}} x)",
       }) {
    auto empty = load_text(bad);
    EXPECT_TRUE(empty.profiles.empty()) << bad;
    // An empty store starts at format 1, so the 2 of the first refused file must not show up here.
    EXPECT_EQ(empty.format, 1u) << bad;
  }
  // Format 0 is written back as 0; the text is pretty with a final newline and the key order.
  load_text(R"({"format":0,"profiles":{}})");
  // The call above only leaves the format 0 file on disk; this store then loads that file itself
  // and keeps its format.
  auto store = ProfileStore::load(tmp.path(), clock);
  store->record("net", "Host", 5, 100);
  // Recording writes the file without a separate save call. The host appears in lower case and the
  // whole-number peak as 100.0.
  EXPECT_EQ(orvi_test::read_file(path),
            "{\n  \"format\": 0,\n  \"profiles\": {\n    \"net\": {\n      \"lastUsedMs\": " + now +
                ",\n      \"hosts\": {\n        \"host\": {\n          \"kOpt\": 5,\n          \"peakBps\": 100.0,\n"
                "          \"updatedAtMs\": " + now + "\n        }\n      }\n    }\n  }\n}\n");
}
