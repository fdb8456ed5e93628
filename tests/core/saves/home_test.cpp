// What the home page and the instance page read across worlds: the recent servers (play order,
// six per instance, a shared folder read once), the recent worlds with their note line, the
// screenshots of an instance, and the share card's decoding and file name.
#include <gtest/gtest.h>

#include <chrono>

#include "core/instance/config.h"
#include "core/saves/notes.h"
#include "core/saves/recent.h"
#include "core/saves/screenshots.h"
#include "core/saves/share_card.h"
#include "core/saves/world_fixture.h"

namespace {

namespace stdfs = std::filesystem;
using namespace launcher_core::saves;
using launcher_core::sync::Tag;
using launcher_core::sync::TagCompound;
using launcher_core::sync::TagList;
using orvi_test::TempDir;
using orvi_test::write_file;

// Writes the config of one instance under root. Times are in milliseconds, and an empty played
// means never played. With linked set, the instance uses that folder for its game files, which
// lets two instances share one. It returns void because ASSERT_TRUE needs that.
void home_instance(const stdfs::path& root, const std::string& id, double created, std::optional<double> played,
                  const std::string& version = "1.20.1", std::optional<stdfs::path> linked = std::nullopt) {
  launcher_core::instance::InstanceConfig config;
  config.name = id;
  config.game_version = version;
  config.created_at = created;
  config.last_played = played;
  if (linked) config.link = launcher_core::instance::Link{root.string(), version, linked->string()};
  ASSERT_TRUE(launcher_core::instance::write_instance_config(
      launcher_core::instance::instance_config_path(root, id).value(), config));
}

// servers.dat of `dir` with entries (name, ip); an empty name leaves the name out, an empty ip the ip.
void home_servers(const stdfs::path& dir, const std::vector<std::pair<std::string, std::string>>& entries) {
  // Builds the file's NBT from the inside out: a compound per server, the list of them, then a
  // root compound holding that list under "servers".
  TagList list;
  for (const auto& [name, ip] : entries) {
    TagCompound e;
    if (!name.empty()) e.emplace("name", Tag(name));
    if (!ip.empty()) e.emplace("ip", Tag(ip));
    list.emplace_back(std::move(e));
  }
  TagCompound root;
  root.emplace("servers", Tag(std::move(list)));
  write_file(dir / "servers.dat", launcher_core::sync::nbt_write_root(Tag(std::move(root))).value());
}

// Takes signed milliseconds so that a test can set a time before 1970. The file clock may count
// from another epoch, hence the conversion from system time.
void home_mtime_ms(const stdfs::path& p, int64_t ms) {
  const auto sys = std::chrono::sys_time<std::chrono::milliseconds>(std::chrono::milliseconds(ms));
  stdfs::last_write_time(p, std::chrono::file_clock::from_sys(sys));
}

TEST(RecentServers, PlayedInstancesFirstSixEachSharedFolderOnce) {
  TempDir tmp;
  const auto root = tmp / "game";
  const auto shared = tmp / "other/.minecraft";
  home_instance(root, "fresh-new", 3'000'000'000'000, std::nullopt);
  home_instance(root, "fresh-old", 1'000'000'000'000, std::nullopt, "1.19.4");
  home_instance(root, "played-early", 1, 1'000);
  home_instance(root, "played-late", 2, 5'000, "1.20.4", shared);
  home_instance(root, "played-link", 3, 4'000, "1.16.5", shared);
  // Played last of all, but its servers.dat is not NBT, so it adds no rows and must not spoil
  // those of the others.
  home_instance(root, "none", 4, 9'000);
  std::vector<std::pair<std::string, std::string>> ten;
  // Ten entries against a limit of six: s0 to s5 are expected and s6 to s9 dropped.
  for (int i = 0; i < 10; ++i) ten.emplace_back("s" + std::to_string(i), "host" + std::to_string(i));
  home_servers(root / "instances/played-early", ten);
  // An entry without a name shows its address instead, and one without an address is left out. Two
  // names for the same address both stay.
  home_servers(shared, {{"", "bare.example"}, {"no ip", ""}, {"Twice", "dup.example"}, {"Again", "dup.example"}});
  home_servers(root / "instances/fresh-new", {{"New", "new.example"}});
  home_servers(root / "instances/fresh-old", {{"Old", "old.example"}});
  write_file(root / "instances/none/servers.dat", "not nbt");

  const auto rows = recent_servers(root);
  // Played instances come first, latest play first (5,000, 4,000, 1,000), then the unplayed ones,
  // newest created first. Instances sharing a folder each repeat its servers. The flag follows the
  // game version: true for the 1.20 instances, false for 1.19.4 and 1.16.5.
  std::vector<RecentServerRow> want = {
      {"played-late", true, "bare.example", "bare.example"}, {"played-late", true, "Twice", "dup.example"},
      {"played-late", true, "Again", "dup.example"},         {"played-link", false, "bare.example", "bare.example"},
      {"played-link", false, "Twice", "dup.example"},        {"played-link", false, "Again", "dup.example"}};
  for (int i = 0; i < 6; ++i) want.push_back({"played-early", true, "s" + std::to_string(i), "host" + std::to_string(i)});
  want.push_back({"fresh-new", true, "New", "new.example"});
  want.push_back({"fresh-old", false, "Old", "old.example"});
  // Compares the whole list, so order, flags and the limit are all checked at once.
  EXPECT_EQ(rows, want);
  EXPECT_TRUE(recent_servers(tmp / "nothing").empty());
}

TEST(RecentWorlds, MostRecentWorldPerInstanceWithItsNoteLine) {
  TempDir tmp;
  const auto root = tmp / "game";
  const auto shared = tmp / "other/.minecraft";
  home_instance(root, "a", 2, std::nullopt);
  home_instance(root, "b", 1, std::nullopt, "1.12.2", shared);
  home_instance(root, "c", 3, std::nullopt, "1.20.1", shared);
  home_instance(root, "empty", 4, std::nullopt);
  // Builds a level.dat with just a name and a last played time, the two values this test compares.
  const auto level = [](const std::string& name, int64_t played) {
    TagCompound data;
    data.emplace("LevelName", Tag(name));
    data.emplace("LastPlayed", Tag(played));
    return orvi_test::worlds::level_dat_bytes(std::move(data));
  };
  write_file(root / "instances/a/saves/old/level.dat", level("Old", 100));
  write_file(root / "instances/a/saves/new/level.dat", level("New", 900));
  write_file(shared / "saves/far/level.dat", level("Far", 500));
  // The first task is done and the second still open, so the note line must skip "dig" and show
  // "build".
  ASSERT_TRUE(notes::save_world_notes(shared, "far", notes::WorldNotes{{}, {{"dig", true}, {"build", false}}, ""}, 1));

  const auto rows = recent_worlds(root, "");
  // Instance a has two worlds but gives only the later one, played at 900 rather than 100. The
  // instance without worlds gives no row, which leaves a, b and c.
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0].instance_id, "a");
  EXPECT_EQ(rows[0].world.folder, "new");
  EXPECT_FALSE(rows[0].world.note);
  // The two instances of one folder each get its world; equal times keep the newest created first.
  EXPECT_EQ(rows[1].instance_id, "c");
  // Both rows show the same world, yet quick play depends on the instance's version: 1.20.1 has
  // it, 1.12.2 does not.
  EXPECT_TRUE(rows[1].quick_play);
  EXPECT_EQ(rows[2].instance_id, "b");
  EXPECT_FALSE(rows[2].quick_play);
  EXPECT_EQ(rows[2].world.name, "Far");
  EXPECT_EQ(rows[2].world.note, (notes::NoteLine{notes::NoteKind::Todo, "build"}));
}

TEST(Screenshots, PicturesNewestFirstStableBeforeTheEpochLast) {
  TempDir tmp;
  const auto shots = tmp / "game/screenshots";
  EXPECT_TRUE(list_screenshots(tmp / "game").empty());
  // Listing must not create the missing folder as a side effect.
  EXPECT_FALSE(stdfs::exists(shots));
  // The case of the extension does not matter, as A.PNG and b.Jpg show. A file called just .png
  // has no extension in std::filesystem terms; the whole name is its stem.
  for (const char* name : {"A.PNG", "b.Jpg", "same1.png", "same2.png", "old.png", "c.jpeg", "d.gif", ".png", "plain"}) {
    write_file(shots / name, "x");
    home_mtime_ms(shots / name, 5'000);
  }
  // These times must be set after the loop, which gives every file 5,000.
  home_mtime_ms(shots / "A.PNG", 9'000);
  home_mtime_ms(shots / "b.Jpg", 7'000);
  home_mtime_ms(shots / "old.png", -86'400'000);
  const auto list = list_screenshots(tmp / "game");
  // Five of the nine files count. Three are checked by name, and the two between them only by
  // their time, because both are at 5,000.
  ASSERT_EQ(list.size(), 5u);
  EXPECT_EQ(list[0].name, "A.PNG");
  EXPECT_EQ(list[0].taken_at, 9'000.0);
  EXPECT_EQ(list[1].name, "b.Jpg");
  EXPECT_EQ(list[2].taken_at, 5'000.0);
  EXPECT_EQ(list[3].taken_at, 5'000.0);
  EXPECT_EQ(list[4].name, "old.png");
  // One day before 1970 is reported as 0 instead of a negative time, and the picture still sorts
  // last.
  EXPECT_EQ(list[4].taken_at, 0.0);
  // A file where the folder should be has no screenshots.
  write_file(tmp / "file/screenshots", "x");
  EXPECT_TRUE(list_screenshots(tmp / "file").empty());
}

// Encodes test input without relying on the code under test. Three bytes make 24 bits, cut into
// four 6-bit digits from the top; a shorter rest is padded with =. The single byte "a" (0x61)
// gives the digits 24 and 16 and so "YQ==".
std::string home_base64(std::string_view bytes) {
  static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  size_t i = 0;
  for (; i + 2 < bytes.size(); i += 3) {
    // char may be signed, so without the casts a byte such as 0x89 would extend its sign over the
    // neighbouring bits.
    const uint32_t n = (uint8_t(bytes[i]) << 16) | (uint8_t(bytes[i + 1]) << 8) | uint8_t(bytes[i + 2]);
    for (int s = 18; s >= 0; s -= 6) out.push_back(kAlphabet[(n >> s) & 63]);
  }
  if (i + 1 == bytes.size()) {
    const uint32_t n = uint8_t(bytes[i]) << 16;
    out += {kAlphabet[(n >> 18) & 63], kAlphabet[(n >> 12) & 63], '=', '='};
  } else if (i + 2 == bytes.size()) {
    const uint32_t n = (uint8_t(bytes[i]) << 16) | (uint8_t(bytes[i + 1]) << 8);
    out += {kAlphabet[(n >> 18) & 63], kAlphabet[(n >> 12) & 63], kAlphabet[(n >> 6) & 63], '='};
  }
  return out;
}

TEST(ShareCard, DecodesBoundedPngTextAndProposesAFileName) {
  // Only the 8-byte signature is real PNG; what follows is plain text. The decoder is thus
  // expected to judge by the signature and not to parse the image. The 17 bytes also leave a rest
  // of two, so the encoded text ends in =.
  const std::string png = std::string("\x89PNG\r\n\x1a\n", 8) + "IHDR body";
  const std::string text = home_base64(png);
  struct Case {
    std::string text;
    std::optional<ShareCardError::Kind> error;
  };
  // Blanks and line breaks are ignored, also in the middle, and so is whatever follows the
  // padding. The data prefix counts in lower case only; in capitals it is read as base64 and its
  // colon makes the text bad. JPEG bytes and an empty text decode well but carry no PNG signature.
  const std::vector<Case> cases = {
      {text, std::nullopt},
      {"  data:image/png;base64," + text + "\n", std::nullopt},
      {text.substr(0, 6) + "\r\n " + text.substr(6), std::nullopt},
      {text + "=!!not base64", std::nullopt},
      {"DATA:image/png;base64," + text, ShareCardError::Kind::BadText},
      {home_base64("\xFF\xD8\xFF\xE0 jpeg"), ShareCardError::Kind::NotPng},
      {"", ShareCardError::Kind::NotPng},
  };
  for (const auto& c : cases) {
    auto decoded = decode_share_card(c.text);
    if (!c.error) {
      ASSERT_TRUE(decoded) << c.text;
      EXPECT_EQ(*decoded, png);
    } else {
      ASSERT_FALSE(decoded) << c.text;
      EXPECT_EQ(decoded.error().kind, *c.error) << c.text;
    }
  }
  std::string full = png;
  // Pads the data to exactly the limit, which must still pass; one byte more must give TooLarge.
  full.resize(kMaxShareCardBytes, 'x');
  EXPECT_EQ(decode_share_card(home_base64(full)).value().size(), kMaxShareCardBytes);
  full.push_back('x');
  EXPECT_EQ(decode_share_card(home_base64(full)).error().kind, ShareCardError::Kind::TooLarge);

  // Slashes, colons and control characters become underscores, and blanks and dots at the ends are
  // trimmed. .png is added unless the name already ends in it in any case; the bare word png does
  // not count. If nothing is left, the default name is used. In the last name \xc2\x85 is a single
  // two-byte control character, so three controls give three underscores.
  const std::vector<std::pair<std::string, std::string>> names = {
      {"a/b:c", "a_b_c.png"},        {"  ..Home..  ", "Home.png"}, {"Card.PNG", "Card.PNG"}, {"...", "orvi-world-card.png"},
      {"", "orvi-world-card.png"},   {"png", "png.png"},           {"主世界\t\x7f\xc2\x85", "主世界___.png"},
  };
  for (const auto& [in, out] : names) EXPECT_EQ(share_card_file_name(in), out) << in;
}

}  // namespace
