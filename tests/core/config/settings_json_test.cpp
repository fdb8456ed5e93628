#include "core/config/settings_json.h"
#include "orvi_test_paths.h"

#include <gtest/gtest.h>

#include <functional>
#include <nlohmann/json.hpp>
#include <string>

#include "core/config/normalize.h"
#include "support/temp_dir.h"

namespace {

using namespace launcher_core::config;
using nlohmann::json;

std::string golden_default_file() {
  return orvi_test::read_file(std::string(ORVI_FIXTURES_DIR) + "/config/default-settings.json");
}

// The compact form of the golden document: line breaks, indentation and the space after colons
// removed (safe here: no text of the default record holds ": " or a line break).
std::string compact(std::string pretty) {
  std::string out;
  for (std::size_t i = 0; i < pretty.size(); ++i) {
    if (pretty[i] == '\n') {
      while (i + 1 < pretty.size() && pretty[i + 1] == ' ') ++i;
      continue;
    }
    if (pretty[i] == ':' && i + 1 < pretty.size() && pretty[i + 1] == ' ') {
      out += ':';
      ++i;
      continue;
    }
    out += pretty[i];
  }
  return out;
}

TEST(SettingsJson, FileAndWireFormsOfTheDefaultRecord) {
  const std::string golden = golden_default_file();
  ASSERT_FALSE(golden.empty());
  ASSERT_EQ(golden.back(), '\n');
  EXPECT_EQ(serialize_settings(Settings{}) + "\n", golden);
  EXPECT_EQ(settings_to_wire(Settings{}), compact(golden.substr(0, golden.size() - 1)));

  const json wire = json::parse(settings_to_wire(Settings{}));
  EXPECT_EQ(wire.size(), 8u);
  EXPECT_EQ(wire["download"].size(), 20u);
  EXPECT_EQ(wire["game"].size(), 16u);
  EXPECT_TRUE(wire["download"]["customDohUrl"].is_null());
}

TEST(SettingsJson, FileFormOfListsAndTexts) {
  Settings s;
  s.game.env_vars = {{"A", "\xE4\xB8\xAD\"\\\n\x01"}, {"B", "/x"}};
  s.download.claim_folder = "D:\\Downloads";
  const std::string text = serialize_settings(s);
  EXPECT_NE(text.find("    \"envVars\": [\n"
                      "      {\n"
                      "        \"name\": \"A\",\n"
                      "        \"value\": \"\xE4\xB8\xAD\\\"\\\\\\n\\u0001\"\n"
                      "      },\n"
                      "      {\n"
                      "        \"name\": \"B\",\n"
                      "        \"value\": \"/x\"\n"
                      "      }\n"
                      "    ],\n"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("\"claimFolder\": \"D:\\\\Downloads\""), std::string::npos);
  EXPECT_EQ(settings_from_document(text).value(), s);
}

// A record whose keys with defaults of their own all differ from the defaults, so that reading
// them as absent shows the default.
Settings non_default_record() {
  Settings s;
  s.download.move_claimed_files = true;
  s.download.claim_folder = "C:\\claims";
  s.download.source_policy = DownloadSourcePolicy::Auto;
  s.download.concurrency_mode = ConcurrencyMode::Manual;
  s.download.segment_mode = SegmentMode::Off;
  s.download.max_segments_per_file = 3;
  s.download.disk_write_mode = DiskWriteMode::Manual;
  s.download.max_disk_writers = 4;
  s.download.speed_limit_kib_per_sec = 100;
  s.download.metered_policy = MeteredPolicy::Allow;
  s.download.metered_speed_limit_kib_per_sec = 999;
  s.download.local_reuse_enabled = false;
  s.download.custom_doh_url = "https://dns.example.com/q";
  s.download.custom_mirror_root = "https://m.example.com";
  s.download.modrinth_fallback_mirror = true;
  s.game.directory = "D:\\mc";
  s.worlds.backup_dir = "E:\\backups";
  s.sync.command_history = true;
  s.sync.hotbar = true;
  return s;
}

TEST(SettingsWire, AbsentKeysWithDefaultsOfTheirOwn) {
  struct Case {
    const char* section;
    const char* key;
    std::function<bool(const Settings&)> has_default;
  };
  const Settings d;
  const Case cases[] = {
      {"download", "moveClaimedFiles", [&](const Settings& s) { return !s.download.move_claimed_files; }},
      {"download", "claimFolder", [&](const Settings& s) { return !s.download.claim_folder; }},
      {"download", "sourcePolicy", [&](const Settings& s) { return s.download.source_policy == d.download.source_policy; }},
      {"download", "concurrencyMode", [&](const Settings& s) { return s.download.concurrency_mode == ConcurrencyMode::Auto; }},
      {"download", "segmentMode", [&](const Settings& s) { return s.download.segment_mode == SegmentMode::Auto; }},
      {"download", "maxSegmentsPerFile", [&](const Settings& s) { return s.download.max_segments_per_file == 16; }},
      {"download", "diskWriteMode", [&](const Settings& s) { return s.download.disk_write_mode == DiskWriteMode::Auto; }},
      {"download", "maxDiskWriters", [&](const Settings& s) { return s.download.max_disk_writers == 12; }},
      {"download", "speedLimitKibPerSec", [&](const Settings& s) { return s.download.speed_limit_kib_per_sec == 0; }},
      {"download", "meteredPolicy", [&](const Settings& s) { return s.download.metered_policy == MeteredPolicy::Warn; }},
      {"download", "meteredSpeedLimitKibPerSec", [&](const Settings& s) { return s.download.metered_speed_limit_kib_per_sec == 2048; }},
      {"download", "localReuseEnabled", [&](const Settings& s) { return s.download.local_reuse_enabled; }},
      {"download", "customDohUrl", [&](const Settings& s) { return !s.download.custom_doh_url; }},
      {"download", "customMirrorRoot", [&](const Settings& s) { return !s.download.custom_mirror_root; }},
      {"download", "modrinthFallbackMirror", [&](const Settings& s) { return !s.download.modrinth_fallback_mirror; }},
      {"game", "directory", [&](const Settings& s) { return !s.game.directory; }},
      {"worlds", "backupDir", [&](const Settings& s) { return !s.worlds.backup_dir; }},
      {"sync", "commandHistory", [&](const Settings& s) { return !s.sync.command_history; }},
      {"sync", "hotbar", [&](const Settings& s) { return !s.sync.hotbar; }},
  };
  const json full = json::parse(settings_to_wire(non_default_record()));
  for (const Case& c : cases) {
    json j = full;
    ASSERT_EQ(j[c.section].erase(c.key), 1u) << c.key;
    const auto read = settings_from_wire(j.dump());
    ASSERT_TRUE(read.ok()) << c.key << ": " << read.error().to_string();
    EXPECT_TRUE(c.has_default(*read)) << c.key;
  }
  // Every key present reads back the record as sent.
  EXPECT_EQ(settings_from_wire(full.dump()).value(), non_default_record());
}

TEST(SettingsWire, RejectsWhatDoesNotFitItsType) {
  struct Case {
    const char* pointer;   // JSON pointer of the key
    std::optional<json> value;  // no value: the key is removed
    const char* mentions;  // a word the error must hold
  };
  const Case cases[] = {
      {"/schemaVersion", std::nullopt, "schemaVersion"},
      {"/autoCheckUpdates", std::nullopt, "autoCheckUpdates"},
      {"/appearance/theme", std::nullopt, "theme"},
      {"/download/dohEnabled", std::nullopt, "dohEnabled"},
      {"/download/proxy/port", std::nullopt, "port"},
      {"/game/releaseWebviewWhilePlaying", std::nullopt, "releaseWebviewWhilePlaying"},
      {"/worlds/keepBackups", std::nullopt, "keepBackups"},
      {"/sync/servers", std::nullopt, "servers"},
      {"/sync/optionsCategories/video", std::nullopt, "video"},
      {"/download/proxy/port", json(70000), "u16"},
      {"/download/maxDiskWriters", json(256), "u8"},
      {"/download/maxConcurrency", json(-1), "u32"},
      {"/download/maxConcurrency", json(4294967296ULL), "u32"},
      {"/download/maxConcurrency", json("32"), "u32"},
      {"/download/maxConcurrency", json(8.0), "u32"},
      {"/game/maxMemoryMb", json(1024.5), "u32"},
      {"/appearance/theme", json("Dark"), "Dark"},
      {"/appearance/effects", json("ultra"), "ultra"},
      {"/download/preferredPlatform", json("CurseForge"), "CurseForge"},
      {"/game/afterLaunch", json("Keep"), "Keep"},
      {"/game/defaultLanguage", json("zh_cn"), "zh_cn"},
      {"/game/gcPreset", json("g1"), "g1"},
      {"/game/jvmArgs", json(nullptr), "string"},
      {"/game/customWindowTitle", json(nullptr), "string"},
      {"/appearance", json(1), "struct Appearance"},
      {"/download/proxy", json::array(), "ProxySettings"},
      {"/game/envVars", json::array({{{"name", "A"}}}), "value"},
  };
  const json full = json::parse(settings_to_wire(Settings{}));
  for (const Case& c : cases) {
    json j = full;
    const json::json_pointer ptr(c.pointer);
    if (c.value) {
      j[ptr] = *c.value;
    } else {
      j[ptr.parent_pointer()].erase(ptr.back());
    }
    const auto read = settings_from_wire(j.dump());
    ASSERT_FALSE(read.ok()) << c.pointer;
    EXPECT_NE(read.error().to_string().find(c.mentions), std::string::npos)
        << c.pointer << ": " << read.error().to_string();
  }
}

TEST(SettingsWire, AcceptsWhatNormalisationRepairs) {
  json j = json::parse(settings_to_wire(Settings{}));
  j["schemaVersion"] = 7;
  j["appearance"]["accentHue"] = 400;
  j["download"]["proxy"]["port"] = 0;
  j["download"]["maxSegmentsPerFile"] = 200;
  j["download"]["claimFolder"] = nullptr;
  j["game"]["afterLaunch"] = "release";
  j["game"]["releaseWebviewWhilePlaying"] = false;
  j["laterSetting"] = {{"x", 1}};
  j["appearance"]["laterKey"] = true;
  j["game"]["window"]["laterKey"] = "x";
  j["download"]["proxy"]["laterKey"] = 1;
  const auto read = settings_from_wire(j.dump());
  ASSERT_TRUE(read.ok()) << read.error().to_string();
  const Settings n = normalize(*read);
  EXPECT_EQ(n.schema_version, 2u);
  EXPECT_EQ(n.download.proxy.port, 7890);
  EXPECT_EQ(n.download.max_segments_per_file, 32);
  EXPECT_TRUE(n.game.release_webview_while_playing);
  const std::string wire = settings_to_wire(n);
  EXPECT_NE(wire.find("\"accentHue\":40.0,"), std::string::npos) << wire;
  EXPECT_EQ(wire.find("laterKey"), std::string::npos);
  EXPECT_EQ(wire.back(), '}');
}

TEST(SettingsFile, MissingKeysTakeTheirDefaults) {
  struct Case {
    const char* document;
    std::function<void(Settings&)> expect;  // turns the default record into the expected one
  };
  const Case cases[] = {
      {"{}", [](Settings&) {}},
      {R"({"appearance":{"theme":"dark"}})", [](Settings& s) { s.appearance.theme = ThemeMode::Dark; }},
      {R"({"game":{}})", [](Settings&) {}},
      {R"({"game":{"window":{"width":800}}})", [](Settings& s) { s.game.window.width = 800; }},
      {R"({"worlds":{"autoBackup":true}})", [](Settings& s) { s.worlds.auto_backup = true; }},
      {R"({"sync":{"optionsCategories":{"video":true}}})",
       [](Settings& s) { s.sync.options_categories.video = true; }},
      {R"({"download":{"proxy":{"port":1080}}})", [](Settings& s) { s.download.proxy.port = 1080; }},
      {R"({"download":{"claimFolder":null}})", [](Settings&) {}},
      {R"({"game":{"envVars":[{"name":"A","value":"1","later":0}]}})",
       [](Settings& s) { s.game.env_vars = {{"A", "1"}}; }},
      {R"({"later":{"a":1},"appearance":{"later":2,"theme":"light"}})",
       [](Settings& s) { s.appearance.theme = ThemeMode::Light; }},
      {R"({"schemaVersion":7})", [](Settings& s) { s.schema_version = 7; }},
      {R"({"worlds":{"keepBackups":4294967295}})", [](Settings& s) { s.worlds.keep_backups = 4294967295u; }},
      {R"({"download":{"maxConcurrency":1000,"concurrencyMode":"auto"}})",
       [](Settings& s) { s.download.max_concurrency = 1000; }},
      {R"({"appearance":{"theme":"dark","theme":"light"}})",
       [](Settings& s) { s.appearance.theme = ThemeMode::Light; }},
  };
  for (const Case& c : cases) {
    Settings expected;
    c.expect(expected);
    const auto read = settings_from_document(c.document);
    ASSERT_TRUE(read.ok()) << c.document << ": " << read.error().to_string();
    EXPECT_EQ(*read, expected) << c.document;
  }
}

TEST(SettingsFile, UpgradesOlderLayouts) {
  struct Case {
    const char* document;
    AfterLaunchBehavior after;
    ConcurrencyMode concurrency;
  };
  using A = AfterLaunchBehavior;
  using C = ConcurrencyMode;
  const Case cases[] = {
      {R"({"game":{"releaseWebviewWhilePlaying":true}})", A::Release, C::Auto},
      {R"({"game":{"releaseWebviewWhilePlaying":false}})", A::Keep, C::Auto},
      {R"({"game":{"releaseWebviewWhilePlaying":true,"afterLaunch":"minimize"}})", A::Minimize, C::Auto},
      {R"({"download":{"maxConcurrency":8}})", A::Keep, C::Manual},
      {R"({"download":{"maxConcurrency":0}})", A::Keep, C::Manual},
      {R"({"download":{"maxConcurrency":32}})", A::Keep, C::Auto},
      {R"({"download":{}})", A::Keep, C::Auto},
      {R"({"download":{"maxConcurrency":8,"concurrencyMode":"auto"}})", A::Keep, C::Auto},
      {R"({"download":{"maxConcurrency":32,"concurrencyMode":"manual"}})", A::Keep, C::Manual},
      {R"({"download":{"maxConcurrency":8,"source":"mirror"}})", A::Keep, C::Manual},
  };
  for (const Case& c : cases) {
    const auto read = settings_from_document(c.document);
    ASSERT_TRUE(read.ok()) << c.document << ": " << read.error().to_string();
    EXPECT_EQ(read->game.after_launch, c.after) << c.document;
    EXPECT_EQ(read->download.concurrency_mode, c.concurrency) << c.document;
  }
  // The flag disagrees with the kept behaviour until normalisation sets it.
  EXPECT_FALSE(normalize(settings_from_document(
                             R"({"game":{"releaseWebviewWhilePlaying":true,"afterLaunch":"minimize"}})")
                             .value())
                   .game.release_webview_while_playing);

  // The upgrade itself, on values that are not numbers or not objects.
  EXPECT_EQ(migrate_settings_value(json::parse(R"({"download":{"maxConcurrency":-1}})")),
            json::parse(R"({"download":{"maxConcurrency":-1,"concurrencyMode":"auto"}})"));
  EXPECT_EQ(migrate_settings_value(json::parse(R"({"download":{"maxConcurrency":8.0}})")),
            json::parse(R"({"download":{"maxConcurrency":8.0,"concurrencyMode":"auto"}})"));
  EXPECT_EQ(migrate_settings_value(json::parse(R"({"download":{"source":"x"}})")),
            json::parse(R"({"download":{"concurrencyMode":"auto"}})"));
  EXPECT_EQ(migrate_settings_value(json::parse(R"({"download":3,"game":[]})")),
            json::parse(R"({"download":3,"game":[]})"));
  EXPECT_EQ(migrate_settings_value(json::parse("[1]")), json::parse("[1]"));
}

TEST(SettingsFile, DamagedDocuments) {
  const char* damaged[] = {
      "",
      "{",
      "{} x",
      "\xEF\xBB\xBF{}",
      "null",
      "5",
      "\"text\"",
      "[]",
      R"({"appearance":{"theme":"blue"}})",
      R"({"appearance":null})",
      R"({"download":{"maxConcurrency":"32"}})",
      R"({"download":{"maxConcurrency":8.0}})",
      R"({"download":{"maxSegmentsPerFile":256}})",
      R"({"download":{"proxy":{"port":70000}}})",
      R"({"schemaVersion":-1})",
      R"({"game":{"maxMemoryMb":4096.0}})",
      R"({"game":{"gcPreset":"g1"}})",
      R"({"game":{"afterLaunch":"Keep"}})",
      R"({"game":{"defaultLanguage":"zh_cn"}})",
      R"({"game":{"jvmArgs":null}})",
      R"({"game":{"envVars":[{"name":"A"}]}})",
      R"({"worlds":{"keepBackups":4294967296}})",
      R"({"worlds":{"keepBackups":2.5}})",
      R"({"worlds":{"backupDir":5}})",
      R"({"sync":{"optionsCategories":1}})",
  };
  for (const char* doc : damaged) {
    EXPECT_FALSE(settings_from_document(doc).ok()) << doc;
  }
  // A parse error names its place.
  const auto bad = settings_from_document("{\n  \"a\": 1,\n  \"b\" 2\n}");
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error().line, 3u) << bad.error().to_string();
  // So does a value of the wrong type.
  const auto wrong = settings_from_document("{\n  \"game\": {\n    \"maxMemoryMb\": \"4096\"\n  }\n}");
  ASSERT_FALSE(wrong.ok());
  EXPECT_EQ(wrong.error().line, 3u) << wrong.error().to_string();
  EXPECT_NE(wrong.error().to_string().find("u32"), std::string::npos) << wrong.error().to_string();
}

TEST(SettingsFile, MergeReplacesListsAndScalarsWhole) {
  json base = json::parse(R"({"a":{"b":1,"c":[1,2]},"d":2})");
  merge_json_value(base, json::parse(R"({"a":{"c":[3],"e":null},"d":{"x":1}})"));
  EXPECT_EQ(base, json::parse(R"({"a":{"b":1,"c":[3],"e":null},"d":{"x":1}})"));
  merge_json_value(base, json::parse("7"));
  EXPECT_EQ(base, json(7));
}

}  // namespace
