// Nested jars on real zips: an entry named many times is inflated once, the jar's budget stops
// what would pass it (what a read that failed inflated counts too), each nested-jar list is taken
// up to its cap, and a stop ends the reading.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>

#include "core/content/jar_meta.h"
#include "core/content/nested_jars.h"
#include "support/temp_dir.h"
#include "support/zip_files.h"

namespace {

using namespace launcher_core::content;

// A nested jar of about `size` bytes that deflates to almost nothing: its filler is stored.
std::string padded_jar(const std::filesystem::path& dir, const std::string& id, size_t size) {
  const auto path = dir / (id + ".jar");
  orvi_test::write_raw_zip(path, {{"fabric.mod.json", R"({"id":")" + id + R"("})", false},
                                  {"filler.bin", std::string(size, '\0'), false}});
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

TEST(NestedJars, EachEntryOnceWithinTheBudget) {
  orvi_test::TempDir dir;
  const std::string big = padded_jar(dir.path(), "big", 3 * 1024 * 1024);
  orvi_test::write_zip(dir / "outer.jar", {{"META-INF/jars/a.jar", big}, {"META-INF/jars/b.jar", big},
                                           {"META-INF/jars/small.jar", padded_jar(dir.path(), "small", 10)}});
  auto outer = JarArchive::open_file(dir / "outer.jar");
  ASSERT_TRUE(outer);

  NestedJars nested(*outer, {}, 5 * 1024 * 1024);
  for (int i = 0; i < 1000; ++i) ASSERT_NE(nested.files(i % 2 ? "META-INF/jars/a.jar" : "/META-INF/jars/a.jar"), nullptr);
  const uint64_t one = nested.spent();
  EXPECT_GT(one, 3u * 1024 * 1024);
  EXPECT_LT(one, 4u * 1024 * 1024);
  // The second large jar would pass the budget: it is not inflated; a small one still fits.
  EXPECT_EQ(nested.files("META-INF/jars/b.jar"), nullptr);
  EXPECT_EQ(nested.spent(), one);
  const auto* small = nested.files("META-INF/jars/small.jar");
  ASSERT_NE(small, nullptr);
  EXPECT_EQ(small->fabric, std::optional<std::string>(R"({"id":"small"})"));

  bool stop = false;
  NestedJars stopped(*outer, [&] { return stop; });
  stop = true;
  EXPECT_EQ(stopped.files("META-INF/jars/small.jar"), nullptr);
  EXPECT_EQ(stopped.spent(), 0u);
}

// A list naming one large entry 60,000 times, and one naming more distinct jars than the cap.
TEST(NestedJars, MetadataReaderTakesEachListUpToItsCap) {
  orvi_test::TempDir dir;
  std::string many = R"({"id":"outer","jars":[)";
  for (int i = 0; i < 60000; ++i) many += std::string(i ? "," : "") + R"({"file":"META-INF/jars/big.jar"})";
  many += "]}";
  orvi_test::write_zip(dir / "bomb.jar", {{"fabric.mod.json", many},
                                          {"META-INF/jars/big.jar", padded_jar(dir.path(), "big", 8 * 1024 * 1024)}});
  auto bomb = read_jar_loader_meta(dir / "bomb.jar", "bomb.jar");
  ASSERT_TRUE(bomb);
  // Its id is kept once, however often the list names it.
  EXPECT_EQ(bomb->nested_ids, (std::vector<ProvidedId>{{"big", DeclaredLoader::Fabric}}));

  std::string wide = R"({"quilt_loader":{"id":"outer","jars":[)";
  orvi_test::ZipEntries entries;
  for (size_t i = 0; i < kNestedJarListCap + 5; ++i) {
    const std::string name = "META-INF/jars/m" + std::to_string(i) + ".jar";
    wide += std::string(i ? "," : "") + "\"" + name + "\"";
    entries.push_back({name, orvi_test::zip_bytes({{"fabric.mod.json", R"({"id":"m)" + std::to_string(i) + R"("})"}})});
  }
  entries.push_back({"quilt.mod.json", wide + "]}}"});
  orvi_test::write_zip(dir / "wide.jar", entries);
  auto read = read_jar_loader_meta(dir / "wide.jar", "wide.jar");
  ASSERT_TRUE(read);
  ASSERT_EQ(read->nested_ids.size(), kNestedJarListCap);
  EXPECT_EQ(read->nested_ids.back().id, "m" + std::to_string(kNestedJarListCap - 1));
}

}  // namespace

// 240 distinct 16 MiB entries with wrong CRCs: each is inflated whole before its CRC is found
// wrong, and that counts against the budget, so the jar costs no more than the budget (not 3.75 GiB).
TEST(NestedJars, WhatAFailedReadInflatedCountsAgainstTheBudget) {
  orvi_test::TempDir dir;
  orvi_test::write_broken_nested_jars_mod(dir / "hostile.jar", kNestedJarListCap);
  ASSERT_LT(std::filesystem::file_size(dir / "hostile.jar"), 5u << 20);
  auto outer = JarArchive::open_file(dir / "hostile.jar");
  ASSERT_TRUE(outer);
  NestedJars nested(*outer);
  for (const char* list : {"a", "b", "c"})
    for (size_t i = 0; i < kNestedJarListCap; ++i)
      EXPECT_EQ(nested.files("META-INF/jars/" + std::string(list) + std::to_string(i) + ".jar"), nullptr);
  EXPECT_GE(nested.spent(), kNestedJarBudget);
  EXPECT_LE(nested.spent(), kNestedJarBudget + (64u << 10));  // at most one read buffer past it

  // With the budget spent on broken entries, a jar listed after them is not read either, as it
  // is not after entries that read well; the metadata reader gives the same.
  const orvi_test::ZipEntries probe_jar = {{"META-INF/jars/zzz-1.0.jar", orvi_test::zip_bytes({{"fabric.mod.json", R"({"id":"probe"})"}})}};
  const auto names_probe = [&](size_t broken) {
    const auto jar = dir / ("probe-" + std::to_string(broken) + ".jar");
    orvi_test::write_broken_nested_jars_mod(jar, broken, probe_jar);
    auto read = read_jar_loader_meta(jar, jar.filename().string());
    EXPECT_TRUE(read);
    return read && std::ranges::any_of(read->nested_ids, [](const ProvidedId& p) { return p.id == "probe"; });
  };
  EXPECT_TRUE(names_probe(0));
  EXPECT_FALSE(names_probe(8));
}
