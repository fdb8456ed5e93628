/*
 * Exercises the identity cache, which a store folder keeps in identity.json and which remembers
 * what mod files were recognised as. The tests write that file by hand or through
 * save_identity_cache, load it, change the copy in memory with the remember and mark functions,
 * and compare what a later load returns. A save runs under the caller's mutex and merges the
 * copy's own changes into what the disk holds by then, so copies loaded at different times can all
 * be saved. Loading leaves the file alone; a damaged one is set aside by the next save.
 */
#include "core/content/identity.h"

#include <gtest/gtest.h>

#include <thread>

#include "app/log_capture.h"
#include "support/temp_dir.h"

namespace content = launcher_core::content;
using content::IdentityCache;
using content::IdentitySource;
using orvi_test::read_file;
using orvi_test::TempDir;
using orvi_test::write_file;

namespace {

// Forty characters is the length of a SHA-1 in hex. The letters also fix an order, a before b, on
// which the exact file text expected below depends.
const std::string kIdShaA(40, 'a');
const std::string kIdShaB(40, 'b');

// Counts only records that have this exact message and also an error field, so a damage warning
// that does not say what was wrong is not counted.
size_t identity_damage_warnings(const orvi_test::LogCapture& logs) {
  size_t n = 0;
  for (const auto& r : logs.records())
    if (r.message == "识别缓存损坏，重新开始" && r.field("error") != "<absent>") ++n;
  return n;
}

// Sets only the title and the source; the optional members stay unset.
content::Identity identity_named(std::string title, IdentitySource source) {
  content::Identity i;
  i.title = std::move(title);
  i.source = source;
  return i;
}

}  // namespace

TEST(ContentIdentity, UnusableFilesLoadEmptyAndStayUntilTheNextSave) {
  struct Case {
    const char* name;
    std::string text;
    // Tells damage from a mere difference of layout: both load as an empty cache, but only damage
    // is logged.
    bool warns;
  };
  const std::string identity = R"({"title":"T","source":"file"})";
  // A missing format counts as 0 and, like format 2, is another layout, so it is passed over
  // silently. From the trailing comma on, each row is damage. A repeated key is refused instead of
  // letting one value win, and 4294967296 is one more than a 32-bit project id can hold.
  const std::vector<Case> cases = {
      {"empty object (format 0)", "{}", false},
      {"another layout", R"({"format":2,"byHash":{"x":)" + identity + "}}", false},
      {"trailing comma", R"({"format":1,})", true},
      {"truncated", R"({"format":1,"byHash":{)", true},
      {"repeated member", R"({"format":1,"byHash":{},"byHash":{}})", true},
      {"repeated byHash key", R"({"format":1,"byHash":{"a":)" + identity + R"(,"a":)" + identity + "}}", true},
      {"repeated zhNames key", R"({"format":1,"zhNames":{"a":"甲","b":"","a":"乙"}})", true},
      {"repeated authors key", R"({"format":1,"authors":{"modrinth:x":"A","modrinth:x":"B"}})", true},
      {"text after the value", R"({"format":1} x)", true},
      {"negative format", R"({"format":-1})", true},
      {"fractional format", R"({"format":1.5})", true},
      {"project id of 2^32", R"({"format":1,"curseforgeProjects":{"a":4294967296}})", true},
      {"identity without title", R"({"format":1,"byHash":{"a":{"source":"file"}}})", true},
      {"source spelled otherwise", R"({"format":1,"byHash":{"a":{"title":"T","source":"Modrinth"}}})", true},
      {"list of numbers", R"({"format":1,"notOnModrinth":[1]})", true},
      {"a text", "\"identity\"", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir store;
    write_file(store / "identity.json", c.text);
    // The capture starts after the file is written and is new for each row, so it counts the
    // warnings of this one load.
    orvi_test::LogCapture logs;
    EXPECT_EQ(content::load_identity_cache(store.path()), IdentityCache{});
    EXPECT_EQ(identity_damage_warnings(logs), c.warns ? 1u : 0u);
    // The text must be untouched after the load, because it is the save that moves a damaged file
    // aside and needs the original for that.
    EXPECT_EQ(read_file(store / "identity.json"), c.text);
  }

  // Missing: silent. A folder in the file's place: a warning.
  TempDir store;
  {
    orvi_test::LogCapture logs;
    EXPECT_EQ(content::load_identity_cache(store.path()), IdentityCache{});
    EXPECT_EQ(logs.records().size(), 0u);
  }
  // A folder of that name exists but cannot be read as a file, so it is reported, unlike a file
  // that is simply not there.
  std::filesystem::create_directories(store / "identity.json");
  orvi_test::LogCapture logs;
  EXPECT_EQ(content::load_identity_cache(store.path()), IdentityCache{});
  EXPECT_EQ(identity_damage_warnings(logs), 1u);
}

TEST(ContentIdentity, FileFormReadsLenientlyAndWritesEveryMember) {
  TempDir store;
  std::mutex lock;
  IdentityCache empty;
  ASSERT_TRUE(content::save_identity_cache(empty, store.path(), lock));
  // The caller's copy carries the written format after the save, not only the file.
  EXPECT_EQ(empty.format, 1u);
  // Compares the whole text, which fixes the order of the members, the indentation and the final
  // line break. Empty collections are written out too.
  EXPECT_EQ(read_file(store / "identity.json"),
            "{\n  \"format\": 1,\n  \"byHash\": {},\n  \"fileHashes\": {},\n  \"notOnModrinth\": [],\n"
            "  \"notOnCurseforge\": [],\n  \"authors\": {},\n  \"curseforgeProjects\": {},\n  \"zhNames\": {},\n"
            "  \"fileReading\": " + std::to_string(content::kIdentityFileReading) + "\n}\n");

  // Unknown members (top level and inside an identity) are dropped, a missing or null optional
  // member is written as null, text keeps its characters unescaped.
  write_file(store / "identity.json",
             "  {\"later\":{\"x\":[1]},\"format\":1,\"fileReading\":" + std::to_string(content::kIdentityFileReading) + ",\"zhNames\":{\"" + kIdShaB + "\":\"钠\\u002f\"},"
             "\"byHash\":{\"" + kIdShaB + "\":{\"title\":\"Sodium\",\"version\":null,\"extra\":true,\"source\":\"curseForge\"},"
             "\"" + kIdShaA + "\":{\"title\":\"A\",\"version\":\"1\",\"iconUrl\":\"u\",\"projectId\":\"p\",\"versionId\":\"v\","
             "\"source\":\"modrinth\"}},\"curseforgeProjects\":{\"" + kIdShaB + "\":4294967295}}\n  ");
  IdentityCache cache = content::load_identity_cache(store.path());
  ASSERT_EQ(cache.by_hash.size(), 2u);
  EXPECT_EQ(cache.by_hash.at(kIdShaB).source, IdentitySource::CurseForge);
  EXPECT_FALSE(cache.by_hash.at(kIdShaA).icon_file.has_value());
  ASSERT_TRUE(content::save_identity_cache(cache, store.path(), lock));
  EXPECT_EQ(read_file(store / "identity.json"),
            "{\n  \"format\": 1,\n  \"byHash\": {\n"
            "    \"" + kIdShaA + "\": {\n      \"title\": \"A\",\n      \"version\": \"1\",\n      \"iconUrl\": \"u\",\n"
            "      \"iconFile\": null,\n      \"projectId\": \"p\",\n      \"versionId\": \"v\",\n      \"source\": \"modrinth\"\n    },\n"
            "    \"" + kIdShaB + "\": {\n      \"title\": \"Sodium\",\n      \"version\": null,\n      \"iconUrl\": null,\n"
            "      \"iconFile\": null,\n      \"projectId\": null,\n      \"versionId\": null,\n      \"source\": \"curseForge\"\n    }\n  },\n"
            "  \"fileHashes\": {},\n  \"notOnModrinth\": [],\n  \"notOnCurseforge\": [],\n  \"authors\": {},\n"
            "  \"curseforgeProjects\": {\n    \"" + kIdShaB + "\": 4294967295\n  },\n"
            "  \"zhNames\": {\n    \"" + kIdShaB + "\": \"钠/\"\n  },\n  \"fileReading\": " + std::to_string(content::kIdentityFileReading) + "\n}\n");
  EXPECT_EQ(content::load_identity_cache(store.path()), cache);
}

// A file from before the file reading mark keeps what the platforms answered; what was read from
// the mod files themselves (identities and Chinese names) is left out, to be read again, and the
// next save removes it from the file as well.
TEST(ContentIdentity, FileOfAnOlderReadingKeepsThePlatformsAnswers) {
  TempDir store;
  std::mutex lock;
  // The text has no fileReading member, which is what makes the load treat it as an older reading.
  write_file(store / "identity.json",
             "{\"format\":1,\"byHash\":{\"" + kIdShaA + "\":{\"title\":\"From the jar\",\"source\":\"file\"},"
             "\"" + kIdShaB + "\":{\"title\":\"Sodium\",\"projectId\":\"p\",\"source\":\"modrinth\"}},"
             "\"fileHashes\":{\"k\":\"" + kIdShaA + "\"},\"notOnModrinth\":[\"" + kIdShaA + "\"],"
             "\"authors\":{\"modrinth:p\":\"jelly\"},\"curseforgeProjects\":{\"" + kIdShaB + "\":7},"
             "\"zhNames\":{\"" + kIdShaA + "\":\"\",\"" + kIdShaB + "\":\"钠\"}}");
  IdentityCache cache = content::load_identity_cache(store.path());
  // The loaded copy already bears the current mark, so after the next save the entries are not
  // dropped a second time.
  EXPECT_EQ(cache.file_reading, content::kIdentityFileReading);
  ASSERT_EQ(cache.by_hash.size(), 1u);
  EXPECT_EQ(cache.by_hash.at(kIdShaB).title, "Sodium");
  // The name of the b file goes as well, although its identity came from Modrinth and stays:
  // Chinese names are dropped regardless of where the identity came from.
  EXPECT_TRUE(cache.zh_names.empty());
  EXPECT_EQ(cache.file_hashes.at("k"), kIdShaA);
  EXPECT_EQ(cache.not_on_modrinth, std::vector<std::string>{kIdShaA});
  EXPECT_EQ(cache.authors.at("modrinth:p"), "jelly");
  EXPECT_EQ(cache.curseforge_projects.at(kIdShaB), 7u);

  // The old entries are still in the file when this save merges with it, so the merge must leave
  // them out as well; otherwise they would come back.
  ASSERT_TRUE(content::save_identity_cache(cache, store.path(), lock));
  IdentityCache again = content::load_identity_cache(store.path());
  EXPECT_EQ(again, cache);
  EXPECT_EQ(again.by_hash.size(), 1u);
  EXPECT_TRUE(again.zh_names.empty());
}

TEST(ContentIdentity, Operations) {
  IdentityCache cache;
  // The hash is listed twice on purpose: remembering an identity has to remove both entries, not
  // just the first.
  cache.not_on_modrinth = {kIdShaA, kIdShaB, kIdShaA};
  content::remember_identity(cache, kIdShaA, identity_named("From the jar", IdentitySource::File));
  EXPECT_EQ(cache.not_on_modrinth, std::vector<std::string>{kIdShaB});
  // Only Modrinth's own answer (or its "unknown") counts as asked.
  EXPECT_FALSE(content::modrinth_checked(cache, kIdShaA));
  EXPECT_TRUE(content::modrinth_checked(cache, kIdShaB));
  // A later identity replaces the stored one, and because its source is Modrinth the hash now
  // counts as asked.
  content::remember_identity(cache, kIdShaA, identity_named("On Modrinth", IdentitySource::Modrinth));
  EXPECT_TRUE(content::modrinth_checked(cache, kIdShaA));
  EXPECT_EQ(cache.by_hash.at(kIdShaA).title, "On Modrinth");
  EXPECT_FALSE(content::modrinth_checked(cache, std::string(40, 'c')));

  content::mark_not_on_curseforge(cache, kIdShaB);
  // Marking twice must leave one entry.
  content::mark_not_on_curseforge(cache, kIdShaB);
  EXPECT_EQ(cache.not_on_curseforge, std::vector<std::string>{kIdShaB});
  // A project found takes the hash off the unknown list, so the two opposite answers do not stand
  // side by side.
  content::remember_curseforge_project(cache, kIdShaB, 238222);
  EXPECT_TRUE(cache.not_on_curseforge.empty());
  EXPECT_EQ(cache.curseforge_projects.at(kIdShaB), 238222u);

  // U+3000 is the ideographic space, which a trim that knows only ASCII blanks would leave in the
  // name.
  for (const char* name : {"  jellysquid3 ", "\njellysquid3\r\n", "\u3000jellysquid3\t"}) {
    content::remember_author(cache, "modrinth:AANobbMI", name);
    EXPECT_EQ(cache.authors.at("modrinth:AANobbMI"), "jellysquid3");
  }
}

TEST(ContentIdentity, SaveKeepsWhatOthersSavedMeanwhile) {
  TempDir store;
  std::mutex lock;
  IdentityCache first;
  first.not_on_modrinth = {kIdShaA, kIdShaB};
  first.by_hash[kIdShaB] = identity_named("B", IdentitySource::File);
  ASSERT_TRUE(content::save_identity_cache(first, store.path(), lock));

  // Both copies start from the same saved state and then change apart, as two tasks working at
  // once would.
  IdentityCache one = content::load_identity_cache(store.path());
  IdentityCache two = content::load_identity_cache(store.path());
  // This also removes the hash from not_on_modrinth in this copy. The disk still lists it when the
  // copy is saved, so the merge has to carry removals as well as additions.
  content::remember_identity(one, kIdShaA, identity_named("A", IdentitySource::Modrinth));
  one.file_hashes["mods/a.jar|1|2"] = kIdShaA;
  two.by_hash[kIdShaB].title = "B again";  // one keeps the old title, untouched
  two.file_hashes["mods/b.jar|1|2"] = kIdShaB;
  content::mark_not_on_curseforge(two, kIdShaB);
  // The order matters: when one is saved second, it meets entries on disk that it did not load.
  ASSERT_TRUE(content::save_identity_cache(two, store.path(), lock));
  ASSERT_TRUE(content::save_identity_cache(one, store.path(), lock));

  const IdentityCache on_disk = content::load_identity_cache(store.path());
  EXPECT_EQ(on_disk, one);  // the saver's copy is the merged whole
  EXPECT_EQ(on_disk.by_hash.at(kIdShaA).title, "A");
  // The copy one still holds the title "B", but it did not change that since loading, so the newer
  // title on disk wins over it.
  EXPECT_EQ(on_disk.by_hash.at(kIdShaB).title, "B again");
  EXPECT_EQ(on_disk.not_on_modrinth, std::vector<std::string>{kIdShaB});
  EXPECT_EQ(on_disk.not_on_curseforge, std::vector<std::string>{kIdShaB});
  EXPECT_EQ(on_disk.file_hashes.size(), 2u);

  // A second save of an unchanged copy changes nothing that others wrote after it.
  two.zh_names[kIdShaA] = "";
  ASSERT_TRUE(content::save_identity_cache(two, store.path(), lock));
  // This copy lacks the name that two has just written. As it did not remove the name itself, the
  // save must keep it.
  ASSERT_TRUE(content::save_identity_cache(one, store.path(), lock));
  EXPECT_EQ(content::load_identity_cache(store.path()).zh_names.count(kIdShaA), 1u);

  // Savers on many threads, each through the store's lock: nobody's entry is lost.
  content::IdentityCacheLocks locks;
  // Two spellings of one folder must give the same mutex, or savers that spell the path
  // differently would not exclude each other. The folder x does not exist, so the spelling is
  // resolved without it.
  EXPECT_EQ(&locks.for_store(store / "x" / ".."), &locks.for_store(store.path()));
  EXPECT_NE(&locks.for_store(store / "other"), &locks.for_store(store.path()));
  std::vector<std::thread> savers;
  for (int t = 0; t < 8; ++t) {
    // The thread's number is captured by value because the loop goes on changing it. The rest is
    // captured by reference, which holds since the threads are joined before those objects go.
    savers.emplace_back([&, t] {
      for (int i = 0; i < 5; ++i) {
        // The load happens outside the lock, so another thread may save between it and the save
        // below. The merge, not the mutex alone, is what keeps that thread's entry.
        IdentityCache mine = content::load_identity_cache(store.path());
        mine.file_hashes["mods/t" + std::to_string(t) + "-" + std::to_string(i) + ".jar|1|1"] = kIdShaA;
        EXPECT_TRUE(content::save_identity_cache(mine, store.path(), locks.for_store(store.path())));
      }
    });
  }
  for (auto& s : savers) s.join();
  // The two entries from before plus 8 threads with 5 files each make 42.
  EXPECT_EQ(content::load_identity_cache(store.path()).file_hashes.size(), 2u + 40u);
}

TEST(ContentIdentity, DamagedFileIsKeptAsideAndFailedSaveKeepsTheCache) {
  TempDir store;
  std::mutex lock;
  // A fixed time makes the name of the file set aside predictable, as its ending is this number of
  // milliseconds.
  launcher_core::ManualClock clock(1'700'000'000'123ULL);
  // The identity has no source, which makes the whole file count as damaged although it is
  // well-formed JSON.
  const std::string damaged = R"({"format":1,"byHash":{"a":{"title":"T"}}})";
  write_file(store / "identity.json", damaged);
  IdentityCache cache = content::load_identity_cache(store.path());
  cache.zh_names[kIdShaA] = "钠";
  // The save finds the damaged file, keeps its text under the new name and then writes the cache
  // in its place.
  ASSERT_TRUE(content::save_identity_cache(cache, store.path(), lock, clock));
  EXPECT_EQ(read_file(store / "identity.json.corrupt-1700000000123"), damaged);
  EXPECT_EQ(content::load_identity_cache(store.path()).zh_names.at(kIdShaA), "钠");

  // A store path that cannot hold the file: the error comes back, the cache keeps what it has.
  write_file(store / "not-a-folder", "x");
  IdentityCache pending;
  pending.authors["curseforge:1"] = "x";
  auto saved = content::save_identity_cache(pending, store / "not-a-folder", lock, clock);
  ASSERT_FALSE(saved);
  EXPECT_EQ(saved.error().kind, content::ContentError::Kind::Write);
  EXPECT_EQ(pending.format, 1u);
  // The entry stays in memory after the failure, so the caller can save the same copy again later.
  EXPECT_EQ(pending.authors.at("curseforge:1"), "x");
}
