// Creating a shortcut from an instance and a world: the world's name from level.dat, the icon,
// the file on the desktop in both forms, and the failures.
#include <zlib.h>

#include <gtest/gtest.h>

#include "core/image/codec.h"
#include "core/shortcut/create.h"
#include "core/shortcut/world.h"
#include "support/temp_dir.h"

namespace {

namespace stdfs = std::filesystem;
using namespace launcher_core::shortcut;
using orvi_test::read_file;
using orvi_test::TempDir;
using orvi_test::write_file;

// Packs raw with a single deflate call. Window bits of 16 + MAX_WBITS ask zlib for the gzip
// wrapper, and deflateBound has to follow deflateInit2 because the bound depends on those
// settings. The buffer holds the largest possible result, so Z_FINISH completes at once and
// total_out gives the length to cut to.
std::string gzip(const std::string& raw) {
  z_stream z{};
  deflateInit2(&z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
  std::string out(deflateBound(&z, raw.size()) + 32, '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(raw.data()));
  z.avail_in = static_cast<uInt>(raw.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  deflate(&z, Z_FINISH);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

// Two big-endian length bytes, then the text. The length counts UTF-8 bytes, not characters:
// "新的世界" has 4 characters but 12 bytes, so it starts with 00 0C. String values have the same
// shape, so level_dat uses this for them too.
std::string nbt_name(const std::string& s) { return std::string{char(s.size() >> 8), char(s.size() & 0xFF)} + s; }

// level.dat: {"": {Data: {Version: {Name: "1.21"}, LevelName: <name>, Seeds: [longs]}}}
std::string level_dat(const std::string& level_name) {
  std::string data;
  data += '\x0A' + nbt_name("Version") + '\x08' + nbt_name("Name") + nbt_name("1.21") + '\0';
  // Four bytes state a count of 2 longs and 16 bytes of content follow. LevelName comes after
  // them, so a reader that skips the wrong amount never finds it. The explicit length of 4 keeps
  // the NUL bytes of the literal.
  data += '\x0C' + nbt_name("Seeds") + std::string("\0\0\0\x02", 4) + std::string(16, '\x07');
  data += '\x08' + nbt_name("LevelName") + nbt_name(level_name);
  // The two closing NULs end Data and then the root.
  return gzip('\x0A' + nbt_name("") + '\x0A' + nbt_name("Data") + data + '\0' + '\0');
}

TEST(LevelName, ReadsDataLevelNameAndFallsBackToTheFolder) {
  EXPECT_EQ(level_name_from_dat(level_dat("  新的世界 ")), "新的世界");
  EXPECT_EQ(level_name_from_dat(level_dat("   ")), std::nullopt);
  EXPECT_EQ(level_name_from_dat("not gzip"), std::nullopt);
  // Good gzip around data that stops short: tag 09 inside Data is followed by neither a name nor
  // content.
  EXPECT_EQ(level_name_from_dat(gzip(std::string("\x0A\x00\x00\x0A\x00\x04", 6) + "Data" + "\x09")), std::nullopt);
  TempDir tmp;
  EXPECT_EQ(read_level_name(tmp.path(), "folder"), "folder");
}

// The desktop and icon folders are only named here, not created, so create_shortcut has to make
// them, and a missing desktop folder shows that nothing was written. While world is unset the
// request is for the instance itself.
struct Fixture {
  TempDir tmp;
  CreateRequest rq;
  Fixture() {
    rq.instance_id = "inst-1";
    rq.instance_name = "生存";
    rq.game_dir = tmp / "game";
    rq.executable = "/opt/orvi/orvi-launcher";
    rq.desktop = tmp / "Desktop";
    rq.icons = tmp / "data/shortcut-icons";
    stdfs::create_directories(rq.game_dir / "saves/New World");
    write_file(rq.game_dir / "saves/New World/level.dat", level_dat("新的世界"));
  }
  void world_icon(const std::string& bytes) { write_file(rq.game_dir / "saves/New World/icon.png", bytes); }
};

std::string png_64() {
  launcher_core::image::Image img{64, 64, 4, std::vector<uint8_t>(64 * 64 * 4, 200), true};
  return launcher_core::image::encode_png(img).value();
}

TEST(CreateShortcut, WorldShortcutOnTheLinuxDesktop) {
  Fixture f;
  f.world_icon(png_64());
  f.rq.world = "New World";
  auto name = create_shortcut(f.rq);
  ASSERT_TRUE(name) << int(name.error().kind);
  EXPECT_EQ(*name, "生存 · 新的世界");
  const std::string text = read_file(f.rq.desktop / "生存 · 新的世界.desktop");
  // The command carries the world's folder name, while the file name and comment use the name from
  // level.dat. The newlines at both ends make the match cover a whole line.
  EXPECT_NE(text.find("\nExec=/opt/orvi/orvi-launcher --play inst-1 --world \"New World\"\n"), std::string::npos) << text;
  EXPECT_NE(text.find("\nComment=进入「生存 · 新的世界」\n"), std::string::npos);
  EXPECT_NE(text.find("\nPath=/opt/orvi\n"), std::string::npos);
  EXPECT_NE(text.find("\nIcon=" + (f.rq.icons / "生存 · 新的世界.png").string() + "\n"), std::string::npos);
  EXPECT_TRUE(stdfs::is_regular_file(f.rq.icons / "生存 · 新的世界.png"));
  // Again: the same file is replaced and the same name comes back.
  EXPECT_EQ(create_shortcut(f.rq).value(), "生存 · 新的世界");
  EXPECT_EQ(std::distance(stdfs::directory_iterator(f.rq.desktop), stdfs::directory_iterator()), 1);
}

TEST(CreateShortcut, ShellLinkFormWritesTheLinkAndTheIco) {
  Fixture f;
  f.world_icon(png_64());
  f.rq.world = "New World";
  f.rq.form = ShortcutForm::ShellLink;
  ASSERT_TRUE(create_shortcut(f.rq));
  EXPECT_TRUE(stdfs::is_regular_file(f.rq.desktop / "生存 · 新的世界.lnk"));
  EXPECT_TRUE(stdfs::is_regular_file(f.rq.icons / "生存 · 新的世界.ico"));
}

TEST(CreateShortcut, InstanceShortcutAndAnUnreadableIconGiveNoIcon) {
  Fixture f;
  auto name = create_shortcut(f.rq);
  ASSERT_TRUE(name);
  EXPECT_EQ(*name, "生存");
  std::string text = read_file(f.rq.desktop / "生存.desktop");
  EXPECT_NE(text.find("\nExec=/opt/orvi/orvi-launcher --play inst-1\n"), std::string::npos) << text;
  EXPECT_NE(text.find("\nComment=启动「生存」\n"), std::string::npos);
  EXPECT_EQ(text.find("\nIcon="), std::string::npos);

  // A world icon that cannot be decoded costs only the Icon line; the shortcut is still made.
  f.world_icon("garbage");
  f.rq.world = "New World";
  ASSERT_TRUE(create_shortcut(f.rq));
  text = read_file(f.rq.desktop / "生存 · 新的世界.desktop");
  EXPECT_EQ(text.find("\nIcon="), std::string::npos);
}

TEST(CreateShortcut, MissingOrUnsafeWorlds) {
  Fixture f;
  stdfs::create_directories(f.rq.game_dir / "saves/empty");  // a folder without level.dat
  // Joined to the saves folder, "/etc" would replace the whole path and "../escape" would climb
  // out of it, so both must answer Unsafe and not NoWorld.
  const std::pair<std::string, CreateError::Kind> cases[] = {
      {"empty", CreateError::Kind::NoWorld},
      {"gone", CreateError::Kind::NoWorld},
      {"../escape", CreateError::Kind::Unsafe},
      {"/etc", CreateError::Kind::Unsafe},
  };
  for (const auto& [world, kind] : cases) {
    f.rq.world = world;
    auto r = create_shortcut(f.rq);
    ASSERT_FALSE(r) << world;
    EXPECT_EQ(r.error().kind, kind) << world;
  }
  EXPECT_FALSE(stdfs::exists(f.rq.desktop));
}

}  // namespace
