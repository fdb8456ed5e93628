// The favourites file: what loads, what is moved aside as damaged, and the toggle that rewrites
// the file before the list changes; a file that cannot be read is never written over.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "core/discover/favorites.h"
#include "support/temp_dir.h"

namespace stdfs = std::filesystem;
using namespace launcher_core;
using namespace launcher_core::discover;
using Json = nlohmann::json;

namespace {

// Favourites are loaded from a JSON file in a temporary folder, and the loaded result is then
// handed to a store that toggles entries and rewrites that same file. Loading reports both the
// items and whether the file may be written, and the store relies on both. A manual clock fixes
// the times, so backup names and the order of the list can be checked exactly. The helpers build
// hits for the store and item texts for the file.
modrinth::ProjectHit fav_hit(const std::string& id, content::ContentSource source = content::ContentSource::Modrinth) {
  modrinth::ProjectHit h;
  h.project_id = id;
  h.title = "T" + id;
  h.source = source;
  return h;
}

// The kind is pasted in as given, so a test can write one the loader does not know. It is also the
// first key of the object, and callers may insert text at position 1, directly after the opening
// brace.
std::string fav_item(const std::string& kind, const std::string& id, const std::string& source = "modrinth") {
  return R"({"kind":")" + kind + R"(","hit":)" +
         Json{{"projectId", id}, {"slug", ""}, {"title", "T"}, {"description", ""}, {"author", ""},
              {"downloads", 0}, {"displayCategories", Json::array()}, {"source", source}}
             .dump() +
         R"(,"addedAt":5})";
}

// Only the fixed prefix is compared, because the rest of a backup's name comes from the clock.
std::vector<stdfs::path> fav_backups(const stdfs::path& dir) {
  std::vector<stdfs::path> out;
  for (const auto& e : stdfs::directory_iterator(dir))
    if (e.path().filename().string().starts_with("favorites.json.corrupt-")) out.push_back(e.path());
  return out;
}

}  // namespace

TEST(Favorites, LoadingKeepsGoodFilesAndMovesDamagedOnesAside) {
  struct Case {
    const char* name;
    std::string text;
    size_t items;  // loaded
    bool moved;
  };
  // What counts as damage is narrower than it looks. An unfamiliar schemaVersion such as 7,
  // unknown keys at either level and items written as positional arrays all load. A missing
  // schemaVersion, an unknown kind or text after the document moves the whole file aside, and no
  // items are loaded from it.
  const Case cases[] = {
      {"schema only", R"({"schemaVersion":7})", 0, false},
      {"extra keys", "{\"schemaVersion\":1,\"items\":[" + fav_item("map", "1").insert(1, "\"x\":1,") + "],\"y\":2}\n", 1,
       false},
      {"same id on two platforms", "{\"schemaVersion\":1,\"items\":[" + fav_item("mod", "1") + "," +
                                       fav_item("mod", "1", "curseForge") + "]}", 2, false},
      {"positional", "[1,[[\"server\"," + Json::parse(fav_item("mod", "1"))["hit"].dump() + ",3]]]", 1, false},
      {"empty file", "", 0, true},
      {"no schema", R"({"items":[]})", 0, true},
      {"unknown kind", "{\"schemaVersion\":1,\"items\":[" + fav_item("world", "1") + "]}", 0, true},
      {"trailing text", R"({"schemaVersion":1} x)", 0, true},
  };
  for (const auto& c : cases) {
    orvi_test::TempDir dir;
    orvi_test::write_file(dir / "favorites.json", c.text);
    ManualClock clock(1'700'000'000'123);
    auto loaded = load_favorites(dir / "favorites.json", clock);
    EXPECT_EQ(loaded.items.size(), c.items) << c.name;
    // Even after damage the list stays writable: the old content survives under the backup name,
    // so a new file can take the original one.
    EXPECT_TRUE(loaded.writable) << c.name;
    EXPECT_EQ(stdfs::exists(dir / "favorites.json"), !c.moved) << c.name;
    if (c.moved) {
      auto backups = fav_backups(dir.path());
      ASSERT_EQ(backups.size(), 1u) << c.name;
      EXPECT_EQ(backups[0].filename(), "favorites.json.corrupt-1700000000123");
      EXPECT_EQ(orvi_test::read_file(backups[0]), c.text);
    }
  }
  // A missing file is a normal start: an empty, writable list, with nothing created on disk by
  // loading.
  orvi_test::TempDir empty;
  auto none = load_favorites(empty / "favorites.json", system_clock());
  EXPECT_TRUE(none.items.empty() && none.writable);
  EXPECT_TRUE(stdfs::is_empty(empty.path()));
}

TEST(Favorites, ToggleWritesTheFileFirst) {
  orvi_test::TempDir dir;
  const auto path = dir / "favorites.json";
  // The two entries share an id but are a mod and a shader, and the toggle below passes Map. Both
  // are removed, so the kind plays no part in finding a match.
  orvi_test::write_file(path, "{\"schemaVersion\":1,\"items\":[" + fav_item("mod", "dup") + "," + fav_item("shader", "dup") + "]}");
  ManualClock clock(1000);
  FavoritesStore store(path, load_favorites(path, clock), clock);

  EXPECT_EQ(store.toggle(FavoriteKind::Map, fav_hit("dup")).value(), false);  // both copies go, none is re-added
  EXPECT_TRUE(store.list().empty());

  auto plain = fav_hit("a");
  // Only proper https addresses are written. The http icon and "https:/", which lacks a slash, end
  // up as null, while the author's address is kept.
  plain.icon_url = "http://x/i.png";
  plain.page_url = "https:/";
  plain.author_url = "https://x/u";
  EXPECT_EQ(store.toggle(FavoriteKind::Mod, plain).value(), true);
  EXPECT_EQ(store.toggle(FavoriteKind::Mod, fav_hit("b")).value(), true);  // same time as "a"
  clock.advance(std::chrono::milliseconds(5));
  EXPECT_EQ(store.toggle(FavoriteKind::Server, fav_hit("c", content::ContentSource::CurseForge)).value(), true);

  const auto text = orvi_test::read_file(path);
  EXPECT_TRUE(text.starts_with("{\n  \"schemaVersion\": 1,\n  \"items\": [\n")) << text;
  EXPECT_TRUE(text.ends_with("}\n"));
  const auto file = Json::parse(text);
  ASSERT_EQ(file["items"].size(), 3u);
  EXPECT_EQ(file["items"][0]["hit"]["projectId"], "a");
  EXPECT_TRUE(file["items"][0]["hit"]["iconUrl"].is_null());
  EXPECT_TRUE(file["items"][0]["hit"]["pageUrl"].is_null());
  EXPECT_EQ(file["items"][0]["hit"]["authorUrl"], "https://x/u");
  // The raw text is searched because the parsed number would compare equal with or without the
  // fraction.
  EXPECT_NE(text.find("\"addedAt\": 1000.0"), std::string::npos) << text;

  // Newest first; equal times in file order.
  std::vector<std::string> order;
  for (const auto& f : store.list()) order.push_back(f.hit.project_id);
  // Here c was added at 1005, and a and b both at 1000. The file itself keeps the order of adding,
  // a, b, c.
  EXPECT_EQ(order, (std::vector<std::string>{"c", "a", "b"}));

  // A failed write changes neither the file nor the list.
  const auto before = orvi_test::read_file(path);
  stdfs::remove(path);
  stdfs::create_directory(path);  // the target is a folder now: the rename fails
  EXPECT_FALSE(store.toggle(FavoriteKind::Mod, fav_hit("d")).ok());
  EXPECT_EQ(store.list().size(), 3u);
  stdfs::remove(path);
  orvi_test::write_file(path, before);
  // Removing "a" leaves two of the three entries, which also shows that the failed "d" was not
  // kept for a later write.
  EXPECT_EQ(store.toggle(FavoriteKind::Mod, fav_hit("a")).value(), false);
  EXPECT_EQ(Json::parse(orvi_test::read_file(path))["items"].size(), 2u);
}

TEST(Favorites, AFileThatCannotBeReadIsNeverWrittenOver) {
  orvi_test::TempDir dir;
  const auto path = dir / "favorites.json";
  stdfs::create_directory(path);  // not a regular file: it cannot be read, nor is it moved aside
  // The file inside shows whether a refused toggle removed or replaced the folder.
  orvi_test::write_file(path / "keep.txt", "the player's data");
  auto loaded = load_favorites(path, system_clock());
  EXPECT_FALSE(loaded.writable);
  FavoritesStore store(path, std::move(loaded));

  EXPECT_FALSE(store.toggle(FavoriteKind::Mod, fav_hit("a")).ok());
  EXPECT_EQ(orvi_test::read_file(path / "keep.txt"), "the player's data");
  EXPECT_TRUE(fav_backups(dir.path()).empty());

  // Once it reads again, its favourites are taken and the toggle works on them.
  stdfs::remove_all(path);
  orvi_test::write_file(path, "{\"schemaVersion\":1,\"items\":[" + fav_item("mod", "old") + "]}");
  EXPECT_EQ(store.toggle(FavoriteKind::Mod, fav_hit("a")).value(), true);
  // The store started with an empty list, so a count of two proves that it read "old" from disk
  // before adding "a". Writing from its own list would have left one entry and lost the player's.
  EXPECT_EQ(Json::parse(orvi_test::read_file(path))["items"].size(), 2u);
}
