// A refresh of hand-copied files against the loopback fakes of both platforms: one jar known to
// Modrinth by hash, one to CurseForge by fingerprint, the rest named by their own metadata (a
// Chinese name from a language file included); a jar with broken metadata or a language file in
// another encoding is listed by its file name. What the refresh learned is kept, so later
// refreshes ask only what is still open. Also the list's own rules: records, locks, selections,
// links and the sort.
#include <gtest/gtest.h>

#include <fstream>

#include "core/content/identify/items.h"
#include "core/content/identify/refresh.h"
#include "core/content/side_files.h"
#include "core/curseforge/content_lookups.h"
#include "core/curseforge/fingerprint.h"
#include "fakes/curseforge_api.h"
#include "fakes/modrinth_api.h"
#include "support/temp_dir.h"
#include "support/zip_files.h"

namespace {

namespace refresh_ct = launcher_core::content;
using refresh_ct::identify::IdentitySource;

// Each test builds its own world, so neither cached answers nor files carry over from one test to
// another. The game folder and the store are siblings inside one temporary directory, and dir is
// declared before paths because the constructor derives both paths from it.
struct RefreshWorld {
  orvi_test::TempDir dir;
  refresh_ct::ContentPaths paths;
  RefreshWorld() {
    paths.root = dir.path() / "game";
    paths.store = dir.path() / ".qorn-store";
    std::filesystem::create_directories(paths.root / "mods");
    std::filesystem::create_directories(paths.store);
  }
  // Writes straight into the mods folder, creating or overwriting the file, and returns the path
  // so that a caller can hash or fingerprint exactly the bytes that landed on disk.
  std::filesystem::path mod(const std::string& name, const orvi_test::ZipEntries& entries) const {
    const auto path = paths.root / "mods" / name;
    orvi_test::write_zip(path, entries);
    return path;
  }
};

// Binary mode matters: the text becomes the content behind a published version, and a line-end
// translation would give it another hash than the jar. A file that cannot be opened yields an
// empty string.
std::string refresh_file_bytes(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The name is compared with exact case. The pointer leads into the vector passed in, so it holds
// only while that vector lives unchanged; a name that is not listed gives a null pointer.
const refresh_ct::ContentItem* refresh_item(const std::vector<refresh_ct::ContentItem>& items, const std::string& file) {
  for (const auto& i : items)
    if (i.file_name == file) return &i;
  return nullptr;
}

// Only the eight signature bytes are real PNG data, the rest is filler. That is enough here
// because the icon's type is told from its first bytes and the picture is not decoded.
const std::string kRefreshPng = std::string("\x89PNG\r\n\x1a\n", 8) + "rest-of-icon";

}  // namespace

// Runs one full refresh over six jars, compares the items with the saved cache and with a list
// built offline, then refreshes twice more and counts requests to see what was still open.
TEST(ContentRefresh, HandCopiedJarsAreRecognisedOnlineOrFromThemselves) {
  RefreshWorld world;
  orvi_test::FakeModrinthApi modrinth;
  orvi_test::FakeCurseForgeApi curseforge;

  // The jar's own metadata gives the same title as the project does, so the title alone would not
  // show where the answer came from; the source, project id and version number below do.
  const auto on_modrinth = world.mod("sodium.jar", {{"fabric.mod.json", R"({"id":"sodium","name":"Sodium"})"}});
  modrinth.add_project({.id = "AANobbMI", .slug = "sodium", .title = "Sodium", .icon_url = "https://cdn.modrinth.com/i.png"});
  auto version = orvi_test::FakeModrinthApi::version("AANobbMI", "VER00001", {"fabric"}, {"1.20.1"});
  version.version_number = "0.5.3";
  // The bytes are read back from the written jar because the match is by hash, and the zip
  // container's own bytes are part of it.
  modrinth.add_version(version, refresh_file_bytes(on_modrinth));
  // The owner is neither first in the list nor lowest in ordering, and the role is padded and in
  // capitals. Finding the owner therefore needs a trimmed comparison that ignores case, made
  // before ordering is considered.
  modrinth.set_team_members("team0001", R"([
    {"team_id": "team0001", "user": {"username": "helper"}, "role": "Member", "ordering": 0},
    {"team_id": "team0001", "user": {"username": "jellysquid"}, "role": " OWNER ", "ordering": 5},
    {"team_id": "team0001", "user": {"username": "lead"}, "role": "Lead Developer", "ordering": 1}])");

  const auto on_curseforge = world.mod("twilight.jar", {{"META-INF/mods.toml", "[[mods]]\nmodId=\"twilightforest\"\n"}});
  // The same number is given to the fake's file below. It is computed from the jar on disk, since
  // a fixed value would stop matching as soon as the jar's bytes changed.
  const uint32_t print = *launcher_core::curseforge::curseforge_fingerprint(on_curseforge);
  // The first of the two authors is expected, with the blanks around the name trimmed, and the
  // plain http logo is expected to be dropped.
  curseforge.add_mod({{"id", 227639}, {"name", "The Twilight Forest"}, {"classId", 6},
                      {"logo", {{"thumbnailUrl", "http://media.forgecdn.net/logo.png"}}},
                      {"authors", {{{"name", " Benimatic "}}, {{"name", "Second"}}}}});
  curseforge.add_file({{"id", 5001}, {"modId", 227639}, {"displayName", "TF 4.3"}, {"fileName", "twilight.jar"},
                       {"fileFingerprint", print}});

  // The English text under the language key equals the mod's name, and the Chinese text under that
  // same key is what title_zh must show. The icon is stored in the jar under the path that the
  // metadata names.
  world.mod("thing-1.2.jar", {{"fabric.mod.json", R"({"id":"thing","name":"Thing","version":"1.2","icon":"assets/thing/icon.png"})"},
                              {"assets/thing/icon.png", kRefreshPng},
                              {"assets/thing/lang/en_us.json", R"({"itemGroup.thing.main": "Thing"})"},
                              {"assets/thing/lang/zh_cn.json", R"({"itemGroup.thing.main": "物件"})"}});
  world.mod("broken.jar", {{"fabric.mod.json", "{not json"}});
  // The Chinese text is not valid UTF-8, as 0xBB cannot begin a character. Only the language file
  // is lost by that: the title from the metadata must survive and title_zh stay unset.
  world.mod("gbk.jar", {{"fabric.mod.json", R"({"id":"gbk","name":"Gbk Mod"})"},
                        {"assets/gbk/lang/en_us.json", R"({"tip": "Gbk Mod"})"},
                        {"assets/gbk/lang/zh_cn.json", "{\"tip\": \"\xBB\xFA\xD0\xB5\"}"}});
  {
    // The temporary stream closes at the end of the statement, so the text is on disk before the
    // refresh reads the file.
    std::ofstream(world.paths.root / "mods" / "not-a-zip.jar") << "plain text";
  }

  const auto mr_client = modrinth.modrinth();
  auto http = curseforge.client();
  // The factory hands out the fake's HTTP client, which keeps the requests on the loopback server.
  // Both platform clients are named locals because the lookups are given their addresses.
  const launcher_core::curseforge::CurseForgeClient cf_client{"k-test", [http] { return http; }};
  const refresh_ct::RefreshServices services{launcher_core::curseforge::content_online_lookups(&mr_client, &cf_client), {}};
  std::mutex lock;

  auto items = refresh_ct::refresh_content(world.paths, refresh_ct::ContentKind::Mod, services, lock);
  ASSERT_TRUE(items.ok()) << items.error().to_string();
  ASSERT_EQ(items->size(), 6u);

  const auto* sodium = refresh_item(*items, "sodium.jar");
  EXPECT_EQ(sodium->title, "Sodium");
  EXPECT_EQ(sodium->source, IdentitySource::Modrinth);
  EXPECT_EQ(sodium->project_id, "AANobbMI");
  EXPECT_EQ(sodium->version_number, "0.5.3");
  EXPECT_EQ(sodium->title_zh, "钠");  // from the built-in names table
  // Neither fake was given this number, so it cannot come from one of the online answers.
  EXPECT_EQ(sodium->twin_id, "394468");
  EXPECT_EQ(sodium->page_url, "https://modrinth.com/project/AANobbMI");
  EXPECT_EQ(sodium->author, "jellysquid");  // the owner before the lead and the member
  EXPECT_EQ(sodium->author_url, "https://modrinth.com/user/jellysquid");

  const auto* twilight = refresh_item(*items, "twilight.jar");
  EXPECT_EQ(twilight->title, "The Twilight Forest");
  EXPECT_EQ(twilight->source, IdentitySource::CurseForge);
  // CurseForge ids are numbers, while an item keeps its project id as text: 227639 becomes
  // "227639", and the page address is built from the same digits.
  EXPECT_EQ(twilight->project_id, "227639");
  EXPECT_EQ(twilight->version_number, "TF 4.3");
  EXPECT_EQ(twilight->icon_url, std::nullopt);  // the logo is not https
  EXPECT_EQ(twilight->title_zh, "暮色森林");
  EXPECT_EQ(twilight->page_url, "https://www.curseforge.com/projects/227639");
  EXPECT_EQ(twilight->author, "Benimatic");
  // The author entry in the fake's answer carries only a name, so there is no address to show.
  EXPECT_EQ(twilight->author_url, std::nullopt);

  const auto* thing = refresh_item(*items, "thing-1.2.jar");
  EXPECT_EQ(thing->title, "Thing");
  EXPECT_EQ(thing->source, IdentitySource::File);
  EXPECT_EQ(thing->version_number, "1.2");
  EXPECT_EQ(thing->title_zh, "物件");
  ASSERT_TRUE(thing->icon_url.has_value());
  // An icon taken from the jar travels inside the item as a data URL, whereas an online icon stays
  // a web address. Both share the field icon_url, and the names-only list further down treats them
  // differently.
  EXPECT_TRUE(thing->icon_url->starts_with("data:image/png;base64,"));
  EXPECT_EQ(thing->project_id, std::nullopt);

  for (const char* plain : {"broken.jar", "not-a-zip.jar"}) {
    const auto* item = refresh_item(*items, plain);
    ASSERT_NE(item, nullptr) << plain;
    // Cutting four characters removes ".jar", so "broken.jar" must be titled "broken". The source
    // is still File, which tells a file that was examined from one that was not looked at yet.
    EXPECT_EQ(item->title, std::string(plain).substr(0, std::string(plain).size() - 4));
    EXPECT_EQ(item->source, IdentitySource::File);
    EXPECT_EQ(item->title_zh, std::nullopt);
  }
  EXPECT_EQ(refresh_item(*items, "gbk.jar")->title, "Gbk Mod");
  EXPECT_EQ(refresh_item(*items, "gbk.jar")->title_zh, std::nullopt);

  // Sorted by lower-cased title.
  std::vector<std::string> titles;
  for (const auto& i : *items) titles.push_back(i.title);
  // Lower-casing puts "Gbk Mod" after "broken", where plain byte order would put the capital G
  // first. "The Twilight Forest" precedes "Thing" because "the" sorts before "thi".
  EXPECT_EQ(titles, (std::vector<std::string>{"broken", "Gbk Mod", "not-a-zip", "Sodium", "The Twilight Forest", "Thing"}));

  // What was learned is on disk; the list alone shows the same without asking anyone.
  const auto cache = refresh_ct::load_identity_cache(world.paths.store);
  EXPECT_EQ(cache.by_hash.size(), 6u);
  // Files without a Chinese name are counted too: broken.jar, not-a-zip.jar and gbk.jar have no
  // title_zh, yet each has its entry, which records that the search was done.
  EXPECT_EQ(cache.zh_names.size(), 6u);
  // The four are thing-1.2.jar, broken.jar, gbk.jar and not-a-zip.jar. The jar that Modrinth
  // recognised gets no such mark, and twilight.jar was found on CurseForge.
  EXPECT_EQ(cache.not_on_curseforge.size(), 4u);
  // Both counts are taken after the first refresh and serve as the base for the comparisons below,
  // so a request made by merely building the list would show up there as well.
  const size_t mr_asked = modrinth.api_targets().size();
  const size_t cf_asked = curseforge.requests_to("api.curseforge.com").size();
  EXPECT_EQ(cf_asked, 3u);  // the fingerprints, the projects, then their authors
  auto listed = refresh_ct::build_content_items(world.paths, refresh_ct::ContentKind::Mod);
  ASSERT_TRUE(listed.ok());
  EXPECT_EQ(*listed, *items);
  // Names only (the launch record's list): the same items, the stored icons left unread; an
  // icon that is an address stays.
  auto named = refresh_ct::build_content_items(world.paths, refresh_ct::ContentKind::Mod, {}, false);
  ASSERT_TRUE(named.ok());
  ASSERT_EQ(named->size(), items->size());
  for (size_t i = 0; i < items->size(); ++i) {
    // Works on a copy so that the full list stays intact. Only icons beginning with "data:" are
    // cleared before the comparison; every other member has to be equal.
    auto expected = (*items)[i];
    if (expected.icon_url && expected.icon_url->starts_with("data:")) expected.icon_url.reset();
    EXPECT_EQ((*named)[i], expected) << expected.file_name;
  }
  EXPECT_EQ(refresh_item(*named, "thing-1.2.jar")->icon_url, std::nullopt);

  // Files recognised from themselves or on CurseForge are asked of Modrinth once more; after that
  // nothing is open and a refresh sends no request at all.
  ASSERT_TRUE(refresh_ct::refresh_content(world.paths, refresh_ct::ContentKind::Mod, services, lock).ok());
  EXPECT_EQ(modrinth.api_targets().size(), mr_asked + 1);  // one hash request; nothing found, no projects
  EXPECT_EQ(curseforge.requests_to("api.curseforge.com").size(), cf_asked);
  ASSERT_TRUE(refresh_ct::refresh_content(world.paths, refresh_ct::ContentKind::Mod, services, lock).ok());
  EXPECT_EQ(modrinth.api_targets().size(), mr_asked + 1);
  EXPECT_EQ(curseforge.requests_to("api.curseforge.com").size(), cf_asked);
}

// An unreachable platform must not be taken for one that does not know the file. The file is named
// from its metadata for now, and the question stays open.
TEST(ContentRefresh, OfflineFilesAreNamedFromThemselvesAndAskedAgainLater) {
  RefreshWorld world;
  world.mod("a.jar", {{"fabric.mod.json", R"({"id":"a","name":"Alpha"})"}});
  orvi_test::FakeModrinthApi modrinth;
  // Status 503 makes the lookup fail, which is different from a successful answer without a match.
  modrinth.set_mode(orvi_test::FakeModrinthApi::Mode::Status, 503);
  const auto mr_client = modrinth.modrinth();
  std::mutex lock;
  auto items = refresh_ct::refresh_content(world.paths, refresh_ct::ContentKind::Mod, {launcher_core::curseforge::content_online_lookups(&mr_client, nullptr), {}}, lock);
  ASSERT_TRUE(items.ok());
  ASSERT_EQ(items->size(), 1u);
  EXPECT_EQ(items->front().title, "Alpha");
  EXPECT_EQ(items->front().source, IdentitySource::File);
  const auto cache = refresh_ct::load_identity_cache(world.paths.store);
  // An entry here would mark the hash as answered and stop later refreshes from asking. CurseForge
  // has no client in this test, so nothing may be recorded for it either.
  EXPECT_TRUE(cache.not_on_modrinth.empty());
  EXPECT_TRUE(cache.not_on_curseforge.empty());
}

// A quit while the files are hashed: the hashing ends, nothing is asked online or learned, and
// the list is answered as the files name themselves on disk.
TEST(ContentRefresh, AQuitEndsTheHashingAndAnswersTheListAsItIs) {
  RefreshWorld world;
  // All three jars carry the name "Named" in their metadata. The title "m0" expected below can
  // therefore only come from the file name, which shows that no metadata was used.
  for (int i = 0; i < 3; ++i) world.mod("m" + std::to_string(i) + ".jar", {{"fabric.mod.json", R"({"id":"m","name":"Named"})"}});
  orvi_test::FakeModrinthApi modrinth;
  const auto mr_client = modrinth.modrinth();
  std::mutex lock;
  // The third member is the quit question. It answers true from the first call on, so the quit is
  // already there when the hashing begins.
  refresh_ct::RefreshServices services{launcher_core::curseforge::content_online_lookups(&mr_client, nullptr), {}, [] { return true; }};
  auto items = refresh_ct::refresh_content(world.paths, refresh_ct::ContentKind::Mod, services, lock);
  ASSERT_TRUE(items.ok()) << items.error().text;
  ASSERT_EQ(items->size(), 3u);
  EXPECT_EQ(items->front().title, "m0");
  // No source at all, rather than File, means that no identity was recorded for the item.
  EXPECT_FALSE(items->front().source.has_value());
  EXPECT_TRUE(modrinth.api_targets().empty());
  EXPECT_TRUE(refresh_ct::load_identity_cache(world.paths.store).by_hash.empty());
}

// Builds the lists without a refresh, so the items come from the folder, the records, the locks
// and the game's options. Mods are enabled by file name, resource packs by the options list.
TEST(ContentList, RecordsLocksSelectionsAndLinks) {
  RefreshWorld world;
  const auto& root = world.paths.root;
  // The suffix ".disabled" only switches the mod off. The item is listed as a.jar, and the record
  // and the lock below find it under "mods/a.jar", without the suffix.
  world.mod("a.jar.disabled", {{"x", "1"}});
  // The extension is recognised in capitals, but it is not cut from the title, so this item is
  // titled "EXAMPLE.JAR" while c.jar becomes "c".
  world.mod("EXAMPLE.JAR", {{"x", "2"}});
  world.mod("c.jar", {{"x", "3"}});
  std::filesystem::create_directories(root / "mods" / "folder");
  refresh_ct::ContentRecords records;
  refresh_ct::Record record;
  record.project_id = "has.dot";
  // An empty title in a record is taken as it stands: the item's title is then empty, not the file
  // name, and sorts first.
  record.title = "";
  record.source = refresh_ct::ContentSource::CurseForge;
  records["mods/a.jar"] = record;
  // An output stream does not create folders, so the parent of the records file has to exist
  // before the write.
  std::filesystem::create_directories(refresh_ct::content_records_path(root).parent_path());
  std::ofstream(refresh_ct::content_records_path(root)) << refresh_ct::content_records_text(records);
  ASSERT_TRUE(refresh_ct::write_content_locks(root, {"mods/a.jar"}).ok());
  // About 80 years back lies before 1970, where the time since the epoch would be negative. The
  // item must report 0 instead.
  std::filesystem::last_write_time(root / "mods" / "c.jar",
                                   std::filesystem::file_time_type::clock::now() - std::chrono::hours(24 * 365 * 80));

  auto mods = refresh_ct::build_content_items(world.paths, refresh_ct::ContentKind::Mod);
  ASSERT_TRUE(mods.ok()) << mods.error().to_string();
  ASSERT_EQ(mods->size(), 3u);  // the folder is no mod
  const auto& a = (*mods)[0];
  EXPECT_EQ(a.file_name, "a.jar");
  EXPECT_EQ(a.title, "");
  EXPECT_FALSE(a.enabled);
  EXPECT_TRUE(a.locked);
  EXPECT_EQ(a.source, IdentitySource::CurseForge);
  EXPECT_EQ(a.page_url, std::nullopt);  // "." is not allowed in an id of a link
  EXPECT_EQ((*mods)[1].title, "c");
  EXPECT_EQ((*mods)[1].modified, 0.0);
  EXPECT_EQ((*mods)[1].source, std::nullopt);
  EXPECT_EQ((*mods)[2].title, "EXAMPLE.JAR");

  // Resource packs: the options list decides, exact case; folders count and are never locked.
  std::filesystem::create_directories(root / "resourcepacks" / "Folder Pack");
  orvi_test::write_zip(root / "resourcepacks" / "b.zip", {{"pack.mcmeta", "{}"}});
  orvi_test::write_zip(root / "resourcepacks" / "c.zip", {{"pack.mcmeta", "{}"}});
  // "file/C.zip" differs from c.zip on disk only in case, so that pack counts as off. "vanilla"
  // names no file in the folder and must not add an item.
  std::ofstream(root / "options.txt") << "resourcePacks:[\"vanilla\",\"file/b.zip\",\"file/C.zip\",\"file/Folder Pack\"]\n";
  auto packs = refresh_ct::build_content_items(world.paths, refresh_ct::ContentKind::ResourcePack);
  ASSERT_TRUE(packs.ok());
  ASSERT_EQ(packs->size(), 3u);
  EXPECT_TRUE((*packs)[0].enabled);   // b
  EXPECT_FALSE((*packs)[1].enabled);  // c
  EXPECT_TRUE((*packs)[2].is_folder);
  EXPECT_TRUE((*packs)[2].enabled);
  EXPECT_EQ((*packs)[2].size, 0.0);
  EXPECT_FALSE((*packs)[2].locked);
}

TEST(ContentList, SavedIconsAreCheckedBeforeTheyAreKeptOrSent) {
  RefreshWorld world;
  // The content is JPEG although saved icons get names ending in ".png". The data URL must say
  // image/jpeg, so its type has to follow the bytes and not the name.
  const std::string jpeg = std::string("\xFF\xD8\xFF\xE0", 4) + "jpeg-body";
  const auto name = refresh_ct::save_content_icon(world.paths.store, jpeg);
  ASSERT_TRUE(name.has_value());
  EXPECT_TRUE(name->ends_with(".png"));
  EXPECT_TRUE(refresh_ct::icon_data_url(world.paths.store, *name)->starts_with("data:image/jpeg;base64,"));
  EXPECT_EQ(refresh_ct::save_content_icon(world.paths.store, "GIF89a..."), std::nullopt);
  // The text is longer than kContentIconCap by the 20 bytes of kRefreshPng. It starts with a valid
  // signature, so its size is the reason for the refusal.
  EXPECT_EQ(refresh_ct::save_content_icon(world.paths.store, kRefreshPng + std::string(refresh_ct::kContentIconCap, 'x')), std::nullopt);
  EXPECT_EQ(refresh_ct::icon_data_url(world.paths.store, "../escape.png"), std::nullopt);
  // The icons folder exists only because the successful save above made it, so this write has to
  // come after that save. A file placed there by other means is checked again when it is read.
  std::ofstream(world.paths.store / "icons" / "text.png") << "not an image";
  EXPECT_EQ(refresh_ct::icon_data_url(world.paths.store, "text.png"), std::nullopt);
}

// A teams answer with a member that does not fit the team record fails the author step: nothing is
// recorded for the project, so the next refresh asks again and records the author then.
TEST(ContentRefresh, AMalformedTeamMemberRecordsNoAuthorAndIsAskedAgain) {
  // Each row breaks one member of the answer in another way. In the last row the first member fits
  // and only the second does not, and still no author may be taken from the list.
  const struct {
    const char* label;
    const char* members;
  } cases[] = {
      {"a user without a name", R"([{"team_id":"team0001","user":{"avatar_url":null},"role":"Owner","ordering":0}])"},
      {"a user that is a number", R"([{"team_id":"team0001","user":7,"role":"Owner","ordering":0}])"},
      {"an ordering that is a text", R"([{"team_id":"team0001","user":{"username":"a"},"role":"Owner","ordering":"1"}])"},
      {"a member that is not an object", R"([{"team_id":"team0001","user":{"username":"a"}}, 3])"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // A new world and a new fake for each row, since an author stored by the second refresh of one
    // row would otherwise answer the next.
    RefreshWorld world;
    orvi_test::FakeModrinthApi modrinth;
    const auto jar = world.mod("sodium.jar", {{"fabric.mod.json", R"({"id":"sodium","name":"Sodium"})"}});
    modrinth.add_project({.id = "AANobbMI", .slug = "sodium", .title = "Sodium"});
    modrinth.add_version(orvi_test::FakeModrinthApi::version("AANobbMI", "VER00001", {"fabric"}, {"1.20.1"}), refresh_file_bytes(jar));
    modrinth.set_team_members("team0001", c.members);
    const auto mr_client = modrinth.modrinth();
    const refresh_ct::RefreshServices services{launcher_core::curseforge::content_online_lookups(&mr_client, nullptr), {}};
    std::mutex lock;
    // The refresh as a whole succeeds, because a failed author step costs only the author.
    ASSERT_TRUE(refresh_ct::refresh_content(world.paths, refresh_ct::ContentKind::Mod, services, lock).ok());
    // The key is the platform and the project id. The entry has to be absent, as its absence is
    // what lets the next refresh ask again.
    EXPECT_FALSE(refresh_ct::load_identity_cache(world.paths.store).authors.contains("modrinth:AANobbMI"));

    // Only the members are corrected. The jar and its project are unchanged, so the author that
    // appears after this refresh comes from asking for the team again.
    modrinth.set_team_members("team0001", R"([{"team_id":"team0001","user":{"username":"jellysquid"},"role":"Owner","ordering":0}])");
    auto items = refresh_ct::refresh_content(world.paths, refresh_ct::ContentKind::Mod, services, lock);
    ASSERT_TRUE(items.ok());
    EXPECT_EQ(refresh_ct::load_identity_cache(world.paths.store).authors.at("modrinth:AANobbMI"), "jellysquid");
    EXPECT_EQ(refresh_item(*items, "sodium.jar")->author, "jellysquid");
  }
}
