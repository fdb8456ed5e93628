// Changing a stored record: read afresh, changed, normalised, written back; a group rename over
// every member of the group and no other record.
#include "core/instance/edit.h"

#include <gtest/gtest.h>

#include "support/temp_dir.h"

namespace {

namespace stdfs = std::filesystem;
namespace instance = launcher_core::instance;

// ASSERT in a helper needs a void return type and leaves only the helper, not the test that called
// it.
void store(const stdfs::path& root, const std::string& id, const std::string& name, std::optional<std::string> group) {
  instance::InstanceConfig c;
  c.name = name;
  c.game_version = "1.20.1";
  c.group = std::move(group);
  ASSERT_TRUE(instance::write_instance_config(instance::instance_config_path(root, id).value(), c).ok());
}

// The two stars unwrap the result and then the record in it, both unchecked, so the record must
// exist.
instance::InstanceConfig stored(const stdfs::path& root, const std::string& id) {
  return **instance::read_instance_config(instance::instance_config_path(root, id).value());
}

}  // namespace

TEST(InstanceEdit, ChangesTheStoredRecordAndNormalisesIt) {
  orvi_test::TempDir tmp;
  const stdfs::path root = tmp.path();
  store(root, "a", "Pack", std::nullopt);
  // The cases share one record and build on each other: the blank name keeps "Trimmed" only
  // because the first case stored it. A name of 70 characters is cut to 64.
  struct Case {
    std::string name;
    std::string stored_name;
  } cases[] = {
      {"  Trimmed  ", "Trimmed"},
      {"   ", "Trimmed"},  // a blank name keeps the stored one
      {std::string(70, 'x'), std::string(64, 'x')},
  };
  for (const auto& c : cases) {
    auto edited = instance::edit_instance_config(root, "a", [&](instance::InstanceConfig& r) {
      r.name = c.name;
      r.group = "  g  ";
    });
    ASSERT_TRUE(edited.ok() && edited.value()) << c.name;
    // The caller gets the record as normalised, the same as what is on disk.
    EXPECT_EQ(edited.value()->name, c.stored_name);
    EXPECT_EQ(stored(root, "a").name, c.stored_name);
    EXPECT_EQ(stored(root, "a").group, "g");
  }

  // A missing record is no error: the result is ok but empty, the change is not run, and no folder
  // is made.
  bool changed = false;
  auto missing = instance::edit_instance_config(root, "gone", [&](instance::InstanceConfig&) { changed = true; });
  ASSERT_TRUE(missing.ok());
  EXPECT_FALSE(missing.value());
  EXPECT_FALSE(changed);
  EXPECT_FALSE(stdfs::exists(root / "instances" / "gone"));
  // An id that leaves `instances` is an error, unlike a missing one.
  EXPECT_FALSE(instance::edit_instance_config(root, "../a", [](instance::InstanceConfig&) {}).ok());
}

TEST(InstanceEdit, RenamingAGroupMovesEveryMemberAndOnlyThem) {
  orvi_test::TempDir tmp;
  const stdfs::path root = tmp.path();
  store(root, "a", "A", "old");
  store(root, "b", "B", "old");
  store(root, "c", "C", "other");
  // The new name is trimmed before it is stored and returned.
  auto renamed = instance::rename_group(root, "old", " new ");
  EXPECT_EQ(renamed.target, "new");
  EXPECT_EQ(renamed.renamed, 2u);
  EXPECT_TRUE(renamed.skipped.empty());
  EXPECT_EQ(stored(root, "a").group, "new");
  EXPECT_EQ(stored(root, "c").group, "other");

  // A blank name dissolves the group: its two members lose their group and still count as renamed.
  auto dissolved = instance::rename_group(root, "new", "   ");
  EXPECT_FALSE(dissolved.target);
  EXPECT_EQ(dissolved.renamed, 2u);
  EXPECT_FALSE(stored(root, "b").group);
  EXPECT_EQ(instance::rename_group(root, "nobody", "x").renamed, 0u);
}
