// Shortcut files: the name rule and request forms, the Shell Link bytes read back at their
// offsets, the Desktop Entry's quoting read back by an independent parser, and the icon frames.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "core/image/codec.h"
#include "core/json/json.h"
#include "core/shortcut/desktop_entry.h"
#include "core/shortcut/icon.h"
#include "core/shortcut/lnk.h"
#include "core/shortcut/play.h"
#include "support/temp_dir.h"

namespace {

namespace stdfs = std::filesystem;
using namespace launcher_core::shortcut;
using orvi_test::TempDir;

// Reads four bytes, lowest first, so F6 02 00 00 gives 0x2F6. The uint8_t casts matter: a plain
// char of 0x80 or more can be negative and would fill the upper bits with ones. The caller must
// make sure that at + 3 is inside the string.
uint32_t u32(const std::string& b, size_t at) {
  return uint32_t(uint8_t(b[at])) | uint32_t(uint8_t(b[at + 1])) << 8 | uint32_t(uint8_t(b[at + 2])) << 16 |
         uint32_t(uint8_t(b[at + 3])) << 24;
}
uint16_t u16(const std::string& b, size_t at) { return uint16_t(uint8_t(b[at]) | uint8_t(b[at + 1]) << 8); }

// count is in UTF-16 units, so 2 * count bytes are read. Going through u16 keeps the result
// independent of the host's byte order and of the alignment of at.
std::u16string units_at(const std::string& b, size_t at, size_t count) {
  std::u16string out;
  for (size_t i = 0; i < count; ++i) out.push_back(char16_t(u16(b, at + 2 * i)));
  return out;
}

TEST(ShortcutName, SanitisesLikeTheFileNameRule) {
  // Each forbidden character becomes one underscore, so the six between x and y give six. Spaces
  // and dots are trimmed from the end, and a name with nothing left becomes "Minecraft". The last
  // case has 81 characters: the cut leaves 79 letters and a space, and trimming after the cut
  // removes that space.
  const std::pair<std::string, std::string> cases[] = {
      {"a<b>c:d", "a_b_c_d"},
      {"x\"/\\|?*y", "x______y"},
      {"tab\there", "tab_here"},
      {"  world . . ", "world"},
      {"name. .", "name"},
      {"....", "Minecraft"},
      {"", "Minecraft"},
      {"生存 · 新的世界", "生存 · 新的世界"},
      {std::string(100, 'a'), std::string(80, 'a')},
      {std::string(79, 'a') + " b", std::string(79, 'a')},  // cut at 80, then trimmed
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(sanitize_shortcut_name(in), want) << in;
}

TEST(PlayRequest, ArgumentsAndJsonForms) {
  // The outer parentheses are needed because the macro would otherwise split its arguments at the
  // commas inside the braces.
  EXPECT_EQ((PlayRequest{"inst", std::nullopt}.to_args()), (std::vector<std::string>{"--play", "inst"}));
  EXPECT_EQ((PlayRequest{"inst", "My World"}.to_args()),
            (std::vector<std::string>{"--play", "inst", "--world", "My World"}));
  // A request without a world still writes the key, with null as its value.
  EXPECT_EQ(launcher_core::json::to_json(PlayRequest{"i", std::nullopt}), R"({"instanceId":"i","world":null})");
  auto back = launcher_core::json::from_json<PlayRequest>(R"({"instanceId":"i","world":"w"})");
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, (PlayRequest{"i", "w"}));
  EXPECT_EQ(shortcut_description("生存 · 世界", true), "进入「生存 · 世界」");
  EXPECT_EQ(shortcut_description("生存", false), "启动「生存」");
}

TEST(ShellLink, QuotesArgumentsForWindowsParsing) {
  const std::pair<std::string, std::string> cases[] = {
      {"--play", "--play"},
      {"My World", "\"My World\""},
      {"", "\"\""},
      {"a\nb", "a\nb"},                       // only space, tab and quote cause quoting
      {"C:\\dir x\\", "\"C:\\dir x\\\\\""},   // trailing backslash doubled before the quote
      {"say \\\"hi", "\"say \\\\\\\"hi\""},   // one backslash before a quote: three and the quote
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(quote_windows_arg(in), want) << in;
}

TEST(ShellLink, WritesTheStructuresAtTheirOffsets) {
  const std::string target = "C:\\Games\\Orvi\\OrviLauncher.exe";  // 30 ASCII characters
  ASSERT_EQ(target.size(), 30u);
  LinkFields fields{target, {"--play", "abc", "--world", "My World"}, "C:\\Games\\Orvi", "进入「x」", std::nullopt};
  auto built = build_lnk(fields);
  ASSERT_TRUE(built);
  const std::string& b = *built;

  EXPECT_EQ(u32(b, 0), 0x4Cu);
  // The explicit length of 16 is needed because the literal contains NUL bytes.
  EXPECT_EQ(b.substr(4, 16), std::string("\x01\x14\x02\x00\x00\x00\x00\x00\xC0\x00\x00\x00\x00\x00\x00\x46", 16));
  EXPECT_EQ(u32(b, 20), 0x2F6u);
  EXPECT_EQ(u32(b, 24), 0x20u);
  EXPECT_EQ(u32(b, 60), 1u);

  // The link info starts right after the 76-byte header (0x4C), and its offsets count from its own
  // start. They add up as 36 + 17 = 53 for the path, 53 + 31 = 84 for the empty suffix, 84 + 1 =
  // 85 for the UTF-16 path, 85 + 62 = 147 for the UTF-16 suffix and 147 + 2 = 149 for the whole.
  // The 31 is the 30 characters of the target and a NUL, so another target length moves every
  // number from 84 on.
  const size_t li = 76;
  EXPECT_EQ(u32(b, li + 0), 149u);
  EXPECT_EQ(u32(b, li + 4), 0x24u);
  EXPECT_EQ(u32(b, li + 8), 1u);
  EXPECT_EQ(u32(b, li + 12), 36u);
  EXPECT_EQ(u32(b, li + 16), 53u);
  EXPECT_EQ(u32(b, li + 24), 84u);
  EXPECT_EQ(u32(b, li + 28), 85u);
  EXPECT_EQ(u32(b, li + 32), 147u);
  EXPECT_EQ(u32(b, li + 36), 17u);  // VolumeIDSize
  EXPECT_EQ(u32(b, li + 40), 3u);   // fixed drive
  EXPECT_EQ(b.substr(li + 53, 31), target + std::string(1, '\0'));
  EXPECT_EQ(units_at(b, li + 85, 30), std::u16string(target.begin(), target.end()));

  // StringData: description, working folder, arguments, icon location (the target again).
  size_t at = li + 149;
  std::vector<std::u16string> strings;
  // Each string is a 16-bit count of units followed by the units, with no terminator. The next one
  // can only be found through the length of the one before, so they are read in order, and
  // afterwards at points to the block behind them.
  for (int i = 0; i < 4; ++i) {
    const uint16_t n = u16(b, at);
    strings.push_back(units_at(b, at + 2, n));
    at += 2 + 2 * size_t(n);
  }
  EXPECT_EQ(strings[0], u"进入「x」");
  EXPECT_EQ(strings[1], u"C:\\Games\\Orvi");
  EXPECT_EQ(strings[2], u"--play abc --world \"My World\"");
  EXPECT_EQ(strings[3], std::u16string(target.begin(), target.end()));

  // 0x314 is 788 bytes: 8 for size and signature, 260 for the one-byte path and 520 for the UTF-16
  // path, which therefore starts at 8 + 260 = 268. Four zero bytes after the block end the file.
  EXPECT_EQ(u32(b, at), 0x314u);
  EXPECT_EQ(u32(b, at + 4), 0xA0000001u);
  EXPECT_EQ(b.substr(at + 8, 31), target + std::string(1, '\0'));
  EXPECT_EQ(units_at(b, at + 268, 30), std::u16string(target.begin(), target.end()));
  EXPECT_EQ(b.size(), at + 788 + 4);
  EXPECT_EQ(u32(b, at + 788), 0u);
}

TEST(ShellLink, NonAsciiTargetsAndTheLengthLimit) {
  LinkFields fields{"C:\\游戏\\o.exe", {}, "", "", stdfs::path("C:\\icons\\w.ico")};
  auto built = build_lnk(fields);
  ASSERT_TRUE(built);
  // In the one-byte path each character outside ASCII becomes one question mark, so it keeps its
  // 11 characters. The real path is the UTF-16 one, 13 bytes further on: 11 characters, their NUL
  // and the NUL of the empty suffix.
  EXPECT_EQ(built->substr(76 + 53, 11), std::string("C:\\??\\o.exe") + "");
  EXPECT_EQ(units_at(*built, 76 + 53 + 13, 11), u"C:\\游戏\\o.exe");

  const std::string base = "C:\\";
  // The fixed path fields hold 260 units including the terminating NUL. "C:\" and 256 letters make
  // 259 and just fit; one more letter leaves no room for the NUL.
  EXPECT_TRUE(build_lnk(LinkFields{base + std::string(256, 'a'), {}, "", "", std::nullopt}));   // 259 units
  auto too_long = build_lnk(LinkFields{base + std::string(257, 'a'), {}, "", "", std::nullopt});  // 260 units
  ASSERT_FALSE(too_long);
  EXPECT_EQ(too_long.error().kind, ShortcutError::Kind::TooLong);
  EXPECT_EQ(too_long.error().to_string(), "快捷方式里的文字太长");
  // A string's length is stored in 16 bits, so 65535 units is the most it can state and 65536 has
  // to be refused.
  EXPECT_FALSE(build_lnk(LinkFields{"C:\\a.exe", {}, "", std::string(65536, 'd'), std::nullopt}));
}

TEST(ShellLink, WriteReplacesAnEarlierFile) {
  TempDir tmp;
  const stdfs::path file = tmp / "Desktop/s.lnk";
  LinkFields fields{"C:\\a.exe", {"--play", "x"}, "C:\\", "d", std::nullopt};
  ASSERT_TRUE(write_shortcut_file(file, fields));
  fields.description = "second";
  ASSERT_TRUE(write_shortcut_file(file, fields));
  // Comparing with freshly built bytes shows that nothing of the first version remains. The
  // Desktop folder is not made beforehand, so the first write has to create it.
  EXPECT_EQ(orvi_test::read_file(file), *build_lnk(fields));
}

// ---- Desktop Entry ----

// The Desktop Entry reading of an Exec value, written from the format's own quoting rules.
std::vector<std::string> parse_exec(const std::string& value) {
  // Two layers are undone in order: first the escapes that every string value has, then the
  // quoting of Exec. Four backslashes in the file become two here and one in the second pass. In a
  // single pass the two meanings of a backslash would mix.
  std::string unescaped;
  for (size_t i = 0; i < value.size(); ++i) {
    if (value[i] == '\\' && i + 1 < value.size()) {
      const char c = value[++i];
      unescaped.push_back(c == 'n' ? '\n' : c == 't' ? '\t' : c == 'r' ? '\r' : c == 's' ? ' ' : c);
    } else {
      unescaped.push_back(value[i]);
    }
  }
  std::vector<std::string> args;
  std::string cur;
  // in_arg is kept apart from cur because an argument may be empty: a pair of quotes sets in_arg
  // while cur stays empty, and the argument still counts. It also keeps a run of spaces from
  // producing empty arguments.
  bool in_arg = false, quoted = false;
  for (size_t i = 0; i < unescaped.size(); ++i) {
    const char c = unescaped[i];
    if (quoted) {
      // Inside quotes a backslash escapes only the quote, the backtick, the dollar sign and
      // itself; before any other character it stands for itself.
      if (c == '\\' && i + 1 < unescaped.size() && std::string("\"`$\\").find(unescaped[i + 1]) != std::string::npos) {
        cur.push_back(unescaped[++i]);
      } else if (c == '"') {
        // A closing quote does not end the argument; only a space outside quotes or the end of the
        // value does.
        quoted = false;
      } else if (c == '%' && i + 1 < unescaped.size() && unescaped[i + 1] == '%') {
        cur.push_back('%');
        ++i;
      } else {
        cur.push_back(c);
      }
      continue;
    }
    if (c == ' ') {
      if (in_arg) args.push_back(cur);
      cur.clear();
      in_arg = false;
    } else if (c == '"') {
      quoted = in_arg = true;
    } else if (c == '%' && i + 1 < unescaped.size() && unescaped[i + 1] == '%') {
      cur.push_back('%');
      in_arg = true;
      ++i;
    } else {
      cur.push_back(c);
      in_arg = true;
    }
  }
  if (in_arg) args.push_back(cur);
  return args;
}

std::string key_of(const std::string& text, const std::string& key) {
  // The newline in front keeps a key from matching the tail of a longer one, but also means that a
  // key on the very first line is not found. The 2 added below is for that newline and the equals
  // sign. A missing key and an empty value both come back as an empty string.
  const auto at = text.find("\n" + key + "=");
  if (at == std::string::npos) return {};
  const auto start = at + key.size() + 2;
  return text.substr(start, text.find('\n', start) - start);
}

TEST(DesktopEntry, ExecGivesEveryArgumentBack) {
  const std::vector<std::string> worlds = {
      "New World", "100% done", "$HOME", "say \"hi\"", "back\\slash", "`cmd`", "it's", "世界 一", "tab\tin", "",
  };
  for (const auto& world : worlds) {
    DesktopEntryFields fields{"n", "c", "/opt/orvi launcher/orvi-launcher", PlayRequest{"inst-1", world}.to_args(),
                          "/opt/orvi launcher", std::nullopt};
    const std::string text = build_desktop_entry(fields);
    // The program path contains a space, so it has to survive the quoting just as the arguments
    // do.
    std::vector<std::string> want = {fields.target.string()};
    want.insert(want.end(), fields.arguments.begin(), fields.arguments.end());
    EXPECT_EQ(parse_exec(key_of(text, "Exec")), want) << text;
  }
}

TEST(DesktopEntry, FileIsExecutableAndReplacesOnlyItsOwn) {
  TempDir tmp;
  const stdfs::path desktop = tmp / "Desktop";
  DesktopEntryFields fields{".生存 · 100%", "启动「生存」", "/opt/orvi/orvi-launcher", {"--play", "a"}, "/opt/orvi",
                        stdfs::path("/icons/w.png")};
  auto first = write_desktop_entry(desktop, fields);
  ASSERT_TRUE(first);
  EXPECT_EQ(*first, "生存 · 100%");  // never a hidden file
  const stdfs::path file = desktop / "生存 · 100%.desktop";
  struct stat st;
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0755u);
  const std::string text = orvi_test::read_file(file);
  EXPECT_EQ(key_of(text, "Type"), "Application");
  EXPECT_EQ(key_of(text, "Icon"), "/icons/w.png");
  EXPECT_EQ(key_of(text, "Terminal"), "false");
  EXPECT_EQ(key_of(text, "Path"), "/opt/orvi");

  // The same shortcut again replaces it; a player's unrelated file of that name stays.
  EXPECT_EQ(*write_desktop_entry(desktop, fields), "生存 · 100%");
  // This file starts another program, so it does not count as an earlier shortcut although the
  // name is the same. The new entry moves to "mine (2)" and the old text stays as it was.
  orvi_test::write_file(desktop / "mine.desktop", "[Desktop Entry]\nExec=/usr/bin/other\n");
  fields.name = "mine";
  auto second = write_desktop_entry(desktop, fields);
  ASSERT_TRUE(second);
  EXPECT_EQ(*second, "mine (2)");
  EXPECT_EQ(orvi_test::read_file(desktop / "mine.desktop"), "[Desktop Entry]\nExec=/usr/bin/other\n");
}

TEST(DesktopEntry, PassesDesktopFileValidate) {
  if (std::system("command -v desktop-file-validate >/dev/null 2>&1") != 0) {
    GTEST_SKIP() << "desktop-file-validate is not installed (Debian package desktop-file-utils)";
  }
  TempDir tmp;
  for (const std::string world : {"New World", "100% $x \"q\" `b` \\", "世界"}) {
    DesktopEntryFields fields{"生存 · " + world, "进入「生存」", "/opt/orvi launcher/orvi-launcher",
                          PlayRequest{"inst", world}.to_args(), "/opt/orvi launcher", stdfs::path("/tmp/i.png")};
    auto name = write_desktop_entry(tmp.path(), fields);
    ASSERT_TRUE(name);
    // The single quotes keep the shell from acting on a dollar sign or backtick that stays in the
    // file name. No world in the list contains a single quote, which would end them early.
    const std::string cmd = "desktop-file-validate '" + (tmp / (*name + ".desktop")).string() + "'";
    EXPECT_EQ(std::system(cmd.c_str()), 0) << orvi_test::read_file(tmp / (*name + ".desktop"));
  }
}

// ---- icon ----

launcher_core::image::Image solid(uint32_t w, uint32_t h, uint8_t alpha = 255) {
  // Red holds the column number, so a test can tell from a pixel which column it came from. That
  // works up to a width of 256, where the value wraps.
  launcher_core::image::Image img{w, h, 4, {}, true};
  img.pixels.resize(size_t(w) * h * 4);
  for (size_t p = 0; p < size_t(w) * h; ++p) {
    img.pixels[p * 4 + 0] = uint8_t(p % w);  // red follows the column
    img.pixels[p * 4 + 1] = 100;
    img.pixels[p * 4 + 2] = 50;
    img.pixels[p * 4 + 3] = alpha;
  }
  return img;
}

uint8_t alpha_at(const launcher_core::image::Image& f, uint32_t x, uint32_t y) {
  return f.pixels[(size_t(y) * f.width + x) * 4 + 3];
}

TEST(ShortcutIcon, FramesKeepTheSquareAndRoundTheCorners) {
  const auto frames = icon_frames(solid(64, 64));
  ASSERT_EQ(frames.size(), 5u);
  const uint32_t sizes[] = {16, 32, 48, 64, 256};
  for (size_t i = 0; i < 5; ++i) {
    EXPECT_EQ(frames[i].width, sizes[i]);
    EXPECT_EQ(alpha_at(frames[i], sizes[i] / 2, sizes[i] / 2), 255);  // the inner square stays opaque
    // The 16 frame keeps an alpha of 4 in its corner pixels; the larger frames reach 0.
    EXPECT_EQ(alpha_at(frames[i], 0, 0), i == 0 ? 4 : 0);              // corners fade out
    EXPECT_EQ(alpha_at(frames[i], sizes[i] - 1, sizes[i] - 1), i == 0 ? 4 : 0);
  }
  // The 64 frame is the picture itself apart from its corners' alpha.
  const auto src = solid(64, 64);
  // Red changes with every column, so a shift by a single pixel would show here. Alpha is left out
  // because rounding changes it in the corners.
  for (size_t p = 0; p < 64 * 64; ++p)
    for (int ch = 0; ch < 3; ++ch) ASSERT_EQ(frames[3].pixels[p * 4 + ch], src.pixels[p * 4 + ch]);
}

TEST(ShortcutIcon, CutsTheCentredSquareOfAWidePicture) {
  const auto sq = centre_square(solid(100, 60));
  ASSERT_EQ(sq.width, 60u);
  // (100 - 60) / 2 = 20 columns are cut from each side, which leaves 20 to 79.
  EXPECT_EQ(sq.pixels[0], 20);               // column 20 is the first
  EXPECT_EQ(sq.pixels[59 * 4], 79);          // column 79 the last
  // A flat picture stays flat through the cubic (weights sum to one).
  const auto frame = resample_square(centre_square(solid(100, 60, 200)), 16);
  // Red is not compared, since it rises from column to column and is not flat.
  for (size_t p = 0; p < 16 * 16; ++p) {
    ASSERT_EQ(frame.pixels[p * 4 + 1], 100);
    ASSERT_EQ(frame.pixels[p * 4 + 3], 200);
  }
}

TEST(ShortcutIcon, WritesTheIcoDirectoryAndRefusesWhatIsNoPng) {
  TempDir tmp;
  auto png = launcher_core::image::encode_png(solid(64, 64));
  ASSERT_TRUE(png);
  orvi_test::write_file(tmp / "icon.png", *png);
  ASSERT_TRUE(write_shortcut_icon(tmp / "icon.png", tmp / "out/w.ico"));
  const std::string ico = orvi_test::read_file(tmp / "out/w.ico");
  EXPECT_EQ(u16(ico, 0), 0);
  EXPECT_EQ(u16(ico, 2), 1);
  EXPECT_EQ(u16(ico, 4), 5);
  // The first picture follows the 6-byte header and five 16-byte directory entries: 6 + 5 * 16 =
  // 86. Adding each length gives the next expected offset, so the pictures must lie in directory
  // order without gaps, and the last must end where the file ends.
  uint32_t offset = 86;
  // An entry has one byte for each side, so 256 does not fit and is written as 0.
  const int sizes[] = {16, 32, 48, 64, 0};
  for (int i = 0; i < 5; ++i) {
    const size_t e = 6 + 16 * size_t(i);
    EXPECT_EQ(uint8_t(ico[e]), sizes[i]);
    EXPECT_EQ(uint8_t(ico[e + 1]), sizes[i]);
    EXPECT_EQ(u16(ico, e + 6), 32);
    EXPECT_EQ(u32(ico, e + 12), offset);
    const uint32_t len = u32(ico, e + 8);
    auto frame = launcher_core::image::decode(ico.substr(offset, len), launcher_core::image::Format::Png, 1 << 20);
    ASSERT_TRUE(frame) << i;
    EXPECT_EQ(frame->width, sizes[i] ? uint32_t(sizes[i]) : 256u);
    offset += len;
  }
  EXPECT_EQ(ico.size(), offset);

  // The 256 frame alone for a desktop entry.
  ASSERT_TRUE(write_shortcut_png(tmp / "icon.png", tmp / "out/w.png"));
  auto big = launcher_core::image::decode(orvi_test::read_file(tmp / "out/w.png"), launcher_core::image::Format::Png,
                                          1 << 20);
  ASSERT_TRUE(big);
  EXPECT_EQ(big->width, 256u);

  orvi_test::write_file(tmp / "bad.png", "not a picture");
  auto bad = write_shortcut_icon(tmp / "bad.png", tmp / "out/bad.ico");
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().kind, ShortcutError::Kind::Icon);
  // A source that cannot be decoded must leave no output file behind.
  EXPECT_FALSE(stdfs::exists(tmp / "out/bad.ico"));
}

TEST(ShortcutIcon, RefusesHugePicturesBeforeDecoding) {
  // A valid PNG header claiming 100000 x 100000 pixels.
  auto png = launcher_core::image::encode_png(solid(2, 2));
  ASSERT_TRUE(png);
  std::string header = *png;
  const unsigned char side[4] = {0x00, 0x01, 0x86, 0xA0};
  // In a PNG the width is at byte 16, after the 8-byte signature and the length and type of the
  // first chunk, and the height follows at 20. Both are big-endian: 00 01 86 A0 is 100000. At four
  // bytes a pixel such a picture would take 40 billion bytes, so the refusal has to come from the
  // header.
  header.replace(16, 4, reinterpret_cast<const char*>(side), 4);
  header.replace(20, 4, reinterpret_cast<const char*>(side), 4);
  auto r = decode_icon_source("icon.png", header);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, ShortcutError::Kind::Icon);
}

}  // namespace
