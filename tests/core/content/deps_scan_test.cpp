// The dependency scan of a real mods folder with its cache `mod-deps.json`: a second scan opens no
// jar (a jar rewritten behind the cache's back with the same size and time keeps its cached
// facts), a rename to ".disabled" keeps the key, a jar that is not a zip is cached as empty, a
// cache of another layout or a damaged one is rebuilt, the entry cap (other scans' entries first), a scan past its budget,
// the file kept within what its load reads, and what the content
// index, the locks and the identity cache add to each mod.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>

#include "core/content/deps_scan.h"
#include "core/content/identity.h"
#include "core/content/listing.h"
#include "core/content/side_files.h"
#include "support/temp_dir.h"
#include "support/zip_files.h"

namespace {

namespace deps = launcher_core::content::deps;
namespace content = launcher_core::content;

struct DepsFolder {
  orvi_test::TempDir dir;
  std::filesystem::path game = dir / "instances/a";
  std::filesystem::path store = dir / ".qorn-store";
  std::filesystem::path mods = game / "mods";

  DepsFolder() { std::filesystem::create_directories(store); }
  void jar(const std::string& name, const std::string& fabric_json) {
    orvi_test::write_zip(mods / name, {{"fabric.mod.json", fabric_json}});
  }
  deps::ModDepIndex scan() {
    auto index = deps::scan_mod_deps(game, store);
    EXPECT_TRUE(index.ok());
    return index ? std::move(index).value() : deps::ModDepIndex{};
  }
  deps::DepsCache cache() { return *launcher_core::json::from_json<deps::DepsCache>(orvi_test::read_file(deps::deps_cache_path(store))); }
};

TEST(DepsScan, CacheSparesJarsUntilTheyChange) {
  DepsFolder f;
  EXPECT_TRUE(f.scan().mods.empty());
  EXPECT_FALSE(std::filesystem::exists(deps::deps_cache_path(f.store)));  // no mods folder: nothing written

  f.jar("a.jar", R"({"id":"a","depends":{"b":"*"}})");
  f.jar("b.jar", R"({"id":"b"})");
  orvi_test::write_file(f.mods / "c.jar", "not a zip at all");
  auto first = f.scan();
  ASSERT_EQ(first.mods.size(), 3u);
  const auto cached = f.cache();
  EXPECT_EQ(cached.version, deps::kDepsCacheVersion);
  ASSERT_EQ(cached.entries.size(), 3u);
  for (const auto& [key, meta] : cached.entries) {
    EXPECT_TRUE(key.starts_with("mods/")) << key;
    if (key.starts_with("mods/c.jar|")) {
      EXPECT_EQ(meta, deps::JarDepMeta{});
    }
  }
  const std::string text_before = orvi_test::read_file(deps::deps_cache_path(f.store));
  EXPECT_EQ(text_before, deps::deps_cache_text(cached));
  EXPECT_TRUE(text_before.ends_with("}\n"));

  // Rewrite a.jar behind the cache's back (same size, same time) and disable b.jar by renaming it:
  // the next scan reads neither jar and writes nothing.
  const auto a_time = std::filesystem::last_write_time(f.mods / "a.jar");
  std::string garbage(std::filesystem::file_size(f.mods / "a.jar"), 'x');
  orvi_test::write_file(f.mods / "a.jar", garbage);
  std::filesystem::last_write_time(f.mods / "a.jar", a_time);
  std::filesystem::rename(f.mods / "b.jar", f.mods / "b.jar.disabled");
  const auto cache_time = std::filesystem::last_write_time(deps::deps_cache_path(f.store));
  auto second = f.scan();
  EXPECT_EQ(orvi_test::read_file(deps::deps_cache_path(f.store)), text_before);
  EXPECT_EQ(std::filesystem::last_write_time(deps::deps_cache_path(f.store)), cache_time);
  ASSERT_EQ(second.mods.size(), 3u);
  for (const auto& m : second.mods) {
    if (m.file_name == "a.jar") {
      EXPECT_EQ(m.deps.required_ids, std::vector<std::string>{"b"});
    }
    if (m.file_name == "b.jar") {
      EXPECT_FALSE(m.enabled);
    }
  }
  const size_t a = second.by_name.at("a.jar"), b = second.by_name.at("b.jar");
  EXPECT_EQ(second.requires_[a], (std::set<size_t>{b}));
  EXPECT_EQ(second.required_by[b], (std::set<size_t>{a}));
}

TEST(DepsScan, DamagedOrForeignCacheIsRebuilt) {
  const std::vector<std::pair<const char*, std::string>> cases = {
      {"another layout", R"({"version":1,"entries":{"mods/x.jar|1|1":{"providedIds":["stale"],"requiredIds":[]}}})"},
      {"an entry without requiredIds", R"({"version":2,"entries":{"mods/x.jar|1|1":{"providedIds":[]}}})"},
      {"a key given twice", R"({"version":2,"version":2,"entries":{}})"},
      {"not JSON", "{"},
  };
  for (const auto& [what, text] : cases) {
    SCOPED_TRACE(what);
    DepsFolder f;
    f.jar("a.jar", R"({"id":"a"})");
    orvi_test::write_file(deps::deps_cache_path(f.store), text);
    auto index = f.scan();
    ASSERT_EQ(index.mods.size(), 1u);
    EXPECT_EQ(index.mods[0].deps.provided_ids, std::vector<std::string>{"a"});
    const auto cache = f.cache();
    EXPECT_EQ(cache.version, deps::kDepsCacheVersion);
    EXPECT_EQ(cache.entries.size(), 1u);  // the stale or damaged entries are gone
  }
}

TEST(DepsScan, FullCacheDropsOtherScansSmallestKeysFirst) {
  DepsFolder f;
  deps::DepsCache full{deps::kDepsCacheVersion, {}};
  for (size_t i = 0; i < deps::kDepsCacheMaxEntries + 1; ++i) full.entries["mods/old" + std::to_string(100000 + i) + ".jar|1|1"] = {};
  orvi_test::write_file(deps::deps_cache_path(f.store), deps::deps_cache_text(full));
  // This scan's entries sort before and after the old ones: both are kept.
  f.jar("a.jar", R"({"id":"a"})");
  f.jar("z.jar", R"({"id":"z"})");
  f.scan();
  const auto cache = f.cache();
  ASSERT_EQ(cache.entries.size(), deps::kDepsCacheMaxEntries);
  EXPECT_TRUE(cache.entries.begin()->first.starts_with("mods/a.jar|"));
  EXPECT_EQ(std::next(cache.entries.begin())->first, "mods/old100003.jar|1|1");  // three smallest old keys dropped
  EXPECT_TRUE(cache.entries.rbegin()->first.starts_with("mods/z.jar|"));
}

TEST(DepsScan, WhatTheLibraryKnowsOfEachMod) {
  DepsFolder f;
  f.jar("rec.jar", R"({"id":"rec"})");
  f.jar("known.jar", R"({"id":"known"})");
  f.jar("Big.JAR", R"({"id":"big"})");
  content::ContentRecords records;
  records["mods/rec.jar"] = content::Record{.project_id = "P1", .title = "", .version_number = "",
                                            .auto_dependency = true, .dep_projects = {"p2"}};
  orvi_test::write_file(content::content_records_path(f.game), content::content_records_text(records));
  ASSERT_TRUE(content::write_content_locks(f.game, {"mods/rec.jar"}).ok());
  // The identity cache knows known.jar by its name on disk, size and time.
  content::IdentityCache ids;
  ids.format = 1;
  ids.file_reading = content::kIdentityFileReading;
  const auto size = std::filesystem::file_size(f.mods / "known.jar");
  const auto listed = content::list_content_files(f.game, content::ContentKind::Mod);
  ASSERT_TRUE(listed.ok());
  for (const auto& file : *listed) {
    if (file.name == "known.jar") ids.file_hashes[content::file_hash_key(content::ContentKind::Mod, "known.jar", size, file.mtime_ms)] = "abc";
  }
  ids.by_hash["abc"] = content::Identity{.title = "Known Mod", .version = "1.2", .project_id = "P2"};
  orvi_test::write_file(content::identity_cache_path(f.store), content::identity_cache_text(ids));

  auto index = f.scan();
  ASSERT_EQ(index.mods.size(), 3u);
  const auto& rec = index.mods[index.by_name.at("rec.jar")];
  EXPECT_EQ(rec.title, "");  // an empty record title stays empty
  EXPECT_EQ(rec.version, "");
  EXPECT_EQ(rec.project_id, "P1");
  EXPECT_TRUE(rec.locked && rec.auto_dependency);
  const auto& known = index.mods[index.by_name.at("known.jar")];
  EXPECT_EQ(known.title, "Known Mod");
  EXPECT_EQ(known.version, "1.2");
  EXPECT_FALSE(known.locked);
  const auto& big = index.mods[index.by_name.at("big.jar")];
  EXPECT_EQ(big.title, "Big.JAR");
  EXPECT_EQ(big.version, std::nullopt);
  // rec's depProjects name P2 (case aside): it requires known.jar.
  EXPECT_EQ(index.requires_[index.by_name.at("rec.jar")], (std::set<size_t>{index.by_name.at("known.jar")}));
}

}  // namespace

// A multi-loader jar's bundled Fabric jars provide only to an instance whose loader reads its
// fabric.mod.json: on Forge the mod needing what they carry has no provider.
TEST(DepsScan, BundledJarsProvideOnlyToTheLoaderReadingTheirList) {
  using D = content::DeclaredLoader;
  DepsFolder f;
  const std::string cloth = orvi_test::zip_bytes({{"fabric.mod.json", R"({"id":"cloth-config2"})"}});
  orvi_test::write_zip(f.mods / "multi.jar", {{"META-INF/mods.toml", "[[mods]]\nmodId=\"multi\"\n"},
                                              {"fabric.mod.json", R"({"id":"multi","jars":[{"file":"META-INF/jars/cloth.jar"}]})"},
                                              {"META-INF/jars/cloth.jar", cloth}});
  orvi_test::write_zip(f.mods / "user.jar", {{"META-INF/mods.toml", "[[mods]]\nmodId=\"user\"\n[[dependencies.user]]\nmodId=\"cloth-config2\"\nmandatory=true\n"},
                                             {"fabric.mod.json", R"({"id":"user","depends":{"cloth-config2":"*"}})"}});
  const struct {
    std::optional<D> loader;
    bool linked;
  } cases[] = {{std::nullopt, true}, {D::Fabric, true}, {D::Quilt, true}, {D::Forge, false}, {D::NeoForge, false}};
  for (const auto& c : cases) {
    auto index = deps::scan_mod_deps(f.game, f.store, {}, deps::ScanOptions{c.loader, {}});
    ASSERT_TRUE(index.ok());
    const size_t user = index->by_name.at("user.jar"), multi = index->by_name.at("multi.jar");
    EXPECT_EQ(index->requires_[user].count(multi) == 1, c.linked) << (c.loader ? content::declared_loader_name(*c.loader) : "none");
  }
}

// A mod under both names is one mod, its plain file; a quit stops the scan before the next jar.
TEST(DepsScan, TwinFilesAreOneModAndAQuitStopsTheScan) {
  DepsFolder f;
  f.jar("lib.jar", R"({"id":"lib"})");
  f.jar("lib.jar.disabled", R"({"id":"lib"})");
  f.jar("user.jar", R"({"id":"user","depends":{"lib":"*"}})");
  auto index = f.scan();
  ASSERT_EQ(index.mods.size(), 2u);
  const size_t lib = index.by_name.at("lib.jar");
  EXPECT_TRUE(index.mods[lib].enabled);
  EXPECT_EQ(index.requires_[index.by_name.at("user.jar")], (std::set<size_t>{lib}));

  int asked = 0;
  std::filesystem::remove(deps::deps_cache_path(f.store));
  auto stopped = deps::scan_mod_deps(f.game, f.store, {}, deps::ScanOptions{{}, [&] { return ++asked > 1; }});
  ASSERT_TRUE(stopped.ok());
  EXPECT_LT(stopped->mods.size(), 2u);
}

// One budget for the whole scan: the jar it cuts short is not cached, the mods past it are listed
// without facts, and the index says the reading was cut.
TEST(DepsScan, AScanPastItsBudgetIsToldAndCachesNothingItCut) {
  DepsFolder f;
  f.jar("a.jar", R"({"id":"a","depends":{"b":"*"}})");
  std::string provides;
  for (int i = 0; i < 100; ++i) provides += (i ? ",\"p" : "\"p") + std::to_string(i) + "\"";
  f.jar("b.jar", R"({"id":"b","provides":[)" + provides + "]}");
  deps::ScanOptions options;
  options.budget = 400;  // a's facts fit, b's do not
  auto index = deps::scan_mod_deps(f.game, f.store, {}, options);
  ASSERT_TRUE(index.ok());
  EXPECT_TRUE(index->cut);
  ASSERT_EQ(index->mods.size(), 2u);
  const auto cache_file = deps::deps_cache_path(f.store);
  if (std::filesystem::exists(cache_file)) {
    for (const auto& [key, meta] : f.cache().entries) EXPECT_FALSE(key.starts_with("mods/b.jar|")) << key;
  }
  // With the whole budget nothing is cut, and every id counts.
  auto whole = f.scan();
  EXPECT_FALSE(whole.cut);
  for (const auto& mod : whole.mods)
    EXPECT_EQ(mod.deps.provided_ids.size(), mod.file_name == "b.jar" ? 101u : 1u) << mod.file_name;
  EXPECT_EQ(f.cache().entries.size(), 2u);
}

// Entries other scans left make the file grow past what its load reads (64 MiB): they are dropped,
// largest first, until it fits, this scan's own kept, and the next load reads it again.
TEST(DepsScan, TheCacheFileStaysWithinWhatItsLoadReads) {
  DepsFolder f;
  const std::string pad(194, 'x');
  std::string text = R"({"version":)" + std::to_string(deps::kDepsCacheVersion) + R"(,"entries":{)";
  for (int e = 0; e < 31; ++e) {
    text += (e ? ",\"" : "\"") + std::string("mods/other") + std::to_string(e) + R"(.jar|1|1":{"providedIds":[)";
    for (int i = 0; i < 10000; ++i) text += (i ? ",\"" : "\"") + pad + std::to_string(100000 + i) + "\"";
    text += R"(],"requiredIds":[]})";
  }
  text += "}}";
  ASSERT_LT(text.size(), size_t{64} << 20);
  orvi_test::write_file(deps::deps_cache_path(f.store), text);
  std::string provides;
  for (int i = 0; i < 9000; ++i) provides += (i ? ",\"" : "\"") + pad + std::to_string(200000 + i) + "\"";
  f.jar("new.jar", R"({"id":"new","provides":[)" + provides + "]}");
  auto index = f.scan();
  ASSERT_EQ(index.mods.size(), 1u);
  EXPECT_EQ(index.mods[0].deps.provided_ids.size(), 9001u);
  EXPECT_LE(std::filesystem::file_size(deps::deps_cache_path(f.store)), uint64_t{64} << 20);
  const auto cache = f.cache();
  EXPECT_LT(cache.entries.size(), 32u);
  EXPECT_GT(cache.entries.size(), 20u);  // only as many others as needed went
  EXPECT_TRUE(std::any_of(cache.entries.begin(), cache.entries.end(),
                          [](const auto& e) { return e.first.starts_with("mods/new.jar|"); }));
}
