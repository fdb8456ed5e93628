// The identity index over a cache: twins only for files known on both platforms, Chinese names
// under every id a file has, the greatest SHA-1 deciding, and the slot rebuilt when the store
// or the file's time changes.
#include <gtest/gtest.h>

#include <fstream>

#include "core/content/identify/identity_index.h"
#include "support/temp_dir.h"

namespace {

namespace index_ct = launcher_core::content;
using index_ct::ContentSource;
using index_ct::identify::IdentitySource;

index_ct::Identity index_identity(IdentitySource source, std::optional<std::string> project) {
  index_ct::Identity id;
  id.title = "t";
  id.source = source;
  id.project_id = std::move(project);
  return id;
}

}  // namespace

TEST(IdentityIndex, TwinsAndChineseNames) {
  index_ct::IdentityCache cache;
  cache.by_hash["a1"] = index_identity(IdentitySource::Modrinth, "P");
  cache.curseforge_projects["a1"] = 1234;
  cache.zh_names["a1"] = "甲";
  cache.by_hash["b2"] = index_identity(IdentitySource::Modrinth, "P");
  cache.zh_names["b2"] = "乙";  // the greater SHA-1 of the same project wins
  cache.by_hash["c3"] = index_identity(IdentitySource::CurseForge, std::nullopt);
  cache.curseforge_projects["c3"] = 77;
  cache.zh_names["c3"] = "丙";
  cache.by_hash["d4"] = index_identity(IdentitySource::File, "ignored");
  cache.zh_names["d4"] = "";
  cache.zh_names["e5"] = "不在 byHash";
  cache.curseforge_projects["e5"] = 9;

  const auto index = index_ct::identify::build_identity_index(cache);
  EXPECT_EQ(index.twin(ContentSource::Modrinth, "P"), "1234");
  EXPECT_EQ(index.twin(ContentSource::CurseForge, "1234"), "P");
  EXPECT_EQ(index.twin(ContentSource::CurseForge, "77"), std::nullopt);
  EXPECT_EQ(index.zh_name(ContentSource::Modrinth, "P"), "乙");
  EXPECT_EQ(index.zh_name(ContentSource::CurseForge, "1234"), "甲");
  EXPECT_EQ(index.zh_name(ContentSource::CurseForge, "77"), "丙");
  EXPECT_EQ(index.zh_name(ContentSource::CurseForge, "9"), std::nullopt);
  EXPECT_EQ(index.zh_names.size(), 3u);
  EXPECT_EQ(index.twins.size(), 2u);
}

TEST(IdentityIndex, SlotFollowsTheStoreAndTheFileTime) {
  orvi_test::TempDir dir;
  const auto store_a = dir.path() / "a" / ".qorn-store";
  const auto store_b = dir.path() / "b" / ".qorn-store";
  std::filesystem::create_directories(store_a);
  std::filesystem::create_directories(store_b);
  index_ct::identify::IdentityIndexSlot slot;

  const auto empty = slot.get(store_a);  // no file yet: an empty index, kept until one appears
  EXPECT_TRUE(empty->zh_names.empty());
  EXPECT_EQ(slot.get(store_a), empty);

  index_ct::IdentityCache cache;
  cache.by_hash["a1"] = index_identity(IdentitySource::Modrinth, "P");
  cache.zh_names["a1"] = "甲";
  std::mutex lock;
  ASSERT_TRUE(index_ct::save_identity_cache(cache, store_a, lock).ok());
  std::filesystem::copy_file(index_ct::identity_cache_path(store_a), index_ct::identity_cache_path(store_b));
  const auto time = std::filesystem::last_write_time(index_ct::identity_cache_path(store_a));
  std::filesystem::last_write_time(index_ct::identity_cache_path(store_b), time);

  const auto built = slot.get(store_a);
  EXPECT_NE(built, empty);
  EXPECT_EQ(built->zh_name(ContentSource::Modrinth, "P"), "甲");
  EXPECT_EQ(slot.get(store_a), built);
  // Another game directory with a file of the same time is still read afresh.
  const auto other = slot.get(store_b);
  EXPECT_NE(other, built);
  EXPECT_EQ(other->zh_name(ContentSource::Modrinth, "P"), "甲");
  EXPECT_EQ(empty->zh_names.size(), 0u);  // an old handle stays valid
}
