/*
 * Checks the content store on disk, where a file lives at objects/<first two hex digits>/<SHA-1>.
 * Files go in by move or by verified copy, come back out after their bytes are checked against the
 * name, and pass through a ".part-" temporary on the way. The tests damage objects, offer wrong
 * sources and plant leftovers, then look at which files remain. Each builds its own temporary
 * folder, so they share no state.
 */
#include "core/content/store.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "core/fs/sha1.h"
#include "support/temp_dir.h"

namespace cstore = launcher_core::content::store;
using orvi_test::read_file;
using orvi_test::TempDir;
using orvi_test::write_file;

namespace {

// Gives the name an object must have for the given bytes, so expected paths do not depend on the
// store's own hashing of a file.
std::string store_test_sha1(const std::string& bytes) {
  launcher_core::fs::Sha1 h;
  h.update(bytes);
  return h.finish_hex();
}

}  // namespace

TEST(ContentStore, HashTextsAndObjectPaths) {
  TempDir dir;
  const cstore::ContentStore st{dir / ".qorn-store"};
  const std::string sha = store_test_sha1("x");
  std::string upper = sha;
  // Upper-case input is accepted, but the path uses lower case, so both spellings lead to one
  // object.
  for (char& c : upper) c = static_cast<char>(std::toupper(c));
  ASSERT_TRUE(cstore::object_path(st, upper));
  EXPECT_EQ(*cstore::object_path(st, upper), st.root / "objects" / sha.substr(0, 2) / sha);
  // 39 digits, 41 digits, and 40 characters with a "g" that is not hex. Such a text must be
  // refused before it becomes part of a path.
  for (const std::string& bad : {sha.substr(1), sha + "a", "g" + sha.substr(1)}) {
    auto p = cstore::object_path(st, bad);
    ASSERT_FALSE(p) << bad;
    EXPECT_EQ(p.error().message(), "不是有效的 SHA-1：" + bad);
    EXPECT_FALSE(cstore::has_object(st, bad));
  }
  // Builds a folder at the exact object path: existence is not enough, has_object needs a regular
  // file.
  std::filesystem::create_directories(*cstore::object_path(st, sha));  // a folder is not the object
  EXPECT_FALSE(cstore::has_object(st, sha));
}

TEST(ContentStore, PutKeepsSoundObjectsAndReplacesDamagedOnes) {
  TempDir dir;
  const cstore::ContentStore st{dir / ".qorn-store"};
  const std::string sha = store_test_sha1("mod bytes");
  write_file(dir / "a.jar", "mod bytes");
  ASSERT_TRUE(cstore::store_put_hashed(st, dir / "a.jar", sha));
  // A successful put takes the source away; callers must not expect it to remain.
  EXPECT_FALSE(std::filesystem::exists(dir / "a.jar"));
  EXPECT_EQ(read_file(*cstore::object_path(st, sha)), "mod bytes");

  // Present and sound: the source is only removed.
  write_file(dir / "b.jar", "mod bytes");
  ASSERT_TRUE(cstore::store_put_hashed(st, dir / "b.jar", sha));
  EXPECT_FALSE(std::filesystem::exists(dir / "b.jar"));

  // Present but damaged (same size, other bytes): the verified source replaces it.
  write_file(*cstore::object_path(st, sha), "mod bytez");
  write_file(dir / "c.jar", "mod bytes");
  ASSERT_TRUE(cstore::store_put_hashed(st, dir / "c.jar", sha));
  // Both texts are 9 bytes long, so the damage shows just by hashing the stored object; a size
  // check would have kept "mod bytez".
  EXPECT_EQ(read_file(*cstore::object_path(st, sha)), "mod bytes");

  // store_put_expecting: a sound object is enough, the source need not exist.
  EXPECT_TRUE(cstore::store_put_expecting(st, dir / "missing.jar", sha));
  // A source that is not what was expected leaves no object and no temporary.
  const std::string other = store_test_sha1("other");
  // The content does not hash to the expected name, so the put must fail.
  write_file(dir / "d.jar", "not other");
  auto refused = cstore::store_put_expecting(st, dir / "d.jar", other);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message(), "复制途中文件内容变了，请重新下载");
  EXPECT_FALSE(cstore::has_object(st, other));
  // is_empty throws on a missing path, so the object's folder must exist by now; being empty shows
  // that the temporary copy was removed again.
  EXPECT_TRUE(std::filesystem::is_empty(cstore::object_path(st, other)->parent_path()));
  // A refused put leaves the source where it was.
  EXPECT_EQ(read_file(dir / "d.jar"), "not other");
}

TEST(ContentStore, RestoreRefusesATamperedObject) {
  TempDir dir;
  const cstore::ContentStore st{dir / ".qorn-store"};
  const std::string sha = store_test_sha1("pack");
  write_file(dir / "p.zip", "pack");
  ASSERT_TRUE(cstore::store_put_file(st, dir / "p.zip"));
  // Neither "new" nor "folder" exists yet; the restore creates the parents.
  ASSERT_TRUE(cstore::store_restore_object(st, sha, dir / "new" / "folder" / "p.zip"));
  EXPECT_EQ(read_file(dir / "new" / "folder" / "p.zip"), "pack");

  // As long as "pack", so again the hash alone tells them apart.
  write_file(*cstore::object_path(st, sha), "evil");
  write_file(dir / "target.zip", "old");
  auto refused = cstore::store_restore_object(st, sha, dir / "target.zip");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message(), "仓库里的文件已损坏（" + sha + "）");
  // The object is checked before the target is replaced, so a refusal keeps the old file.
  EXPECT_EQ(read_file(dir / "target.zip"), "old");
  size_t files = 0;
  for (const auto& e : std::filesystem::directory_iterator(dir.path())) files += e.is_regular_file();
  // The single file is target.zip: p.zip was moved into the store by the put above, and the other
  // entries are folders.
  EXPECT_EQ(files, 1u);  // no temporary left beside the target
}

TEST(ContentStore, CopyViaTempNamesItsTemporaryAfterTheStem) {
  TempDir dir;
  // The extension is dropped, so example.jar gives "example.part-" plus 32 characters and the
  // half-written file does not end in .jar.
  const auto tmp = cstore::part_path_for(dir / "example.jar");
  const std::string name = tmp.filename().string();
  EXPECT_TRUE(name.starts_with("example.part-")) << name;
  EXPECT_EQ(name.size(), std::string("example.part-").size() + 32);
  // A name without an extension is kept whole.
  EXPECT_EQ(cstore::part_path_for(dir / "abc").filename().string().substr(0, 9), "abc.part-");
  write_file(dir / "src", "bytes");
  ASSERT_TRUE(cstore::copy_via_temp(dir / "src", dir / "out" / "example.jar"));
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir / "out")) names.push_back(e.path().filename().string());
  // "out" did not exist before the copy; afterwards it holds the final name and no temporary.
  EXPECT_EQ(names, std::vector<std::string>{"example.jar"});
}

// The start's sweep of copies into the store a kill cut off: only "<40 hex>.part-<32 hex>" files
// in their own object's folder go; objects, other names and folders stay.
TEST(ContentStore, TheSweepRemovesOnlyCutOffCopies) {
  TempDir dir;
  const cstore::ContentStore st{dir / ".qorn-store"};
  // 2 + 38 characters make a valid 40-digit name whose first two digits match the folder ab.
  const std::string sha = "ab" + std::string(38, 'c');
  const std::string part = ".part-" + std::string(32, 'd');
  // Rows marked true match the pattern in full and lie in the right folder; the others miss it by
  // one detail each, such as a tail of 31 digits.
  const struct {
    std::string path;
    bool goes;
  } cases[] = {
      {"objects/ab/" + sha + part, true},
      {"objects/ab/" + sha + ".part-" + std::string(32, '0'), true},
      {"objects/ab/" + sha, false},                                           // the object itself
      {"objects/cd/" + sha + part, false},                                    // another object's folder
      {"objects/ab/" + sha + ".part-" + std::string(31, 'd'), false},         // short tail
      {"objects/ab/" + sha + ".part-" + std::string(32, 'D'), false},         // upper case
      {"objects/ab/" + sha + ".part-" + std::string(32, 'd') + "x", false},  // longer
      {"objects/ab/" + sha + ".tmp-" + std::string(32, 'd'), false},
      {"objects/AB/" + std::string("AB") + std::string(38, 'c') + part, false},
      {"objects/ab/keep", false},
      {sha + part, false},  // outside objects
  };
  for (const auto& c : cases) write_file(st.root / c.path, "half a copy");
  // A folder of that name stays, with what it holds.
  write_file(st.root / "objects/ab" / ("ab" + std::string(38, 'e') + part) / "inner", "x");
  // Two rows are marked true. The folder whose name fits the pattern is neither removed nor
  // counted.
  EXPECT_EQ(cstore::sweep_store_part_files(st), 2u);
  for (const auto& c : cases) EXPECT_EQ(std::filesystem::exists(st.root / c.path), !c.goes) << c.path;
  EXPECT_TRUE(std::filesystem::exists(st.root / "objects/ab" / ("ab" + std::string(38, 'e') + part) / "inner"));
  // A store that was never created yields 0 rather than an error.
  EXPECT_EQ(cstore::sweep_store_part_files(cstore::ContentStore{dir / "none"}), 0u);
}
