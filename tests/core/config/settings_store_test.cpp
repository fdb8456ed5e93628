/*
 * Runs SettingsStore against real files in a temporary folder and checks what each step leaves
 * behind: the record in memory, the names and bytes on disk, and the log lines. LogCapture
 * replaces the global log sink while it lives, so a test creates it before the calls it watches.
 * ManualClock fixes the number that ends a backup's name, which lets tests compare whole folder
 * listings. Texts, names and messages are compared exactly, so a change of wording or layout in
 * the store shows up here.
 */
#include "core/config/settings_store.h"
#include "orvi_test_paths.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/config/normalize.h"
#include "base/log.h"
#include "support/temp_dir.h"

namespace {

using namespace launcher_core;
using namespace launcher_core::config;
namespace stdfs = std::filesystem;

struct LogLine {
  log::Level level;
  std::string message;
  std::vector<log::Field> fields;

  // A missing field gives a marker instead of an empty string, so a test can tell "not logged"
  // from "logged empty". With duplicate names the first one wins.
  std::string field(const std::string& name) const {
    for (const auto& f : fields) {
      if (f.name == name) return f.value;
    }
    return "<absent>";
  }
};

// Captures the log lines written while it lives.
class LogCapture {
 public:
  LogCapture() {
    // The sink keeps a pointer to this object, which therefore has to stay in place; the mutex
    // member already rules out copying and moving it.
    previous_ = log::set_sink([this](log::Level level, std::string_view target,
                                     std::string_view message, const std::vector<log::Field>& f) {
      // Other targets are dropped so that the line counts asserted below depend on the settings
      // code alone.
      if (target != kSettingsLogTarget) return;
      std::lock_guard lock(mutex_);
      lines_.push_back({level, std::string(message), f});
    });
  }
  // Restores the earlier sink before the members die, since the sink writes to them. Nested
  // captures must end in reverse order for this to work.
  ~LogCapture() { log::set_sink(previous_); }
  std::vector<LogLine> lines() {
    // Returns a copy taken under the lock, so a test can walk it while the sink adds more lines.
    std::lock_guard lock(mutex_);
    return lines_;
  }

 private:
  log::Sink previous_;
  std::mutex mutex_;
  std::vector<LogLine> lines_;
};

std::vector<stdfs::path> entries(const stdfs::path& dir) {
  std::vector<stdfs::path> out;
  for (const auto& e : stdfs::directory_iterator(dir)) out.push_back(e.path().filename());
  // Directory iteration has no fixed order; sorting makes the listing comparable with a literal
  // vector.
  std::sort(out.begin(), out.end());
  return out;
}

TEST(SettingsStore, MissingFileGivesDefaultsAndWritesNothing) {
  orvi_test::TempDir dir;
  LogCapture logs;
  auto store = SettingsStore::load(dir / "settings.json");
  EXPECT_EQ(store.snapshot(), Settings{});
  EXPECT_TRUE(entries(dir.path()).empty());
  EXPECT_TRUE(logs.lines().empty());
}

TEST(SettingsStore, LoadNormalisesButNeverRewrites) {
  orvi_test::TempDir dir;
  const std::string text =
      R"({"appearance":{"accentHue":725.5,"accentChroma":2},"download":{"maxConcurrency":1000}})";
  orvi_test::write_file(dir / "settings.json", text);
  auto store = SettingsStore::load(dir / "settings.json");
  const Settings s = store.snapshot();
  // Hue wraps round the circle, 725.5 - 2 * 360 = 5.5, while the other two are cut to their upper
  // limits: chroma 2 becomes 0.3 and concurrency 1000 becomes 128.
  EXPECT_DOUBLE_EQ(s.appearance.accent_hue, 5.5);
  EXPECT_DOUBLE_EQ(s.appearance.accent_chroma, 0.3);
  EXPECT_EQ(s.download.max_concurrency, 128u);
  EXPECT_EQ(s.download.concurrency_mode, ConcurrencyMode::Manual);  // upgraded older layout
  // The file still holds the out-of-range numbers: loading corrects the record in memory and
  // leaves the bytes to the next save.
  EXPECT_EQ(orvi_test::read_file(dir / "settings.json"), text);
}

TEST(SettingsStore, DamagedFileIsMovedAsideAndDefaultsUsed) {
  // An unknown theme name, a number given as a string, a byte order mark before the JSON, and
  // valid JSON that is no object. One wrong value is enough to set the whole file aside.
  for (const char* text : {R"({"appearance":{"theme":"blue"}})",
                           R"({"download":{"maxConcurrency":"32"},"worlds":{"autoBackup":true}})",
                           "\xEF\xBB\xBF{}", "null"}) {
    orvi_test::TempDir dir;
    LogCapture logs;
    ManualClock clock(1'712'345'678'901ULL);
    orvi_test::write_file(dir / "settings.json", text);
    auto store = SettingsStore::load(dir / "settings.json", clock);
    EXPECT_EQ(store.snapshot(), Settings{}) << text;
    // Comparing the full listing proves two things at once: the damaged file has left its place,
    // and load has not written a fresh one there.
    ASSERT_EQ(entries(dir.path()), std::vector<stdfs::path>{"settings.json.corrupt-1712345678901"})
        << text;
    EXPECT_EQ(orvi_test::read_file(dir / "settings.json.corrupt-1712345678901"), text);
    const auto lines = logs.lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].level, log::Level::Warn);
    EXPECT_EQ(lines[0].message, "设置文件已损坏，已备份并恢复默认设置");
    EXPECT_EQ(lines[0].field("path"), (dir / "settings.json").string());
    EXPECT_EQ(lines[0].field("backup"), (dir / "settings.json.corrupt-1712345678901").string());
    // Both checks are needed: the marker for a missing field is itself not empty, so the next line
    // alone would pass without a reason.
    EXPECT_NE(lines[0].field("reason"), "<absent>");
    EXPECT_FALSE(lines[0].field("reason").empty());
  }
}

TEST(SettingsStore, EarlierBackupIsNeverReplaced) {
  orvi_test::TempDir dir;
  ManualClock clock(5000);
  orvi_test::write_file(dir / "settings.json.corrupt-5000", "first");
  orvi_test::write_file(dir / "settings.json", "second");
  // The name for 5000 is taken, so the search goes up by one and finds 5001 free.
  EXPECT_EQ(backup_corrupt_settings(dir / "settings.json", "bad", clock),
            dir / "settings.json.corrupt-5001");
  EXPECT_EQ(orvi_test::read_file(dir / "settings.json.corrupt-5000"), "first");
  EXPECT_EQ(orvi_test::read_file(dir / "settings.json.corrupt-5001"), "second");
}

// Whatever stands in settings.json's place and cannot be read goes aside instead of being replaced
// by the first save; a FIFO or a device never holds up the start.
TEST(SettingsStore, UnreadableFileIsMovedAsideNotOverwritten) {
  // One byte over the limit, the smallest size that has to be refused.
  const std::string big(kSettingsMaxBytes + 1, ' ');
  struct Case {
    const char* what;
    std::function<void(const stdfs::path&)> make;
  } cases[] = {
      {"folder", [](const stdfs::path& p) { stdfs::create_directory(p); }},
      {"fifo", [](const stdfs::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }},
      {"link to a device", [](const stdfs::path& p) { stdfs::create_symlink("/dev/zero", p); }},
      {"huge file", [&](const stdfs::path& p) { orvi_test::write_file(p, big); }},
  };
  for (const auto& c : cases) {
    orvi_test::TempDir dir;
    LogCapture logs;
    ManualClock clock(7000);
    const stdfs::path file = dir / "settings.json";
    c.make(file);
    // Opening a FIFO for reading normally waits for a writer, and /dev/zero has no end, so a plain
    // read of either would hang here.
    auto store = SettingsStore::load(file, clock);
    EXPECT_EQ(store.snapshot(), Settings{}) << c.what;
    EXPECT_EQ(entries(dir.path()), std::vector<stdfs::path>{"settings.json.corrupt-7000"}) << c.what;
    const auto lines = logs.lines();
    // Two lines, unlike the damaged file's one: the failed read is logged first, then the move.
    ASSERT_EQ(lines.size(), 2u) << c.what;
    EXPECT_EQ(lines[0].message, "读取设置失败，本次使用默认设置");
    EXPECT_EQ(lines[1].message, "设置文件已损坏，已备份并恢复默认设置");
    Settings s;
    s.appearance.theme = ThemeMode::Dark;
    ASSERT_TRUE(store.save(s).ok()) << c.what;
    // symlink_status looks at the link itself, so the moved link counts as present whatever it
    // points to.
    EXPECT_TRUE(stdfs::exists(stdfs::symlink_status(dir / "settings.json.corrupt-7000"))) << c.what;
  }
}

// A backup name that cannot even be checked (here: too long for the file system) ends the search
// at once; the file stays and no save replaces it.
TEST(SettingsStore, FileThatCannotBeMovedAsideIsNeverSaved) {
  orvi_test::TempDir dir;
  LogCapture logs;
  // The name has 240 + 5 = 245 bytes, which fits the usual limit of 255. The suffix
  // ".corrupt-1712345678901" adds 22 and makes 267, so the backup's name is refused.
  const stdfs::path file = dir / (std::string(240, 'n') + ".json");
  orvi_test::write_file(file, "{not json");
  EXPECT_EQ(backup_corrupt_settings(file, "bad", ManualClock(1'712'345'678'901ULL)), std::nullopt);
  auto store = SettingsStore::load(file);
  EXPECT_EQ(store.snapshot(), Settings{});
  auto saved = store.update([](Settings& s) { s.appearance.theme = ThemeMode::Dark; });
  // The save has to fail, because writing would destroy the sole copy of the unreadable text. The
  // dark theme is not kept in memory either.
  ASSERT_FALSE(saved.ok());
  EXPECT_EQ(saved.error().kind, SettingsError::Kind::Write);
  EXPECT_NE(saved.error().cause.find("本次不保存设置"), std::string::npos) << saved.error().cause;
  EXPECT_EQ(orvi_test::read_file(file), "{not json");
  EXPECT_EQ(store.snapshot(), Settings{});
  const auto lines = logs.lines();
  ASSERT_FALSE(lines.empty());
  // Looks at the last line because the direct backup call above runs under the same capture.
  EXPECT_EQ(lines.back().message, "设置文件已损坏，备份失败，本次使用默认设置");
  EXPECT_EQ(lines.back().field("error"), "File name too long");
}

TEST(SettingsStore, SaveWritesTheExactFileAndHoldsTheNormalisedRecord) {
  orvi_test::TempDir dir;
  LogCapture logs;
  SettingsStore store(dir / "settings.json", Settings{});
  Settings s;
  s.download.max_concurrency = 500;
  s.game.directory = "  /games/mc  ";
  s.download.custom_doh_url = "https://10.0.0.1/dns-query";
  const auto saved = store.save(s);
  ASSERT_TRUE(saved.ok());
  // Save normalises first: 500 is cut to 128, the spaces round the folder are trimmed, and the
  // resolver URL with a private address is dropped. The caller's own record keeps the raw values,
  // so the returned one is what to go on with.
  EXPECT_EQ(saved->download.max_concurrency, 128u);
  EXPECT_EQ(saved->game.directory, "/games/mc");
  EXPECT_EQ(saved->download.custom_doh_url, std::nullopt);
  EXPECT_EQ(store.snapshot(), *saved);

  const std::string bytes = orvi_test::read_file(dir / "settings.json");
  EXPECT_EQ(bytes, settings_file_bytes(*saved));
  ASSERT_GE(bytes.size(), 2u);
  EXPECT_EQ(bytes.substr(bytes.size() - 2), "}\n");
  EXPECT_EQ(bytes.find('\r'), std::string::npos);
  struct stat st {};
  ASSERT_EQ(::stat((dir / "settings.json").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);  // may hold a proxy's user name

  // Normalising a normalised record changes nothing, so a second save gives the same bytes and a
  // load gives the same record.
  ASSERT_TRUE(store.save(*saved).ok());
  EXPECT_EQ(orvi_test::read_file(dir / "settings.json"), bytes);
  EXPECT_EQ(SettingsStore::load(dir / "settings.json").snapshot(), *saved);

  const auto lines = logs.lines();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].message, "设置已保存");
  EXPECT_EQ(lines[0].field("path"), (dir / "settings.json").string());
}

TEST(SettingsStore, DefaultRecordFileMatchesTheFixture) {
  orvi_test::TempDir dir;
  SettingsStore store(dir / "settings.json", Settings{});
  ASSERT_TRUE(store.save(Settings{}).ok());
  // Compared byte by byte: a changed default, key order or indent fails here until the fixture
  // changes too.
  EXPECT_EQ(orvi_test::read_file(dir / "settings.json"),
            orvi_test::read_file(std::string(ORVI_FIXTURES_DIR) + "/config/default-settings.json"));
}

TEST(SettingsStore, FailedSaveChangesNothing) {
  orvi_test::TempDir dir;
  // A plain file stands where the parent folder should be. This makes the write fail for root as
  // well, which a permission bit would not.
  orvi_test::write_file(dir / "not-a-folder", "x");
  SettingsStore store(dir / "not-a-folder" / "settings.json", Settings{});
  Settings s;
  s.appearance.theme = ThemeMode::Dark;
  const auto saved = store.save(s);
  ASSERT_FALSE(saved.ok());
  EXPECT_EQ(saved.error().kind, SettingsError::Kind::Write);
  EXPECT_EQ(saved.error().to_string(), "保存设置失败");
  EXPECT_TRUE(saved.error().write.has_value());
  // The held record may change only after the write has succeeded; otherwise the program would run
  // on settings that are gone at the next start.
  EXPECT_EQ(store.snapshot(), Settings{});
  EXPECT_EQ(orvi_test::read_file(dir / "not-a-folder"), "x");
}

TEST(SettingsStore, ConcurrentUpdatesOfDifferentSettingsBothSurvive) {
  orvi_test::TempDir dir;
  SettingsStore store(dir / "settings.json", Settings{});
  constexpr int kRounds = 25;
  // Each update must read, change and save as one step. If a thread worked on an older snapshot,
  // it would write back the other thread's old value and lose increments.
  std::thread a([&] {
    for (int i = 0; i < kRounds; ++i) {
      ASSERT_TRUE(store.update([](Settings& s) { s.game.max_memory_mb += 1; }).ok());
    }
  });
  std::thread b([&] {
    for (int i = 0; i < kRounds; ++i) {
      ASSERT_TRUE(store.update([](Settings& s) { s.download.speed_limit_kib_per_sec += 10; }).ok());
    }
  });
  a.join();
  b.join();
  const Settings held = store.snapshot();
  // The defaults are 4096 and 0, so 25 rounds each give 4096 + 25 = 4121 and 10 * 25 = 250.
  EXPECT_EQ(held.game.max_memory_mb, 4096u + kRounds);
  EXPECT_EQ(held.download.speed_limit_kib_per_sec, 10u * kRounds);
  // The last file written must match the record held, so writes have to reach the disk in the
  // order of the updates.
  EXPECT_EQ(SettingsStore::load(dir / "settings.json").snapshot(), held);
}

}  // namespace
