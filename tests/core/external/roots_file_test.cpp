#include "core/external/roots_file.h"

#include <gtest/gtest.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <unistd.h>

#include "support/temp_dir.h"

namespace {

namespace ext = launcher_core::external;
namespace stdfs = std::filesystem;
using orvi_test::read_file;
using orvi_test::TempDir;
using orvi_test::write_file;

std::uint64_t openssl_siphash13(std::string_view bytes) {
  EVP_MAC* mac = EVP_MAC_fetch(nullptr, "SIPHASH", nullptr);
  EVP_MAC_CTX* ctx = EVP_MAC_CTX_new(mac);
  unsigned char key[16] = {};
  unsigned int c = 1, d = 3;
  size_t size = 8;
  OSSL_PARAM params[] = {OSSL_PARAM_construct_uint(OSSL_MAC_PARAM_C_ROUNDS, &c),
                         OSSL_PARAM_construct_uint(OSSL_MAC_PARAM_D_ROUNDS, &d),
                         OSSL_PARAM_construct_size_t(OSSL_MAC_PARAM_SIZE, &size), OSSL_PARAM_construct_end()};
  EXPECT_EQ(EVP_MAC_init(ctx, key, sizeof key, params), 1);
  EVP_MAC_update(ctx, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
  unsigned char out[8];
  size_t len = 0;
  EVP_MAC_final(ctx, out, &len, sizeof out);
  EVP_MAC_CTX_free(ctx);
  EVP_MAC_free(mac);
  std::uint64_t v = 0;
  for (int i = 7; i >= 0; --i) v = (v << 8) | out[i];
  return v;
}

TEST(RootId, SipHashMatchesReferenceVectorsOpenSslAndCPython) {
  // The SipHash-2-4 vectors of the reference implementation (key 00..0f, message 00..n-1).
  const std::uint64_t k0 = 0x0706050403020100ULL, k1 = 0x0f0e0d0c0b0a0908ULL;
  std::string message;
  EXPECT_EQ(ext::siphash(2, 4, k0, k1, message), 0x726fdb47dd0e0e31ULL);
  message.push_back('\0');
  EXPECT_EQ(ext::siphash(2, 4, k0, k1, message), 0x74f839c593dc67fdULL);
  for (char b = 1; b < 15; ++b) message.push_back(b);
  EXPECT_EQ(ext::siphash(2, 4, k0, k1, message), 0xa129ca6149be45e5ULL);

  // SipHash-1-3 with a zero key: every length across two blocks against OpenSSL's SIPHASH.
  std::string bytes;
  for (int n = 0; n < 40; ++n, bytes.push_back(static_cast<char>(n * 7 + 1)))
    EXPECT_EQ(ext::siphash13(0, 0, bytes), openssl_siphash13(bytes)) << n;

  // hash(bytes) of CPython 3.11 under PYTHONHASHSEED=0 (a zero key), taken as unsigned.
  EXPECT_EQ(ext::siphash13(0, 0, "abcdefgh"), 0x3f7b849c0b8e35eaULL);
  EXPECT_EQ(ext::siphash13(0, 0, "abcdefghi"), 0xf89b34a3d11eb6e5ULL);
  EXPECT_EQ(ext::siphash13(0, 0, "c:\\games\\.minecraft\xff"), 0x8ac7bd32036175b8ULL);
  EXPECT_EQ(ext::root_id("C:\\Games\\.minecraft"), "8ac7bd32036175b8");
}

TEST(RootId, OneIdPerFolderWhateverTheSpelling) {
  EXPECT_EQ(ext::root_id("C:\\Games\\.minecraft"), ext::root_id("c:/games/.minecraft/"));
  EXPECT_EQ(ext::root_id("C:\\GAMES\\.MINECRAFT\\"), ext::root_id("c:/games/.minecraft"));
  EXPECT_EQ(ext::root_id("D:\\PCL\\.minecraft\\"), "572ca66f8235de84");
  EXPECT_NE(ext::root_id("D:\\PCL\\.minecraft"), ext::root_id("D:\\PCL\\.minecraft2"));
  // The path key keeps its rules on this system too: one folder in two letter cases is one root.
  EXPECT_EQ(ext::root_id("/x/MC"), ext::root_id("/x/mc"));
  for (const char* p : {"/", "/a", "/home/me/.minecraft", "D:\\x"}) {
    const std::string id = ext::root_id(p);
    EXPECT_EQ(id.size(), 16u);
    EXPECT_EQ(id.find_first_not_of("0123456789abcdef"), std::string::npos);
  }
}

TEST(LinkedRootsFile, ReadsWritesAndKeepsTheFormat) {
  TempDir dir;
  const stdfs::path file = dir / "linked-roots.json";
  EXPECT_TRUE(ext::load_linked_roots(file).empty());
  ASSERT_TRUE(ext::save_linked_roots(file, {}));
  EXPECT_EQ(read_file(file), "{\n  \"roots\": []\n}\n");

  write_file(file, R"( {"roots":[{"path":"D:\\PCL\\.minecraft","addedAt":1700000000000,"extra":1},
                               {"path":"/b","addedAt":5.5,"hidden":["1.20.1","x"]}],"more":true} )");
  auto roots = ext::load_linked_roots(file);
  ASSERT_EQ(roots.size(), 2u);
  EXPECT_EQ(roots[0].path, "D:\\PCL\\.minecraft");
  EXPECT_TRUE(roots[0].hidden.empty());
  EXPECT_EQ(roots[1].hidden, (std::vector<std::string>{"1.20.1", "x"}));
  ASSERT_TRUE(ext::save_linked_roots(file, roots));
  EXPECT_EQ(read_file(file),
            "{\n  \"roots\": [\n    {\n      \"path\": \"D:\\\\PCL\\\\.minecraft\",\n      \"addedAt\": 1700000000000.0\n"
            "    },\n    {\n      \"path\": \"/b\",\n      \"addedAt\": 5.5,\n      \"hidden\": [\n        \"1.20.1\",\n"
            "        \"x\"\n      ]\n    }\n  ]\n}\n");
  EXPECT_EQ(ext::load_linked_root_paths(file), (std::vector<stdfs::path>{"D:\\PCL\\.minecraft", "/b"}));
}

TEST(LinkedRootsFile, ADamagedFileIsMovedAsideBeforeAnythingSavesOverIt) {
  TempDir dir;
  const stdfs::path file = dir / "linked-roots.json";
  launcher_core::ManualClock clock(1'234);
  for (const char* bad : {R"({"roots":[{"path":"/a"}]})", R"({"roots":[{"path":"/a","addedAt":1,"path":"/b"}]})",
                          R"({"roots":[]} x)", "{"}) {
    write_file(file, bad);
    EXPECT_TRUE(ext::load_linked_roots(file).empty()) << bad;
    auto loaded = ext::load_linked_roots_for_update(file, clock);
    ASSERT_TRUE(loaded) << bad;
    EXPECT_TRUE(loaded.value().empty());
    EXPECT_FALSE(stdfs::exists(file));
    EXPECT_EQ(read_file(dir / ("linked-roots.json.corrupt-" + std::to_string(clock.now_unix_ms()))), bad);
    clock.set_unix_ms(clock.now_unix_ms() + 1);
  }
  // Hiding a version in a damaged file keeps the damaged one aside too.
  write_file(file, "not json");
  ASSERT_TRUE(ext::hide_linked_version(file, "/a", "v", clock));
  EXPECT_EQ(read_file(dir / ("linked-roots.json.corrupt-" + std::to_string(clock.now_unix_ms()))), "not json");

  // A file that cannot be moved aside refuses the change instead of being replaced.
  const stdfs::path locked = dir / "locked";
  stdfs::create_directories(locked);
  write_file(locked / "linked-roots.json", "{");
  stdfs::permissions(locked, stdfs::perms::owner_read | stdfs::perms::owner_exec);
  if (::geteuid() != 0) {
    EXPECT_FALSE(ext::load_linked_roots_for_update(locked / "linked-roots.json", clock));
    EXPECT_FALSE(ext::hide_linked_version(locked / "linked-roots.json", "/a", "v", clock));
  }
  stdfs::permissions(locked, stdfs::perms::owner_all);
  EXPECT_EQ(read_file(locked / "linked-roots.json"), "{");
}

TEST(LinkedRootsFile, HidingAddsTheVersionOnceToEveryEntryOfTheFolder) {
  TempDir dir;
  const stdfs::path file = dir / "linked-roots.json";
  ASSERT_TRUE(ext::save_linked_roots(file, {{"/x/MC", 1, {}}, {"/x/mc/", 2, {"v"}}, {"/y", 3, {}}}));
  ASSERT_TRUE(ext::hide_linked_version(file, "/x/mc", "v"));
  auto roots = ext::load_linked_roots(file);
  EXPECT_EQ(roots[0].hidden, std::vector<std::string>{"v"});
  EXPECT_EQ(roots[1].hidden, std::vector<std::string>{"v"});
  EXPECT_TRUE(roots[2].hidden.empty());
}

// A remembered folder is used only while its path leads where it led when it was mounted; an
// entry of an earlier version (no resolved form) keeps the mount rules alone.
TEST(LinkedRootsFile, AnEntryWhosePathNowLeadsElsewhereIsRefused) {
  TempDir dir;
  const stdfs::path home = dir / "home";
  const stdfs::path other = dir / "other/.minecraft";
  for (const char* d : {"home", "other/.minecraft", "kept/.minecraft", "swapped/.minecraft", "parent/a/.minecraft",
                        "to-home/.minecraft", "away/.minecraft", "legacy/.minecraft"})
    stdfs::create_directories(dir / d);
  stdfs::create_symlink(dir / "kept", dir / "link");
  const ext::MountGuards guards{home, {dir / "OrviData"}};
  std::vector<ext::StoredRoot> entries;
  for (const char* d : {"kept/.minecraft", "swapped/.minecraft", "parent/a/.minecraft", "to-home/.minecraft",
                        "away/.minecraft", "link/.minecraft"})
    entries.push_back(ext::new_stored_root(dir / d, 1));
  entries.push_back({(dir / "legacy/.minecraft").string(), 1, {}, {}});
  EXPECT_EQ(entries[0].resolved, entries[0].path);
  EXPECT_EQ(entries[5].resolved, (dir / "kept/.minecraft").string());

  // Since the mount: folders replaced by links to other folders, a folder above one replaced by
  // one, a folder replaced by a link to the home, a folder away (an unplugged drive).
  int n = 0;
  auto swap_for_link = [&](const stdfs::path& folder, const stdfs::path& target) {
    stdfs::rename(folder, dir / ("was-" + std::to_string(n++)));
    stdfs::create_symlink(target, folder);
  };
  swap_for_link(dir / "swapped/.minecraft", other);
  swap_for_link(dir / "parent/a", dir / "other");
  swap_for_link(dir / "to-home/.minecraft", home);
  swap_for_link(dir / "legacy/.minecraft", other);
  stdfs::remove_all(dir / "away");

  const struct {
    std::size_t entry;
    std::optional<ext::MountRefusal> want;
  } cases[] = {
      {0, std::nullopt},              // unchanged
      {1, ext::MountRefusal::Moved},  // now a link to another game folder
      {2, ext::MountRefusal::Moved},  // a folder above it now a link
      {3, ext::MountRefusal::Home},   // the mount rules come first
      {4, std::nullopt},              // away: nothing to read, the sync leaves it alone
      {5, std::nullopt},              // through the same link to the same folder as when mounted
      {6, std::nullopt},              // an earlier version's entry: the mount rules only
  };
  for (const auto& c : cases) EXPECT_EQ(ext::stored_root_refusal(entries[c.entry], guards), c.want) << entries[c.entry].path;

  std::vector<std::string> usable;
  for (const auto& r : ext::usable_roots(entries, guards)) usable.push_back(r.path);
  EXPECT_EQ(usable, (std::vector<std::string>{entries[0].path, entries[4].path, entries[5].path, entries[6].path}));

  // The resolved form is kept in the file; an entry without one is written as before.
  const stdfs::path file = dir / "linked-roots.json";
  ASSERT_TRUE(ext::save_linked_roots(file, {entries[1], entries[6]}));
  EXPECT_EQ(ext::load_linked_roots(file), (std::vector<ext::StoredRoot>{entries[1], entries[6]}));
  const auto text = read_file(file);
  EXPECT_NE(text.find("\"resolved\": \"" + entries[1].resolved + "\""), std::string::npos) << text;
  EXPECT_EQ(text.find("resolved", text.find(entries[6].path)), std::string::npos) << text;
}

}  // namespace
