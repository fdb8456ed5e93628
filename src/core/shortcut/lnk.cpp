/*
 * Builds a shortcut in memory as one byte string and then hands it to the atomic writer. Text
 * enters as UTF-8, is made valid first, and leaves as UTF-16 units or as one byte per character;
 * the little-endian helpers append the result. The piece writers append at the end of the same
 * string, so the order of calls in build_lnk is the file layout. Text that doesn't fit its field
 * comes back as TooLong before anything reaches the disk.
 */
#include "core/shortcut/lnk.h"

#include <limits>

#include "core/fs/atomic.h"
#include "core/text/unicode.h"

namespace launcher_core::shortcut {

namespace {

// Low byte first; bits above the sixteenth are dropped, so callers check the range beforehand.
void put_le16(std::string& out, uint32_t v) {
  out.push_back(static_cast<char>(v & 0xFF));
  out.push_back(static_cast<char>((v >> 8) & 0xFF));
}
void put_le32(std::string& out, uint32_t v) {
  put_le16(out, v & 0xFFFF);
  put_le16(out, v >> 16);
}
void put_units(std::string& out, const std::u16string& units) {
  for (char16_t u : units) put_le16(out, u);
}

// Code points of a valid UTF-8 text.
template <class F>
void for_each_code_point(std::string_view s, F&& f) {
  // The lead byte gives the length and its own payload bits, and each following byte adds six
  // more. For E4 B8 AD: 0x4, then 0x138, then 0x4E2D. A stray continuation byte would be taken for
  // a two-byte lead, which is why callers pass text through from_utf8_lossy first.
  size_t i = 0;
  while (i < s.size()) {
    const auto b = static_cast<unsigned char>(s[i]);
    const int len = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
    char32_t c = len == 1 ? b : len == 2 ? (b & 0x1F) : len == 3 ? (b & 0x0F) : (b & 0x07);
    for (int k = 1; k < len && i + k < s.size(); ++k) c = (c << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
    f(c);
    i += len;
  }
}

ShortcutError too_long() { return ShortcutError{ShortcutError::Kind::TooLong, {}}; }

}  // namespace

std::string ShortcutError::to_string() const {
  switch (kind) {
    case Kind::TooLong: return "快捷方式里的文字太长";
    case Kind::Icon: return "世界图标读不了";
    case Kind::Write: return "写快捷方式失败";
  }
  // Reached when kind holds none of the listed values, so there is still a text to return.
  return "写快捷方式失败";
}

std::u16string to_utf16(std::string_view utf8) {
  std::u16string out;
  for_each_code_point(text::from_utf8_lossy(utf8), [&](char32_t c) {
    if (c >= 0xD800 && c <= 0xDFFF) c = 0xFFFD;
    // Code points past U+FFFF take two units. U+1F600 less 0x10000 is 0xF600; its upper bits 0x3D
    // give D83D and its low ten bits 0x200 give DE00.
    if (c >= 0x10000) {
      c -= 0x10000;
      out.push_back(static_cast<char16_t>(0xD800 + (c >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(c));
    }
  });
  return out;
}

std::string to_ansi(std::string_view utf8) {
  std::string out;
  for_each_code_point(text::from_utf8_lossy(utf8), [&](char32_t c) { out.push_back(c < 0x80 ? char(c) : '?'); });
  return out;
}

std::string quote_windows_arg(std::string_view arg) {
  // An empty argument must go on to be quoted, since a bare one would vanish from the command
  // line. Backslashes alone need no quoting: they are literal unless a quote follows them.
  if (!arg.empty() && arg.find_first_of(" \t\"") == std::string_view::npos) return std::string(arg);
  std::string out = "\"";
  size_t backslashes = 0;
  for (char c : arg) {
    if (c == '\\') {
      ++backslashes;
      continue;
    }
    // Before a quote the run of backslashes is doubled and one more escapes the quote itself, so
    // one backslash and a quote become three backslashes and a quote. Before other characters the
    // run stays as it was.
    if (c == '"') out.append(2 * backslashes + 1, '\\');
    else out.append(backslashes, '\\');
    backslashes = 0;
    out.push_back(c);
  }
  // The closing quote comes next, so a trailing run is doubled too; otherwise its last backslash
  // would escape that quote.
  out.append(2 * backslashes, '\\');
  out.push_back('"');
  return out;
}

Status<ShortcutError> write_lnk_info(std::string& out, std::string_view target) {
  const std::string ansi = to_ansi(target);
  const std::u16string wide = to_utf16(target);
  const uint64_t v = kVolumeIdSize, a = ansi.size() + 1, u = wide.size() * 2;
  // The 41 bytes are the 36-byte header, the one-byte empty suffix and the two two-byte zeros of
  // the Unicode strings. For an ASCII target of 8 characters: 17 + 9 + 16 + 41 = 83. The sum is
  // 64-bit so that it can't wrap before the check below.
  const uint64_t size = v + a + u + 41;
  if (size > std::numeric_limits<uint32_t>::max()) return err(too_long());
  put_le32(out, static_cast<uint32_t>(size));
  put_le32(out, 0x24);                                        // LinkInfoHeaderSize
  put_le32(out, 1);                                           // VolumeIDAndLocalBasePath
  put_le32(out, 36);                                          // VolumeIDOffset
  // The offsets count from the start of this structure and must match the order of the appends
  // below. With the same 8 characters they are 36, 53, 62, 63 and 81, and the last zero ends at
  // 83.
  put_le32(out, static_cast<uint32_t>(36 + v));               // LocalBasePathOffset
  put_le32(out, 0);                                           // CommonNetworkRelativeLinkOffset
  put_le32(out, static_cast<uint32_t>(36 + v + a));           // CommonPathSuffixOffset
  put_le32(out, static_cast<uint32_t>(36 + v + a + 1));       // LocalBasePathOffsetUnicode
  put_le32(out, static_cast<uint32_t>(36 + v + a + 1 + u + 2));  // CommonPathSuffixOffsetUnicode
  // VolumeID: size, fixed drive, serial 0, label offset, empty label.
  put_le32(out, kVolumeIdSize);
  put_le32(out, 3);
  put_le32(out, 0);
  put_le32(out, 0x10);
  out.push_back('\0');
  out += ansi;
  out.push_back('\0');  // LocalBasePath terminator
  out.push_back('\0');  // CommonPathSuffix (empty)
  put_units(out, wide);
  put_le16(out, 0);      // LocalBasePathUnicode terminator
  put_le16(out, 0);      // CommonPathSuffixUnicode (empty)
  return ok_unit();
}

Status<ShortcutError> write_lnk_string(std::string& out, std::string_view text) {
  const std::u16string units = to_utf16(text);
  // The length is stored in 16 bits and counts units, not bytes or characters. No terminator
  // follows, so a wrong count would shift everything after it.
  if (units.size() > 0xFFFF) return err(too_long());
  put_le16(out, static_cast<uint32_t>(units.size()));
  put_units(out, units);
  return ok_unit();
}

void write_env_var_block(std::string& out, std::string_view target) {
  put_le32(out, kEnvBlockSize);
  put_le32(out, 0xA0000001);
  std::string ansi = to_ansi(target);
  // Both fields have a fixed width, 260 bytes and 260 units, which with the 8 bytes above makes
  // 0x314. A longer target would be cut here without its final zero; build_lnk prevents that with
  // kMaxTargetUnits.
  ansi.resize(260, '\0');
  out += ansi;
  std::u16string wide = to_utf16(target);
  wide.resize(260, u'\0');
  put_units(out, wide);
}

void write_terminal_block(std::string& out) { put_le32(out, 0); }

Result<std::string, ShortcutError> build_lnk(const LinkFields& fields) {
  const std::string target = fields.target.string();
  if (to_utf16(target).size() > kMaxTargetUnits) return err(too_long());
  std::string joined;
  for (size_t i = 0; i < fields.arguments.size(); ++i) {
    if (i) joined.push_back(' ');
    joined += quote_windows_arg(fields.arguments[i]);
  }

  std::string out;
  put_le32(out, 0x4C);
  static constexpr unsigned char kClsid[16] = {0x01, 0x14, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00,
                                               0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46};
  out.append(reinterpret_cast<const char*>(kClsid), sizeof kClsid);
  // The flags tell a reader which parts follow: LinkInfo, name, working folder, arguments, icon
  // location and the environment block, with Unicode strings. Adding or dropping a part means
  // changing kLinkFlags as well.
  put_le32(out, kLinkFlags);
  put_le32(out, 0x20);           // FileAttributes: archive
  out.append(24, '\0');         // creation, access, write times
  put_le32(out, 0);              // FileSize
  put_le32(out, 0);              // IconIndex
  put_le32(out, 1);              // ShowCommand: normal
  put_le16(out, 0);              // HotKey
  put_le16(out, 0);              // Reserved1
  put_le32(out, 0);              // Reserved2
  put_le32(out, 0);              // Reserved3

  if (auto s = write_lnk_info(out, target); !s) return err(s.error());
  const std::string icon = fields.icon ? fields.icon->string() : target;
  // The format fixes this order and the strings carry no tags. An empty text is still written, as
  // a zero count, because its flag is set regardless.
  for (std::string_view text : {std::string_view(fields.description), std::string_view(fields.working_dir),
                                std::string_view(joined), std::string_view(icon)}) {
    if (auto s = write_lnk_string(out, text); !s) return err(s.error());
  }
  write_env_var_block(out, target);
  write_terminal_block(out);
  return out;
}

Status<ShortcutError> write_shortcut_file(const std::filesystem::path& destination, const LinkFields& fields) {
  auto bytes = build_lnk(fields);
  // A failed build returns here, leaving the destination untouched.
  if (!bytes) return err(bytes.error());
  if (auto w = fs::atomic::atomic_write(destination, *bytes); !w) {
    return err(ShortcutError{ShortcutError::Kind::Write, w.error().to_string() + ": " + w.error().source_text()});
  }
  return ok_unit();
}

}  // namespace launcher_core::shortcut
