// The server list on files written by the codec: merging by address (trimmed, ASCII letters
// without case), whole entries and extra root keys kept, damaged or array-holding targets left as
// they were, and the add rule with its address check.
#include <gtest/gtest.h>

#include "core/sync/servers.h"
#include "support/temp_dir.h"

using namespace launcher_core::sync;
using orvi_test::read_file;
using orvi_test::write_file;
namespace stdfs = std::filesystem;

namespace {

Tag server(const std::string& name, std::optional<std::string> ip, bool icon = false) {
  TagCompound c;
  c.emplace("name", Tag(name));
  if (ip) c.emplace("ip", Tag(*ip));
  if (icon) c.emplace("icon", Tag(std::string("PNGDATA")));
  return Tag(std::move(c));
}

void write_list(const stdfs::path& p, TagList entries, TagCompound extra = {}) {
  extra.insert_or_assign("servers", Tag(std::move(entries)));
  write_file(p, nbt_write_root(Tag(std::move(extra))).value());
}

std::vector<std::string> addresses(const stdfs::path& p) {
  std::vector<std::string> out;
  for (const auto& r : read_servers_dat(p.parent_path())) out.push_back(r.address);
  return out;
}

}  // namespace

TEST(SyncServers, AddressEquality) {
  EXPECT_TRUE(same_server_address("  Play.Example.NET ", "play.example.net"));
  EXPECT_FALSE(same_server_address("play.example.net:25565", "play.example.net"));
  EXPECT_FALSE(same_server_address("É.net", "é.net"));
}

TEST(SyncServers, MergeByAddressKeepsWholeEntriesAndRootKeys) {
  orvi_test::TempDir dir;
  const auto src = dir / "src/servers.dat";
  const auto dst = dir / "dst/servers.dat";
  write_list(src, {server("A", "a.net", true), server("B", "b.net"), server("A2", "A.NET "), server("n", std::nullopt),
                   server("blank", "   ")});
  EXPECT_EQ(count_new_servers(src, dst), 3u);  // a.net twice, b.net
  EXPECT_EQ(merge_servers_file(src, dst).value(), 2u);
  EXPECT_EQ(addresses(dst), (std::vector<std::string>{"a.net", "b.net"}));
  EXPECT_EQ(read_server_list(dst).value().entries.front(), server("A", "a.net", true));

  // The target's own entries and extra root keys stay; a clash keeps the target's entry.
  write_list(dst, {server("mine", "B.net"), server("x", std::nullopt)}, {{"hidden", Tag(int8_t{1})}});
  const std::string before = read_file(dst);
  write_list(src, {server("other", "b.NET ")});
  EXPECT_EQ(merge_servers_file(src, dst).value(), 0u);
  EXPECT_EQ(read_file(dst), before);
  write_list(src, {server("C", "c.net")});
  EXPECT_EQ(merge_servers_file(src, dst).value(), 1u);
  const auto merged = read_server_list(dst).value();
  EXPECT_EQ(merged.root.at("hidden"), Tag(int8_t{1}));
  EXPECT_EQ(merged.entries.size(), 3u);

  // A damaged target or one holding an array is left exactly as it was.
  write_file(dst, "not nbt");
  EXPECT_EQ(merge_servers_file(src, dst).error().kind, ServersError::Kind::Unreadable);
  EXPECT_EQ(read_file(dst), "not nbt");
  const std::string with_array("\x0a\x00\x00\x0b\x00\x01z\x00\x00\x00\x00\x00", 12);
  write_file(dst, with_array);
  EXPECT_EQ(merge_servers_file(src, dst).error().nbt.kind, NbtError::Kind::ArrayNotKept);
  EXPECT_EQ(read_file(dst), with_array);
  EXPECT_EQ(merge_servers_file(dir.path(), dst).value(), 0u);  // a folder as source
}

// A big list merges by address as a small one does, entry by entry in the source's order (the
// lookups are by key, so 20,000 entries take no longer than reading and writing them).
TEST(SyncServers, AMergeOfALargeListKeepsOrderAndAddsEachNewAddressOnce) {
  orvi_test::TempDir dir;
  const auto src = dir / "src/servers.dat";
  const auto dst = dir / "dst/servers.dat";
  constexpr int kServers = 20'000;
  TagList from, to;
  for (int i = 0; i < kServers; ++i) from.push_back(server("s" + std::to_string(i), "s" + std::to_string(i) + ".net"));
  from.push_back(server("again", " S7.NET"));  // the source's own repeat is added once
  for (int i = 0; i < kServers; i += 2) to.push_back(server("t" + std::to_string(i), "S" + std::to_string(i) + ".Net "));
  write_list(src, std::move(from));
  write_list(dst, std::move(to));
  EXPECT_EQ(count_new_servers(src, dst), static_cast<size_t>(kServers / 2 + 1));
  EXPECT_EQ(merge_servers_file(src, dst).value(), static_cast<size_t>(kServers / 2));
  const auto merged = read_server_list(dst).value().entries;
  ASSERT_EQ(merged.size(), static_cast<size_t>(kServers));
  EXPECT_EQ(*entry_address(merged[kServers / 2 - 1]), "S19998.Net ");  // the target's own entries first
  EXPECT_EQ(*entry_address(merged[kServers / 2]), "s1.net");
  EXPECT_EQ(*entry_address(merged.back()), "s" + std::to_string(kServers - 1) + ".net");
}

TEST(SyncServers, AddToTheTopWithTheAddressRule) {
  orvi_test::TempDir dir;
  EXPECT_TRUE(add_server_to_servers_dat(dir.path(), "", "  play.example.net  ").value());
  EXPECT_FALSE(add_server_to_servers_dat(dir.path(), "x", "PLAY.example.net").value());
  EXPECT_TRUE(add_server_to_servers_dat(dir.path(), std::string(70, 'n'), "[::1]:25565").value());
  const auto rows = read_servers_dat(dir.path());
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0], (SharedServerEntry{std::string(64, 'n'), "[::1]:25565"}));
  EXPECT_EQ(rows[1], (SharedServerEntry{"play.example.net", "play.example.net"}));
  for (const std::string& bad : std::vector<std::string>{"a b", "", "   ", "a/b", "é.net", std::string(256, 'a')}) {
    auto r = add_server_to_servers_dat(dir.path(), "n", bad);
    ASSERT_FALSE(r.ok()) << bad;
    EXPECT_EQ(r.error().kind, ServersError::Kind::AddressInvalid);
  }
  EXPECT_EQ(ServersError::address_invalid("a b").to_string(), "服务器地址不对：a b");
  EXPECT_TRUE(add_server_to_servers_dat(dir.path(), "n", std::string(255, 'a')).ok());
}
