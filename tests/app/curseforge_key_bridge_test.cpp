// The CurseForge key through the settings of the real launcher (portable mode: its credential
// store lives in memory): a key an older settings file kept in the clear is moved out of the file
// and used; the settings show a stored key only by its marker; a new key is used at once, the
// marker keeps it, a text with a space is refused, an empty one removes it and turns CurseForge
// off; no key ever reaches the settings file or a log.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "fakes/curseforge_api.h"
#include "fakes/test_ca.h"
#include "support/running_launcher.h"

namespace stdfs = std::filesystem;
using nlohmann::json;
using orvi_test::call;

namespace {

constexpr const char* kCkLegacy = "k-legacy-0123456789";
constexpr const char* kCkNew = "k-new-9876543210";

// Every file of the data folder (settings, logs, side files) as one text.
std::string ck_all_files(const stdfs::path& data) {
  std::string out;
  for (const auto& e : stdfs::recursive_directory_iterator(data))
    if (e.is_regular_file()) out += orvi_test::read_file(e.path());
  return out;
}

// The key of the newest search that reached the CurseForge API.
std::optional<std::string> ck_last_key(const orvi_test::FakeCurseForgeApi& cf) {
  auto asked = cf.requests_to("api.curseforge.com");
  if (asked.empty()) return std::nullopt;
  return asked.back().header("x-api-key");
}

// A search the launcher has not cached (each call asks for a shorter part of "Tool").
json ck_search(orvi_test::RunningLauncher& launcher, int want = 200) {
  static const char* const kParts[] = {"tool", "ool", "too", "oo", "to", "ol", "t", "o", "l"};
  static size_t next = 0;
  return call(launcher, "curseforge_search", {{"query", kParts[next++ % 9]}, {"kind", "mod"}, {"offset", 0}}, want);
}

}  // namespace

TEST(CurseForgeKeyBridge, StoredOutsideTheSettingsFileNeverShownAndUsedAtOnce) {
  ORVI_SKIP_WITHOUT_TEST_SEAMS();
  orvi_test::FakeCurseForgeApi cf;
  cf.add_mod({{"id", 10}, {"name", "Tool"}, {"classId", 6}});
  std::string connect;
  for (const auto& c : cf.connect_to()) connect += (connect.empty() ? "" : ",") + c.host + ":443:127.0.0.1:" + std::to_string(c.to_port);
  orvi_test::RunningLauncher launcher(
      {{"ORVI_TEST_CA_FILE", orvi_test::TestCa::shared().ca_file().string()}, {"ORVI_TEST_CONNECT_TO", connect}},
      [](const stdfs::path& data) {
        orvi_test::write_file(data / "settings.json", json{{"curseforgeApiKey", kCkLegacy}}.dump());
      });
  const stdfs::path settings_file = launcher.data_dir() / "settings.json";

  // The older file's key is used, shown only by its marker, and gone from the file.
  json shown = call(launcher, "settings_get", json::object());
  EXPECT_EQ(shown["curseforgeApiKey"], "(stored key)") << shown.dump();
  EXPECT_EQ(ck_search(launcher)["hits"].size(), 1u);
  EXPECT_EQ(ck_last_key(cf), kCkLegacy);
  EXPECT_EQ(orvi_test::read_file(settings_file).find(kCkLegacy), std::string::npos);

  // A new key is used at once; the marker given back keeps it.
  json with_new = shown;
  with_new["curseforgeApiKey"] = std::string("  ") + kCkNew + " ";
  json saved = call(launcher, "settings_set", {{"settings", with_new}});
  EXPECT_EQ(saved["curseforgeApiKey"], "(stored key)") << saved.dump();
  ck_search(launcher);
  EXPECT_EQ(ck_last_key(cf), kCkNew);
  saved["appearance"]["reduceMotion"] = true;
  EXPECT_EQ(call(launcher, "settings_set", {{"settings", saved}})["curseforgeApiKey"], "(stored key)");
  ck_search(launcher);
  EXPECT_EQ(ck_last_key(cf), kCkNew);

  // A text that cannot be a key is refused and changes nothing.
  json bad = saved;
  bad["curseforgeApiKey"] = "two words";
  EXPECT_EQ(call(launcher, "settings_set", {{"settings", bad}}, 400)["code"], "settings.invalid_curseforge_key");
  ck_search(launcher);
  EXPECT_EQ(ck_last_key(cf), kCkNew);

  // An empty key removes it: CurseForge is off and nothing more reaches it.
  json removed = saved;
  removed["curseforgeApiKey"] = "";
  json after = call(launcher, "settings_set", {{"settings", removed}});
  EXPECT_FALSE(after.contains("curseforgeApiKey")) << after.dump();
  EXPECT_FALSE(call(launcher, "settings_get", json::object()).contains("curseforgeApiKey"));
  const size_t asked = cf.requests_to("api.curseforge.com").size();
  EXPECT_EQ(ck_search(launcher, 400)["code"], "curseforge.no_key");
  EXPECT_EQ(cf.requests_to("api.curseforge.com").size(), asked);
  // A page cached while there was a key is not served without one.
  EXPECT_EQ(call(launcher, "curseforge_search", {{"query", "tool"}, {"kind", "mod"}, {"offset", 0}}, 400)["code"],
            "curseforge.no_key");

  // Neither key is in any file the launcher wrote, its logs included.
  const std::string files = ck_all_files(launcher.data_dir());
  EXPECT_EQ(files.find(kCkLegacy), std::string::npos);
  EXPECT_EQ(files.find(kCkNew), std::string::npos);
}
