// The diagnostic bundle: a real zip with its entries in order, the summary and the redaction of
// every text (credentials, chat lines, the game directory, the home folder, the server).
#include <gtest/gtest.h>
#include <zip.h>

#include <nlohmann/json.hpp>

#include "core/launch/diagnostics/bundle.h"
#include "support/temp_dir.h"

namespace {

namespace stdfs = std::filesystem;
using namespace launcher_core::launch;
using record::LaunchOutcome;
using record::LaunchRecord;

struct Entry {
  std::string name;
  std::string data;
  time_t mtime;
};

std::vector<Entry> unzip(const std::string& bytes) {
  zip_error_t ze;
  zip_error_init(&ze);
  zip_source_t* src = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &ze);
  zip_t* z = zip_open_from_source(src, ZIP_RDONLY | ZIP_CHECKCONS, &ze);
  EXPECT_NE(z, nullptr);
  std::vector<Entry> out;
  if (!z) return out;
  for (zip_int64_t i = 0; i < zip_get_num_entries(z, 0); ++i) {
    zip_stat_t st;
    zip_stat_index(z, static_cast<zip_uint64_t>(i), 0, &st);
    EXPECT_EQ(st.comp_method, ZIP_CM_DEFLATE) << st.name;
    std::string data(st.size, '\0');
    zip_file_t* f = zip_fopen_index(z, static_cast<zip_uint64_t>(i), 0);
    zip_fread(f, data.data(), st.size);
    zip_fclose(f);
    out.push_back({st.name, data, st.mtime});
  }
  zip_close(z);
  return out;
}

TEST(DiagnosticBundle, RedactedEntriesInOrder) {
  orvi_test::TempDir root;
  const stdfs::path game = root / "home/alice/games/pack", home = root / "home/alice";
  const std::string id = "0000000000001-aaaaaa";
  const stdfs::path dir = record::launches_dir(game);
  const std::string access = "eyJhbGciOiJIUzI1NiJ9.eyJzdWIiOiIxMjM0NTY3ODkwIn0.c2lnbmF0dXJlc2lnbmF0dXJl";
  const std::string refresh = "M.C507_BAY.0.U.-CmR4nd0mR3fr3shT0k3n";
  LaunchRecord r;
  r.id = id;
  r.started_at = 1700000000000;
  r.game_version = "1.20.1";
  r.outcome = LaunchOutcome::Crashed;
  r.exit_code = -805306369;
  r.error = "进不了服务器 play.example.net\n[CHAT] <bob> hi";
  r.quick_play = record::QuickPlayRecord::server("play.example.net");
  r.mods.push_back({"Sodium", "0.5.3", "sodium.jar", true, std::nullopt});
  orvi_test::write_file(dir / (id + ".json"), record::record_file_text(r));
  orvi_test::write_file(dir / (id + ".log"),
                        "[00:00:01] [main/INFO]: Loading from " + game.string() + "/mods\r\n"
                        "[00:00:02] [Render thread/INFO]: [CHAT] <bob> my password is hunter2\r\n"
                        "[00:00:03] [main/INFO]: --accessToken " + access + " refresh_token=" + refresh + "\r\n"
                        "[00:00:04] [main/INFO]: Connecting to play.example.net, 25565\r\n"
                        "[00:00:05] [main/ERROR]: java.lang.OutOfMemoryError: Java heap space in " + home.string() + "/x\r\n");

  auto bytes = diagnostics::build_diagnostic_bundle(game, id, home, "0.7.0");
  ASSERT_TRUE(bytes) << bytes.error().to_string();
  auto entries = unzip(bytes.value());
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].name, "record.json");
  EXPECT_EQ(entries[1].name, "game.log");
  for (const auto& e : entries) {
    struct tm t;
    localtime_r(&e.mtime, &t);
    EXPECT_EQ(t.tm_year + 1900, 1980) << e.name;
    EXPECT_EQ(t.tm_mon, 0);
    EXPECT_EQ(t.tm_mday, 1);
    for (const std::string& secret : {access, refresh, home.string(), std::string("alice"), std::string("hunter2"),
                                      std::string("play.example.net")}) {
      EXPECT_EQ(e.data.find(secret), std::string::npos) << e.name << " holds " << secret;
    }
  }
  const auto summary = nlohmann::ordered_json::parse(entries[0].data);
  EXPECT_EQ(summary["diagnosis"], "memory");
  EXPECT_EQ(summary["error"], "进不了服务器 <server>");
  EXPECT_EQ(summary["exitCode"], -805306369);
  EXPECT_TRUE(summary["endedAt"].is_null());
  EXPECT_EQ(summary["launcherVersion"], "0.7.0");
  EXPECT_EQ(summary["mods"][0].dump(), R"({"enabled":true,"fileName":"sodium.jar","source":null,"title":"Sodium","version":"0.5.3"})");
  std::vector<std::string> keys;
  for (auto it = summary.begin(); it != summary.end(); ++it) keys.push_back(it.key());
  EXPECT_TRUE(std::is_sorted(keys.begin(), keys.end()));
  EXPECT_EQ(keys.size(), 14u);
  EXPECT_NE(entries[0].data.find("\"startedAt\": 1700000000000.0\n}"), std::string::npos);
  EXPECT_EQ(entries[0].data.back(), '}');
  EXPECT_EQ(entries[1].data,
            "[00:00:01] [main/INFO]: Loading from <game-dir>/mods\n"
            "[00:00:03] [main/INFO]: --accessToken <redacted> refresh_token=<redacted>\n"
            "[00:00:04] [main/INFO]: Connecting to <server>, 25565\n"
            "[00:00:05] [main/ERROR]: java.lang.OutOfMemoryError: Java heap space in <home>/x");

  // Only a crash report: record.json and crash-report.txt.
  stdfs::remove(dir / (id + ".log"));
  orvi_test::write_file(dir / (id + ".crash.txt"), "report\r\n");
  entries = unzip(diagnostics::build_diagnostic_bundle(game, id, std::nullopt).value());
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[1].name, "crash-report.txt");
  EXPECT_EQ(entries[1].data, "report\r\n");
  stdfs::remove(dir / (id + ".crash.txt"));
  EXPECT_EQ(unzip(diagnostics::build_diagnostic_bundle(game, id, std::nullopt).value()).size(), 1u);
  EXPECT_FALSE(diagnostics::build_diagnostic_bundle(game, "0000000000009-aaaaaa", std::nullopt));
}

TEST(DiagnosticBundle, PathForms) {
  const stdfs::path game = "C:\\Users\\Al\\game";
  EXPECT_EQ(diagnostics::redact_for_bundle("a C:\\Users\\Al\\game\\x C:/Users/Al/game/y C:\\\\Users\\\\Al\\\\game z "
                                           "c:\\users\\al\\game C:\\Users\\Al\\other",
                                           game, stdfs::path("C:\\Users\\Al"), std::nullopt),
            "a <game-dir>\\x <game-dir>/y <game-dir> z c:\\users\\al\\game <home>\\other");
}

}  // namespace
