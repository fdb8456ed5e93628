/*
 * Checks the settings record of an instance: its JSON form, the strict rules for reading it, and
 * the functions that list, load and time-stamp records on disk. The first tests convert text to a
 * config and back without touching an instance folder. The store tests write raw records under a
 * temporary root, so that broken ones can be included too. The last test covers values derived
 * from a config: the version id to launch and the game directory.
 */
#include "core/instance/config.h"
#include "orvi_test_paths.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "../../app/log_capture.h"
#include "support/temp_dir.h"

namespace stdfs = std::filesystem;
using namespace launcher_core::instance;
using orvi_test::read_file;
using orvi_test::write_file;

namespace {

std::string fixture(const std::string& name) { return read_file(stdfs::path(ORVI_FIXTURES_DIR) / "instance" / name); }

// The extra text is pasted in just before the closing brace, so it has to start with a comma.
std::string minimal(std::string_view extra = "") {
  return R"({"format":2,"name":"A","gameVersion":"1.20.1","createdAt":1)" + std::string(extra) + "}";
}

// Writes the bytes as given and does not go through the config writer, which lets a test store
// records the writer would not produce.
void put_record(const stdfs::path& root, const std::string& id, const std::string& bytes) {
  write_file(root / "instances" / id / "Orvi" / "instance.json", bytes);
}

}  // namespace

// The fixtures must be in the writer's own form: key order, spacing, number style and final
// newline all count. A change to any of these fails here, because it would rewrite users' files.
TEST(InstanceConfig, FixturesRoundTripByteForByte) {
  for (const char* name : {"full-instance.json", "plain-instance.json"}) {
    const std::string bytes = fixture(name);
    auto config = instance_config_from_json(bytes);
    ASSERT_TRUE(config.ok()) << name << ": " << config.error().to_string();
    auto written = instance_config_to_json(config.value());
    ASSERT_TRUE(written.ok());
    EXPECT_EQ(written.value(), bytes) << name;
  }
  // A round trip alone would not notice a value stored in the wrong member and written back from
  // there, so some members are checked by value.
  auto full = instance_config_from_json(fixture("full-instance.json")).value();
  EXPECT_EQ(full.name, "整合包 \"测试\" \\ 1\n二");
  EXPECT_EQ(full.loader, (LoaderRef{LoaderKind::LegacyFabric, "0.15.3"}));
  EXPECT_EQ(full.link->launcher, launcher_core::external::Launcher::MultiMc);
  EXPECT_EQ(full.overrides.env_vars->size(), 1u);
  EXPECT_EQ(full.overrides.custom_window_title, std::string());
  EXPECT_TRUE(full.overrides.sync_exclusions.servers);
}

TEST(InstanceConfig, MissingKeysTakeTheirDefaultsAndAreWrittenBack) {
  auto config = instance_config_from_json(minimal());
  ASSERT_TRUE(config.ok());
  EXPECT_EQ(config->version_id, "");
  // The time is a floating-point number: the integer 1 is accepted on reading and written back as
  // 1.0.
  EXPECT_EQ(config->created_at, 1.0);
  EXPECT_EQ(config->overrides, InstanceOverrides{});
  std::string text = instance_config_to_json(config.value()).value();
  // These keys are written even when they hold just the default, some of them as null.
  for (const char* key : {"\"loader\": null", "\"versionId\": \"\"", "\"createdAt\": 1.0", "\"source\": null",
                          "\"lastPlayed\": null", "\"recommendedMemoryMb\": null", "\"syncExclusions\": {"}) {
    EXPECT_NE(text.find(key), std::string::npos) << key;
  }
  // These are left out when unset, so null and absent are not written the same way for every key.
  for (const char* key : {"group", "pinnedAt", "coverPreset", "link"}) {
    EXPECT_EQ(text.find(key), std::string::npos) << key;
  }
  // Exactly one newline at the end.
  EXPECT_TRUE(text.ends_with("}\n") && !text.ends_with("\n\n"));
  // Extra keys are dropped; null in the optional-only keys reads as none.
  auto extra = instance_config_from_json(minimal(R"(,"future":{"x":[1]},"group":null,"coverPreset":null)"));
  ASSERT_TRUE(extra.ok());
  EXPECT_FALSE(extra->group);
  // The extra keys leave no trace: the output equals that of the minimal record.
  EXPECT_EQ(instance_config_to_json(extra.value()).value(), text);
  // minimal() already has a format key, so this makes two. A repeated key is an error, not a case
  // of the last one winning.
  EXPECT_EQ(instance_config_from_json(minimal(R"(,"format":7)")).error().message, "duplicate field `format`");
  auto seven = instance_config_from_json(R"({"format":7,"name":"A","gameVersion":"1","createdAt":2})").value();
  // The format number is carried through as read and not reset to 2, so saving doesn't relabel a
  // record.
  EXPECT_NE(instance_config_to_json(seven).value().find("\"format\": 7,"), std::string::npos);
}

TEST(InstanceConfig, RefusesWhatTheRecordDoesNotAllow) {
  // Most entries are a valid record with one thing changed. Types are strict: 2.0 is not an
  // integer, 4294967296 is one more than 32 bits hold, and "1" is not a number. A missing key may
  // have a default where null is still refused, as for overrides and versionId. Names are compared
  // exactly, so "Fabric" and "legacy_fabric" fail. Nested records must be complete: a loader needs
  // its version, a link its gameDir, memory its maximum. Text after the closing brace is refused
  // as well.
  const char* bad[] = {
      "",
      "  \n ",
      R"({"format":2.0,"name":"A","gameVersion":"1","createdAt":1})",
      R"({"format":4294967296,"name":"A","gameVersion":"1","createdAt":1})",
      R"({"format":2,"name":"A","name":"B","gameVersion":"1","createdAt":1})",
      R"({"format":2,"name":"A","gameVersion":"1","createdAt":"1"})",
      R"({"format":2,"name":"A","gameVersion":"1"})",
      R"({"format":2,"name":"A","gameVersion":"1","createdAt":1,"overrides":null})",
      R"({"format":2,"name":"A","gameVersion":"1","createdAt":1,"versionId":null})",
      R"({"format":2,"name":"A","gameVersion":"1","createdAt":1,"loader":{"kind":"Fabric","version":"1"}})",
      R"({"format":2,"name":"A","gameVersion":"1","createdAt":1,"loader":{"kind":"legacy_fabric","version":"1"}})",
      R"({"format":2,"name":"A","gameVersion":"1","createdAt":1,"loader":{"kind":"fabric"}})",
      R"({"format":2,"name":"A","gameVersion":"1","createdAt":1,"link":{"root":"r","version":"v","gameDir":"g","launcher":"multimc"}})",
      R"({"format":2,"name":"A","gameVersion":"1","createdAt":1,"link":{"root":"r","version":"v","launcher":"other"}})",
      R"({"format":2,"name":"A","gameVersion":"1","createdAt":1,"overrides":{"memory":{"auto":true}}})",
      R"({"format":2,"name":"A","gameVersion":"1","createdAt":1,"overrides":{"syncDisabled":null}})",
      R"({"format":2,"name":"A","gameVersion":"1","createdAt":1,"overrides":{"syncExclusions":null}})",
      R"({"format":2,"name":"A","gameVersion":"1","createdAt":1,"overrides":{"launch":{"gcPreset":"ZGC","jvmArgs":"","gameArgs":""}}})",
      R"({"format":2,"name":"A","gameVersion":"1","createdAt":1,"overrides":{"memory":{"auto":true,"maxMemoryMb":-1}}})",
      R"({"format":2,"name":"A","gameVersion":"1","createdAt":1,"overrides":{"memory":{"auto":true,"maxMemoryMb":1024.5}}})",
      R"({"format":2,"name":"A","gameVersion":"1","createdAt":1} x)",
  };
  for (const char* text : bad) EXPECT_FALSE(instance_config_from_json(text).ok()) << text;
  EXPECT_EQ(instance_config_from_json(minimal(R"(,"loader":{"kind":"Fabric","version":"1"})")).error().message,
            "unknown variant `Fabric`, expected one of `neoforge`, `fabric`, `forge`, `quilt`, `legacyfabric`, "
            "`babric`");
  // Overrides read as written: a hand-edited value out of range stays until the next save.
  auto edited = instance_config_from_json(minimal(
      R"(,"overrides":{"memory":{"auto":true,"maxMemoryMb":0},"envVars":[],"syncExclusions":{"servers":true},"hooks":null})"));
  ASSERT_TRUE(edited.ok());
  EXPECT_EQ(edited->overrides.memory->max_memory_mb, 0u);
  // An empty list is kept as a value of its own, distinct from no list at all.
  EXPECT_TRUE(edited->overrides.env_vars && edited->overrides.env_vars->empty());
  // Inside the exclusions a missing key reads as false.
  EXPECT_TRUE(edited->overrides.sync_exclusions.servers && !edited->overrides.sync_exclusions.hotbar);
  EXPECT_FALSE(edited->overrides.hooks);
}

TEST(InstanceConfig, ALinkPathThatIsNotUtf8CannotBeWritten) {
  InstanceConfig c;
  // Byte 0xFF can't occur in valid UTF-8. A Linux path may contain it, but a JSON string can't, so
  // writing has to fail and must not store a changed path.
  c.link = Link{"/a/\xff", "v", "/a", launcher_core::external::Launcher::Other};
  auto written = instance_config_to_json(c);
  ASSERT_FALSE(written.ok());
  EXPECT_EQ(written.error().json_message, "path contains invalid UTF-8 characters");
}

TEST(InstanceStore, LoadsListsAndStampsRecords) {
  orvi_test::TempDir tmp;
  const stdfs::path root = tmp.path();
  // Runs before the instances folder exists: that counts as no instances, not as an error.
  EXPECT_TRUE(list_instances(root).empty());
  // Created in the order 1, 3, 2, so the expected newest-first listing can't come about just by
  // the order of writing.
  put_record(root, "one", R"({"format":2,"name":"1","gameVersion":"1","createdAt":1})");
  put_record(root, "three", R"({"format":2,"name":"3","gameVersion":"1","createdAt":3})");
  put_record(root, "two", R"({"format":2,"name":"2","gameVersion":"1","createdAt":2})");
  put_record(root, "broken", "{");
  write_file(root / "instances" / "plain-file", "x");
  stdfs::create_directories(root / "instances" / "empty" / "Orvi");
  orvi_test::LogCapture logs;
  auto listed = list_instances(root);
  ASSERT_EQ(listed.size(), 3u);
  EXPECT_EQ(listed[0].id, "three");
  EXPECT_EQ(listed[1].id, "two");
  EXPECT_EQ(listed[2].id, "one");
  auto records = logs.records();
  // One warning for three unusable entries: the damaged record. The plain file and the folder
  // without a record are passed over silently.
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].message, "实例设置读不了，跳过");
  EXPECT_EQ(records[0].field("instance"), "broken");
  EXPECT_EQ(records[0].field("error"), "实例设置读取失败");

  // Loading one instance reports the damage as an error, where the listing above just skipped it.
  // The short message stays general and the details are in the causes.
  auto broken = load_instance_config(root, "broken");
  ASSERT_FALSE(broken.ok());
  EXPECT_EQ(broken.error().kind, InstanceError::Kind::Read);
  ASSERT_EQ(broken.error().causes().size(), 2u);
  EXPECT_TRUE(broken.error().causes()[0].starts_with("文件内容不是合法的 JSON："));
  // The id becomes a folder name, so parent steps, separators and Windows device names are refused
  // before a path is used.
  for (const char* unsafe : {"..", "a/b", "CON", ""}) {
    auto r = load_instance_config(root, unsafe);
    ASSERT_FALSE(r.ok()) << unsafe;
    EXPECT_EQ(r.error().kind, InstanceError::Kind::UnsafePath) << unsafe;
  }
  // A missing record is a success without a value, which callers must tell apart from a record
  // that can't be read.
  EXPECT_FALSE(load_instance_config(root, "missing").value().has_value());

  launcher_core::ManualClock clock(1'700'000'123'456);
  ASSERT_TRUE(touch_last_played(root, "two", clock).ok());
  // Stamping an instance that doesn't exist succeeds and does nothing. In particular, it must not
  // create a folder for it.
  ASSERT_TRUE(touch_last_played(root, "missing", clock).ok());
  EXPECT_FALSE(stdfs::exists(root / "instances" / "missing"));
  const std::string stamped = read_file(root / "instances" / "two" / "Orvi" / "instance.json");
  // The clock's milliseconds are stored as they are, in the same floating-point style as
  // createdAt.
  EXPECT_NE(stamped.find("\"lastPlayed\": 1700000123456.0"), std::string::npos);
  EXPECT_NE(stamped.find("\"format\": 2"), std::string::npos);
}

TEST(InstanceStore, ListingKeepsTheDirectoryOrderForEqualTimes) {
  orvi_test::TempDir tmp;
  for (const char* id : {"a", "b", "c", "d"}) {
    put_record(tmp.path(), id, R"({"format":2,"name":"x","gameVersion":"1","createdAt":5})");
  }
  // The order of a directory is up to the file system, so the expected order is read from it and
  // not assumed to be alphabetical. With equal times, the sort must keep that order.
  std::vector<std::string> listing;
  for (const auto& e : stdfs::directory_iterator(tmp.path() / "instances")) listing.push_back(e.path().filename());
  std::vector<std::string> ids;
  for (const auto& i : list_instances(tmp.path())) ids.push_back(i.id);
  EXPECT_EQ(ids, listing);
}

// The same config is changed step by step to show the precedence: an explicit version id beats one
// derived from the loader, and that beats the plain game version.
TEST(InstanceStore, VersionIdAndGameDirectory) {
  InstanceConfig c;
  c.game_version = "1.20.1";
  EXPECT_EQ(instance_version_id(c), "1.20.1");
  c.loader = LoaderRef{LoaderKind::Fabric, "0.15.0"};
  EXPECT_EQ(instance_version_id(c), "fabric-loader-0.15.0-1.20.1");
  c.version_id = "custom";
  EXPECT_EQ(instance_version_id(c), "custom");

  // NeoForge drops the game prefix from 1.20.1-47.1.106 but keeps it in 1.20.1-48.0.1. Forge gives
  // the same id whether or not its version already starts with the game version, so the prefix is
  // not doubled. Quilt, LegacyFabric and Babric join a loader name, the loader version and the
  // game version.
  struct Case {
    LoaderRef loader;
    std::string game;
    std::string id;
  } cases[] = {
      {{LoaderKind::NeoForge, "21.1.248"}, "1.21.1", "neoforge-21.1.248"},
      {{LoaderKind::NeoForge, "1.20.1-47.1.106"}, "1.20.1", "neoforge-47.1.106"},
      {{LoaderKind::NeoForge, "1.20.1-48.0.1"}, "1.20.1", "neoforge-1.20.1-48.0.1"},
      {{LoaderKind::Forge, "47.2.0"}, "1.20.1", "1.20.1-forge-47.2.0"},
      {{LoaderKind::Forge, "1.20.1-47.2.0"}, "1.20.1", "1.20.1-forge-47.2.0"},
      {{LoaderKind::Quilt, "0.26.0"}, "1.20.4", "quilt-loader-0.26.0-1.20.4"},
      {{LoaderKind::LegacyFabric, "0.15.3"}, "1.8.9", "legacy-fabric-loader-0.15.3-1.8.9"},
      {{LoaderKind::Babric, "0.14.24"}, "b1.7.3", "babric-loader-0.14.24-b1.7.3"},
  };
  for (const auto& k : cases) EXPECT_EQ(loader_version_id(k.loader, k.game), k.id);

  Instance own{"mine", c};
  EXPECT_EQ(instance_game_dir(own, "/g").value(), stdfs::path("/g/instances/mine"));
  // A link sends the game to its own directory, in place of the folder under instances. The path
  // is returned as stored.
  own.config.link = Link{"/other", "v", "/other/gone", launcher_core::external::Launcher::Official};
  EXPECT_EQ(instance_game_dir(own, "/g").value(), stdfs::path("/other/gone"));
}
