/*
 * Pins down the small text files kept with an instance's content (records, locks, shader and
 * resource pack settings) and the commit and listing code that works with them. The first tests
 * call readers and writers directly on strings and files; the commit test plans three removals in
 * one transaction and compares the files it leaves. Much of the output is compared as whole
 * strings, so key order, indentation and the final newline count as part of the format. A
 * ManualClock fixes the times that end up in the history and in the names of files kept aside. The
 * listing tests pass one hash cache through several calls, so their order matters.
 */
#include "core/content/side_files.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

#include "core/content/changes.h"
#include "core/content/commit.h"
#include "core/content/listing.h"
#include "core/content/store.h"
#include "core/fs/sha1.h"
#include "support/temp_dir.h"

namespace content = launcher_core::content;
using orvi_test::read_file;
using orvi_test::TempDir;
using orvi_test::write_file;

namespace {

std::string side_test_sha1(const std::string& bytes) {
  launcher_core::fs::Sha1 h;
  h.update(bytes);
  return h.finish_hex();
}

// Leaves the icon, the source and the dependency flag at their defaults, which the expected texts
// show as null, "modrinth" and false.
content::Record side_test_record(std::string title) {
  content::Record r;
  r.project_id = "p-" + title;
  r.version_id = "v1";
  r.title = std::move(title);
  r.version_number = "1.0";
  return r;
}

}  // namespace

TEST(ContentSideFiles, RecordFormAndErrors) {
  // An unknown key is dropped on reading, and optional fields that are absent are written out with
  // their defaults, so the text does not come back unchanged.
  auto r = launcher_core::json::from_json<content::Record>(
      R"({"projectId":"p","versionId":"v","title":"T","versionNumber":"1","extra":1})");
  ASSERT_TRUE(r);
  EXPECT_EQ(launcher_core::json::to_json(*r),
            R"({"projectId":"p","versionId":"v","title":"T","versionNumber":"1","iconUrl":null,"source":"modrinth","autoDependency":false})");
  // Without versionNumber the record is refused as a whole. The same goes for the unknown source
  // below, which does not fall back to the default.
  EXPECT_FALSE(launcher_core::json::from_json<content::Record>(R"({"projectId":"p","versionId":"v","title":"T"})"));
  EXPECT_FALSE(launcher_core::json::from_json<content::Record>(
      R"({"projectId":"p","versionId":"v","title":"T","versionNumber":"1","source":"curseforge"})"));
  content::ContentError d;
  d.kind = content::ContentError::Kind::Download;
  d.failed_files = 3;
  EXPECT_EQ(d.to_string(), "有 3 个文件下载失败");
  // The summary is the first argument and the reason the second, but the text gives the reason
  // first.
  EXPECT_EQ(content::ContentError::reverted("安装 X", "磁盘空间不够").to_string(), "磁盘空间不够。「安装 X」没做成，实例保持原样");
}

TEST(ContentSideFiles, GameSettingsTexts) {
  // Shader properties: escaping, trimmed keys, CRLF, a value of False does not switch off.
  EXPECT_EQ(content::set_shader_pack_option("", std::string("a=b:c.zip")), "enableShaders=true\nshaderPack=a\\=b\\:c.zip\n");
  // Switching off changes just the enableShaders line: the shaderPack line keeps its name and even
  // its spaces, while CRLF endings become LF.
  EXPECT_EQ(content::set_shader_pack_option("x=1\r\n shaderPack =  old  \r\nenableShaders=true\r\n", std::nullopt),
            "x=1\n shaderPack =  old  \nenableShaders=false\n");
  // Choosing a pack replaces the whole shaderPack line where it stands and appends the missing
  // enableShaders after it. With empty input, as in the first case, enableShaders comes first.
  EXPECT_EQ(content::set_shader_pack_option(" shaderPack =  old  \n", std::string("n.zip")),
            "shaderPack=n.zip\nenableShaders=true\n");
  TempDir dir;
  write_file(dir / "config" / "iris.properties", "enableShaders=False\n shaderPack =  a\\=b\\:c.zip  \n");
  // Key and value are trimmed and the backslashes removed, so " shaderPack =  a\=b\:c.zip  " gives
  // "a=b:c.zip". "False" with a capital does not switch shaders off; the lowercase "false" below
  // does, although a pack is still named.
  EXPECT_EQ(content::read_shader_settings(dir.path()), std::optional<std::string>("a=b:c.zip"));
  write_file(dir / "config" / "iris.properties", "enableShaders=false\nshaderPack=a.zip\n");
  EXPECT_EQ(content::read_shader_settings(dir.path()), std::nullopt);

  // Resource packs: first line decides, rewriting replaces every line.
  write_file(dir / "options.txt", "resourcePacks:[\"vanilla\",\"file/a.zip\"]\nresourcePacks:[\"x\"]\n");
  EXPECT_EQ(content::read_options_resource_packs(dir.path()), (std::vector<std::string>{"vanilla", "file/a.zip"}));
  // Both resourcePacks lines get the new list, so a reader taking the first and one taking the
  // last agree. Other lines keep their place, and a last line without a newline gets one.
  EXPECT_EQ(content::set_resource_packs_option("a:1\r\nresourcePacks:[]\nresourcePacks:[\"x\"]", {"vanilla", "file/\"q\".zip"}),
            "a:1\nresourcePacks:[\"vanilla\",\"file/\\\"q\\\".zip\"]\nresourcePacks:[\"vanilla\",\"file/\\\"q\\\".zip\"]\n");
  write_file(dir / "options.txt", "resourcePacks:not json\n");
  // A list that does not parse reads as empty rather than as an error.
  EXPECT_TRUE(content::read_options_resource_packs(dir.path()).empty());

  std::optional<std::string> shader = "y.zip";
  std::vector<std::string> packs = {"vanilla", "file/a.zip", "file/b.zip"};
  // Switching off a shader pack that is not the selected one must leave the selection alone.
  content::set_item_active(shader, packs, content::ContentKind::Shader, "x.zip", false);
  EXPECT_EQ(shader, std::optional<std::string>("y.zip"));
  // A pack already in the list is moved to the end, not added twice: a.zip goes from second place
  // to third.
  content::set_item_active(shader, packs, content::ContentKind::ResourcePack, "a.zip", true);
  EXPECT_EQ(packs, (std::vector<std::string>{"vanilla", "file/b.zip", "file/a.zip"}));
  packs.clear();
  // An empty list gets "vanilla" ahead of the pack, so that activating one does not drop the
  // game's own entry.
  content::set_item_active(shader, packs, content::ContentKind::ResourcePack, "a.zip", true);
  EXPECT_EQ(packs, (std::vector<std::string>{"vanilla", "file/a.zip"}));
}

TEST(ContentSideFiles, LocksLocateAndLenientReads) {
  TempDir dir;
  launcher_core::ManualClock clock(777);
  EXPECT_EQ(content::content_locks_text({}), "[]\n");
  // The locks are a std::set, so the text is sorted whatever order they were given in.
  EXPECT_EQ(content::content_locks_text({"mods/b.jar", "mods/a.jar"}), "[\n  \"mods/a.jar\",\n  \"mods/b.jar\"\n]\n");
  // A damaged locks file reads as empty and is kept aside before the next write.
  write_file(content::content_locks_path(dir.path()), "[1,");
  EXPECT_TRUE(content::read_content_locks(dir.path()).empty());
  ASSERT_TRUE(content::write_content_locks(dir.path(), {"mods/a.jar"}, clock));
  EXPECT_EQ(read_file(dir / "Orvi" / "content-locks.json.corrupt-777"), "[1,");
  EXPECT_EQ(content::read_content_locks(dir.path()), (std::set<std::string>{"mods/a.jar"}));

  write_file(dir / "mods" / "a.jar", "1");
  write_file(dir / "mods" / "a.jar.disabled", "2");
  write_file(dir / "mods" / "b.jar.disabled", "3");
  std::filesystem::create_directories(dir / "shaderpacks" / "folder");
  // With a.jar and a.jar.disabled both present, the plain name wins. b.jar exists just with the
  // suffix and is still asked for without it.
  EXPECT_FALSE(content::locate_content_file(dir.path(), content::ContentKind::Mod, "a.jar")->disabled);
  EXPECT_TRUE(content::locate_content_file(dir.path(), content::ContentKind::Mod, "b.jar")->disabled);
  // A folder counts as content here, although capture_content_files leaves folders out.
  EXPECT_TRUE(content::locate_content_file(dir.path(), content::ContentKind::Shader, "folder"));
  EXPECT_EQ(content::locate_content_file(dir.path(), content::ContentKind::Mod, "c.jar").error().to_string(), "找不到文件 c.jar");
  EXPECT_EQ(content::locate_content_file(dir.path(), content::ContentKind::Mod, "../x.jar").error().kind,
            content::ContentError::Kind::UnsafePath);

  // A second value after the object makes the text damaged, which reads as no records; the next
  // text has nothing but line ends after its empty object.
  write_file(content::content_records_path(dir.path()), "{}\n{}");
  EXPECT_TRUE(content::read_content_records(dir.path()).empty());
  write_file(content::content_records_path(dir.path()), "{}\n\n");
  EXPECT_TRUE(content::read_content_records(dir.path()).empty());
  write_file(dir / "bad.txt", std::string("\xff\xfe", 2));
  // These bytes are not valid UTF-8. The read fails instead of replacing them, because writing
  // such a text back would alter the file.
  EXPECT_EQ(content::read_optional_file(dir / "bad.txt").error().to_string(), "「bad.txt」里有认不出的字符，没法安全地改");
  // A missing file is not an error: the outer result succeeds and the optional inside it is empty.
  EXPECT_FALSE(*content::read_optional_file(dir / "none.txt"));
}

// Removing a disabled mod, an active resource pack and the selected shader pack in one change:
// the side files come out exactly as written here, and a damaged content.json is kept aside.
TEST(ContentCommit, GoldenSideFilesAfterTakingItemsOut) {
  TempDir dir;
  launcher_core::ManualClock clock(1000);
  content::ContentPaths paths{dir / "i", dir / ".qorn-store"};
  write_file(paths.root / "mods" / "m.jar.disabled", "M");
  write_file(paths.root / "resourcepacks" / "r.zip", "R");
  write_file(paths.root / "shaderpacks" / "s.zip", "S");
  write_file(paths.root / "options.txt", "lang:zh_cn\nresourcePacks:[\"vanilla\",\"file/r.zip\"]\n");
  write_file(paths.root / "config" / "iris.properties", "enableShaders=true\nshaderPack=s.zip\n");
  // Reads as no records when the state is loaded, which is why the test puts its records into the
  // transaction by hand.
  write_file(content::content_records_path(paths.root), "{broken");
  auto txn = content::load_content_state(paths.root);
  txn.records["mods/m.jar"] = side_test_record("M");
  txn.records["mods/keep.jar"] = side_test_record("Keep");
  txn.original_records.clear();  // as if the index held both (it was damaged on disk)
  std::vector<content::Change> changes;
  const std::tuple<content::ContentKind, std::string, bool, std::string> items[] = {
      {content::ContentKind::Mod, "m.jar", true, "M"},
      {content::ContentKind::ResourcePack, "r.zip", false, "R"},
      {content::ContentKind::Shader, "s.zip", false, "S"}};
  for (const auto& [kind, name, disabled, bytes] : items) {
    // The disabled flag tells which name the file has on disk: m.jar is stored as m.jar.disabled,
    // yet its key and its FileRef use the plain name.
    auto ref = content::plan_take_content_file(txn, kind, name, disabled, side_test_sha1(bytes));
    ASSERT_TRUE(ref);
    changes.push_back({kind, *ref, std::nullopt});
  }
  // Enabled describes the state before the removal: r.zip was in the pack list and s.zip was the
  // selected shader pack, while the mod was switched off.
  EXPECT_FALSE(changes[0].removed->enabled);
  EXPECT_TRUE(changes[1].removed->enabled);
  EXPECT_TRUE(changes[2].removed->enabled);
  // A refused plan must leave the transaction usable: the commit below still succeeds, with the
  // three planned removals.
  EXPECT_EQ(content::plan_take_content_file(txn, content::ContentKind::Mod, "../x.jar", false, side_test_sha1("x")).error().kind,
            content::ContentError::Kind::UnsafePath);
  const std::string summary = content::change_summary("删除", changes);
  // Named after the first change by its record's title, "M", not by its file name; the number
  // counts every change, the first included.
  EXPECT_EQ(summary, "删除 M 等 3 项");
  auto history = content::append_history_entry(paths.root, content::HistoryAction::Remove, summary, changes, clock);
  // Replaces the generated id with a fixed one. The commit is given this edited list, and
  // read_history has to return exactly that.
  history.back().id = std::string(32, 'a');
  ASSERT_TRUE(content::commit_content_change(paths, std::move(txn), history, summary, {{&clock, {}}}));

  EXPECT_EQ(read_file(paths.root / "options.txt"), "lang:zh_cn\nresourcePacks:[\"vanilla\"]\n");
  // The removed pack's name stays in shaderPack and the shaders are just switched off, as
  // set_shader_pack_option does without a pack.
  EXPECT_EQ(read_file(paths.root / "config" / "iris.properties"), "enableShaders=false\nshaderPack=s.zip\n");
  EXPECT_EQ(read_file(content::content_records_path(paths.root)),
            "{\n  \"mods/keep.jar\": {\n    \"projectId\": \"p-Keep\",\n    \"versionId\": \"v1\",\n"
            "    \"title\": \"Keep\",\n    \"versionNumber\": \"1.0\",\n    \"iconUrl\": null,\n"
            "    \"source\": \"modrinth\",\n    \"autoDependency\": false\n  }\n}\n");
  EXPECT_EQ(read_file(paths.root / "Orvi" / "content.json.corrupt-1000"), "{broken");
  const std::string h = read_file(content::history_path(paths.root));
  // The time is written as a floating-point number, hence "1000.0" for a clock at 1000.
  EXPECT_NE(h.find("\"at\": 1000.0,"), std::string::npos) << h;
  EXPECT_NE(h.find("\"action\": \"remove\""), std::string::npos);
  EXPECT_EQ(content::read_history(paths.root), history);
  auto view = content::history_view_list(paths.root);
  ASSERT_EQ(view.size(), 1u);
  EXPECT_EQ(view[0].count, 3u);
  EXPECT_FALSE(std::filesystem::exists(paths.root / "mods" / "m.jar.disabled"));
  for (const char* b : {"M", "R", "S"}) EXPECT_TRUE(content::store::has_object({paths.store}, side_test_sha1(b)));
}

TEST(ContentListing, HashesOnlyNewKeysAndFollowsSwitchedMods) {
  TempDir dir;
  content::ContentPaths paths{dir / "i", dir / ".qorn-store"};
  content::FileHashes hashes;
  // A mods folder that does not exist yet gives an empty listing, not an error.
  EXPECT_TRUE(content::capture_content_files(paths, hashes, content::ContentKind::Mod)->empty());
  write_file(paths.root / "mods" / "a.jar", "A");
  write_file(paths.root / "mods" / "twin.jar", "A");
  write_file(paths.root / "mods" / "notes.txt", "no");
  write_file(paths.root / "resourcepacks" / "p.zip.disabled", "P");
  std::filesystem::create_directories(paths.root / "resourcepacks" / "folder");
  auto mods = content::capture_content_files(paths, hashes, content::ContentKind::Mod);
  ASSERT_TRUE(mods);
  ASSERT_EQ(mods->size(), 2u);
  EXPECT_EQ((*mods)[0].sha1, side_test_sha1("A"));
  EXPECT_EQ((*mods)[1].sha1, side_test_sha1("A"));
  // The cache has an entry per file, not per content: a.jar and twin.jar hold the same byte and
  // still make two. notes.txt is not listed, so it gets none.
  EXPECT_EQ(hashes.size(), 2u);
  auto packs = content::capture_content_files(paths, hashes, content::ContentKind::ResourcePack);
  ASSERT_EQ(packs->size(), 1u);
  EXPECT_EQ((*packs)[0].file.name, "p.zip");  // a pack is switched off by name as a mod is
  EXPECT_TRUE((*packs)[0].file.disabled);

  // Switched off: found under the other name's key, the file is not read (changed bytes unseen).
  const auto time = std::filesystem::last_write_time(paths.root / "mods" / "a.jar");
  std::filesystem::rename(paths.root / "mods" / "a.jar", paths.root / "mods" / "a.jar.disabled");
  {
    // Opened for reading and writing because opening for output alone would truncate. Overwriting
    // the one byte keeps the length at 1, so "B" goes unnoticed unless the file is read again.
    std::fstream f(paths.root / "mods" / "a.jar.disabled", std::ios::in | std::ios::out | std::ios::binary);
    f.put('B');
  }
  std::filesystem::last_write_time(paths.root / "mods" / "a.jar.disabled", time);
  mods = content::capture_content_files(paths, hashes, content::ContentKind::Mod);
  ASSERT_TRUE(mods);
  // The hash of "A" for a file that now holds "B" shows that the cached value was used.
  for (const auto& m : *mods) EXPECT_EQ(m.sha1, side_test_sha1("A")) << m.file.name_on_disk;
}

// Every kind's listing reads ".disabled" as switched off, under the name without it; a pack
// switched off that way is not active, and switching it on gives the file its name back.
TEST(ContentListing, DisabledNamesOfEveryKind) {
  TempDir dir;
  content::ContentPaths paths{dir / "i", dir / ".qorn-store"};
  const struct {
    content::ContentKind kind;
    const char* on_disk;
    const char* name;
    bool disabled;
  } cases[] = {
      {content::ContentKind::Mod, "m.jar.disabled", "m.jar", true},
      {content::ContentKind::Mod, "n.jar", "n.jar", false},
      {content::ContentKind::ResourcePack, "p.zip.disabled", "p.zip", true},
      {content::ContentKind::ResourcePack, "Q.ZIP.DISABLED", "Q.ZIP.DISABLED", false},  // the suffix is exact
      {content::ContentKind::Shader, "s.zip.disabled", "s.zip", true},
      {content::ContentKind::Shader, "t.zip", "t.zip", false},
  };
  // Each file holds its own name on disk as its content, so after a rename the bytes still tell
  // which file it was.
  for (const auto& c : cases) write_file(content::content_dir_for_kind(paths.root, c.kind) / c.on_disk, c.on_disk);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.on_disk);
    auto listed = content::list_content_files(paths.root, c.kind);
    ASSERT_TRUE(listed);
    // Looked up by name on disk, so the test does not depend on the order of the listing.
    const auto it = std::find_if(listed->begin(), listed->end(), [&](const auto& f) { return f.name_on_disk == c.on_disk; });
    ASSERT_NE(it, listed->end());
    EXPECT_EQ(it->name, c.name);
    EXPECT_EQ(it->disabled, c.disabled);
  }
  // Listed in options.txt but renamed off: not active; switched on, it is "p.zip" again.
  EXPECT_FALSE(content::is_item_active(std::string("s.zip"), {"file/p.zip"}, content::ContentKind::ResourcePack, "p.zip", true));
  // The disabled flag overrides the settings: s.zip is the selected shader pack here and still
  // counts as inactive.
  EXPECT_FALSE(content::is_item_active(std::string("s.zip"), {}, content::ContentKind::Shader, "s.zip", true));
  auto on = content::set_content_enabled(paths, content::ContentKind::ResourcePack, {"p.zip"}, true);
  ASSERT_TRUE(on) << on.error().to_string();
  // The result lists the names that were switched, without the suffix.
  EXPECT_EQ(*on, std::vector<std::string>{"p.zip"});
  // The old name as content proves that the file was renamed, not written anew.
  EXPECT_EQ(read_file(paths.root / "resourcepacks" / "p.zip"), "p.zip.disabled");
  EXPECT_FALSE(std::filesystem::exists(paths.root / "resourcepacks" / "p.zip.disabled"));
  // The test never wrote options.txt, so switching the pack on also has to create the file with
  // its entry.
  EXPECT_NE(read_file(paths.root / "options.txt").find("file/p.zip"), std::string::npos);
}
