// Old mods' names through the real launcher where the reading's cost or its history matters: a
// huge mcmod.info and a name of endless tone marks are read in linear time (a quit ending the
// refresh between jars), and names an earlier reading kept in the name cache are read again.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <thread>
#include <nlohmann/json.hpp>

#include "core/content/identity.h"
#include "fakes/modrinth_api.h"
#include "fakes/test_ca.h"
#include "support/drag_drop.h"
#include "support/encoded_text.h"
#include "support/instance_record.h"
#include "support/running_launcher.h"
#include "support/temp_dir.h"
#include "support/zip_files.h"

namespace stdfs = std::filesystem;
using nlohmann::json;
using orvi_test::call;
using namespace std::chrono_literals;

namespace {

orvi_test::RunningLauncher::Env old_names_env(const orvi_test::FakeModrinthApi& modrinth) {
  return {{"ORVI_TEST_CA_FILE", orvi_test::TestCa::shared().ca_file().string()},
          {"ORVI_TEST_CONNECT_TO", modrinth.connect_to_env()}};
}

void write_old_instance(const stdfs::path& instance) {
  orvi_test::write_instance_record(instance, "1.7.10", {"forge", "10.13.4.1614"});
}

}  // namespace

// An mcmod.info of 2 MiB (the most a jar's metadata file is read) of short entries with no
// backslash, its first mod named in Big5 (whose second bytes include brackets, so every walk of the
// two-byte encodings runs too), against one of 256 KiB: a refresh of the instance holding it and a
// drop check of it each take at most 12 times as long as for the eighth of its size, and 1 s. A
// linear reading takes about 8 times (a loaded machine slows both alike); the quadratic walk 64.
TEST(ContentIdentifyBridge, HugeOldModListReadsInLinearTime) {
  ORVI_SKIP_WITHOUT_TEST_SEAMS();
  using clock = std::chrono::steady_clock;
  const auto info_of = [](size_t size) {
    std::string info = "[{\"modid\":\"m\",\"name\":\"" + orvi_test::encoded_as("Big5", "魔法世界") +
                       "\",\"description\":\"" + orvi_test::encoded_as("Big5", "這個模組為遊戲添加了魔法。") + "\"}";
    while (info.size() < size) info += ",{\"modid\":\"a\",\"name\":\"b\"}";
    return info + "]";
  };
  const std::pair<const char*, size_t> sizes[] = {{"small", size_t{1024}}, {"part", size_t{256} << 10}, {"big", (size_t{2} << 20) - 4096}};
  orvi_test::TempDir in;
  orvi_test::FakeModrinthApi modrinth;
  orvi_test::RunningLauncher launcher(old_names_env(modrinth), [&](const stdfs::path& data) {
    for (const auto& [name, size] : sizes) {
      const stdfs::path instance = data / "minecraft/instances" / name;
      write_old_instance(instance);
      orvi_test::write_zip(instance / "mods/old.jar", {{"mcmod.info", info_of(size)}});
      orvi_test::write_zip(in / (std::string(name) + ".jar"), {{"mcmod.info", info_of(size)}});
    }
  });
  std::map<std::string, clock::duration> refresh, drop;
  orvi_test::EventStream es(launcher);
  size_t drops = 0;
  for (const auto& [name, size] : sizes) {
    json items;
    refresh[name] = launcher.timed([&] { items = call(launcher, "content_refresh", {{"instanceId", name}, {"kind", "mod"}}); });
    ASSERT_EQ(items.size(), 1u) << items.dump();
    EXPECT_EQ(items[0]["title"], "魔法世界") << name;

    json dropped;
    drop[name] = launcher.timed([&] {
      ASSERT_EQ(orvi_test::drag(launcher, "drop", {in / (std::string(name) + ".jar")}), 200);
      dropped = orvi_test::last_drop(es, drops++);
    });
    ASSERT_EQ(dropped["items"].size(), 1u) << dropped.dump();
    EXPECT_EQ(dropped["items"][0].value("title", json()), "魔法世界") << name;
  }
  using std::chrono::milliseconds;
  RecordProperty("refresh_ms", static_cast<int>(std::chrono::duration_cast<milliseconds>(refresh["big"]).count()));
  RecordProperty("drop_ms", static_cast<int>(std::chrono::duration_cast<milliseconds>(drop["big"]).count()));
  EXPECT_LT(refresh["big"], 12 * refresh["part"] + 1s);
  EXPECT_LT(drop["big"], 12 * drop["part"] + 1s);
}

// A hostile name in Windows-1258: 8 KiB of Vietnamese words, then one letter and pairs of tone
// marks of two classes without end (168 KB of them), which composing whole reorders in the square
// of their number: a refresh takes at most 3 s. A hundred jars of 800 KB such names, a SIGTERM
// early in their refresh: the launcher ends by itself, code 0, within 5 s.
TEST(ContentIdentifyBridge, EndlessToneMarksReadInLinearTimeAndAQuitEndsTheRefresh) {
  ORVI_SKIP_WITHOUT_TEST_SEAMS();
  const auto info_of = [](size_t pairs) {
    std::string words;
    while (words.size() < 8192) words += orvi_test::encoded_as("windows-1258", "Thê\u0301 giơ\u0301i mơ\u0301i ");
    std::string name = words + "a";
    for (size_t i = 0; i < pairs; ++i) name += "\xCC\xF2";  // U+0300 (class 230), U+0323 (class 220)
    return "[{\"modid\":\"viet\",\"name\":\"" + name + "\",\"version\":\"1.0\"}]";
  };
  constexpr size_t kMany = 100;
  orvi_test::FakeModrinthApi modrinth;
  orvi_test::RunningLauncher launcher(old_names_env(modrinth), [&](const stdfs::path& data) {
    write_old_instance(data / "minecraft/instances/one");
    orvi_test::write_zip(data / "minecraft/instances/one/mods/viet.jar", {{"mcmod.info", info_of(80'000)}});
    write_old_instance(data / "minecraft/instances/many");
    const std::string big = info_of(400'000);
    for (size_t i = 0; i < kMany; ++i)  // each jar its own (a jar is read once per content)
      orvi_test::write_zip(data / ("minecraft/instances/many/mods/viet" + std::to_string(i) + ".jar"),
                           {{"mcmod.info", big}, {"own.txt", std::to_string(i)}});
  });
  json items;
  const auto took = launcher.timed([&] { items = call(launcher, "content_refresh", {{"instanceId", "one"}, {"kind", "mod"}}); });
  ASSERT_EQ(items.size(), 1u) << items.dump();
  EXPECT_TRUE(items[0]["title"].get<std::string>().starts_with("Thế giới mới")) << items[0]["title"];
  RecordProperty("refresh_ms", static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(took).count()));
  EXPECT_LT(took, 3s);

  std::atomic<bool> finished_whole{false};
  std::thread refresh([&] {
    const auto [status, body] = launcher.invoke("content_refresh", json{{"instanceId", "many"}, {"kind", "mod"}}.dump());
    finished_whole = status == 200;
  });
  // Twice the refresh above: each of the hundred jars takes about five times its reading.
  std::this_thread::sleep_for(std::max<std::chrono::steady_clock::duration>(took * 2, 200ms));
  const auto quit = launcher.quit_timed(5s);
  refresh.join();
  EXPECT_TRUE(quit.ended);
  EXPECT_EQ(quit.code, 0);
  EXPECT_FALSE(finished_whole) << "the refresh of a hundred ended before the quit came";
}

// A name the cache kept from an earlier reading ("ĺɫ", GBK "暮色" read as UTF-8) is read again
// after the reading changed; the same name kept by this reading stays (the cache is what the
// list shows).
TEST(ContentIdentifyBridge, NamesAnEarlierReadingKeptAreReadAgain) {
  ORVI_SKIP_WITHOUT_TEST_SEAMS();
  orvi_test::FakeModrinthApi modrinth;
  orvi_test::RunningLauncher launcher(old_names_env(modrinth), [&](const stdfs::path& data) {
    write_old_instance(data / "minecraft/instances/old");
    orvi_test::write_zip(data / "minecraft/instances/old/mods/dusk.jar",
                         {{"mcmod.info", "[{\"modid\":\"dusk\",\"name\":\"" + orvi_test::encoded_as("GBK", "暮色") +
                                             "\",\"version\":\"1.0\"}]"}});
  });
  const json args = {{"instanceId", "old"}, {"kind", "mod"}};
  json items = call(launcher, "content_refresh", args);
  ASSERT_EQ(items.size(), 1u) << items.dump();
  ASSERT_EQ(items[0]["title"], "暮色");
  stdfs::path cache_file;
  for (const auto& entry : stdfs::recursive_directory_iterator(launcher.data_dir()))
    if (entry.path().filename() == launcher_core::content::kIdentityCacheFile) cache_file = entry.path();
  ASSERT_FALSE(cache_file.empty());
  const auto keep_earlier = [&](uint32_t reading) {
    json cache = json::parse(orvi_test::read_file(cache_file));
    for (auto& [sha1, identity] : cache["byHash"].items())
      if (identity.value("title", "") == "暮色" || identity.value("title", "") == "ĺɫ") identity["title"] = "ĺɫ";
    cache["fileReading"] = reading;
    orvi_test::write_file(cache_file, cache.dump());
  };
  const uint32_t reading = launcher_core::content::kIdentityFileReading;
  for (const uint32_t kept_by : {reading, reading - 1}) {
    launcher.send_term();
    ASSERT_TRUE(launcher.wait_stopped());
    keep_earlier(kept_by);
    launcher.start_again();
    items = call(launcher, "content_refresh", args);
    ASSERT_EQ(items.size(), 1u) << items.dump();
    EXPECT_EQ(items[0]["title"], kept_by == reading ? "ĺɫ" : "暮色") << "kept by reading " << kept_by;
  }
}
