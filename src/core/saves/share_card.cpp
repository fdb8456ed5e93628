/*
 * Decodes an image sent as base64 text into bytes and turns a proposed name into a file name for
 * it. The decoder is one pass over the text that ends early at a bad character or at the size
 * limit; the PNG signature is compared only once the bytes are complete. The naming shares no
 * state with it, so either can be called without the other.
 */
#include "core/saves/share_card.h"

#include <algorithm>
#include <cctype>

#include "core/text/unicode.h"

namespace launcher_core::saves {

namespace {

constexpr std::string_view kDataPrefix = "data:image/png;base64,";
constexpr std::string_view kPngSignature = "\x89PNG\r\n\x1a\n";

int base64_value(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

bool base64_skipped(char c) { return c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' '; }

}  // namespace

std::string ShareCardError::to_string() const {
  switch (kind) {
    case Kind::BadText: return "分享卡片图片数据格式无效";
    case Kind::TooLarge: return "分享卡片图片过大";
    case Kind::NotPng: return "生成的分享卡片不是有效的 PNG 图片";
  }
  return "分享卡片图片数据格式无效";
}

Result<std::string, ShareCardError> decode_share_card(std::string_view encoded) {
  encoded = text::trim(encoded);
  if (encoded.starts_with(kDataPrefix)) encoded.remove_prefix(kDataPrefix.size());
  std::string out;
  // Capped at the limit, so a huge text cannot reserve more than a card may hold.
  out.reserve(std::min(encoded.size() / 4 * 3 + 3, kMaxShareCardBytes));
  // The low `held` bits of `bits` are still to be written; older ones fall off the top of the
  // unsigned value. For "iV", 34 and 21 make 2197 with 12 bits held, and 2197 >> 4 is 137, the
  // 0x89 that starts a PNG; 4 bits wait for the next character.
  uint32_t bits = 0;
  int held = 0;
  for (char c : encoded) {
    if (c == '=') break;
    if (base64_skipped(c)) continue;
    const int v = base64_value(c);
    if (v < 0) return err(ShareCardError{ShareCardError::Kind::BadText});
    bits = (bits << 6) | static_cast<uint32_t>(v);
    held += 6;
    if (held >= 8) {
      held -= 8;
      // Tested before the push: exactly kMaxShareCardBytes pass, one byte more fails.
      if (out.size() == kMaxShareCardBytes) return err(ShareCardError{ShareCardError::Kind::TooLarge});
      out.push_back(static_cast<char>((bits >> held) & 0xff));
    }
  }
  if (!out.starts_with(kPngSignature)) return err(ShareCardError{ShareCardError::Kind::NotPng});
  return out;
}

std::string share_card_file_name(std::string_view suggested) {
  // In valid UTF-8 a C2 byte is followed by one of at least 80, so the loop tests only the upper
  // bound.
  const std::string valid = text::from_utf8_lossy(suggested);
  std::string name;
  name.reserve(valid.size());
  for (size_t i = 0; i < valid.size(); ++i) {
    const auto b = static_cast<unsigned char>(valid[i]);
    // U+0080 to U+009F are the two bytes C2 80 to C2 9F.
    if (b == 0xC2 && i + 1 < valid.size() && static_cast<unsigned char>(valid[i + 1]) <= 0x9F) {
      name.push_back('_');
      ++i;
      continue;
    }
    const bool reserved = std::string_view("\"*/:<>?\\|").find(static_cast<char>(b)) != std::string_view::npos;
    name.push_back(reserved || b < 0x20 || b == 0x7F ? '_' : static_cast<char>(b));
  }
  std::string_view kept = text::trim(name);
  while (kept.starts_with('.')) kept.remove_prefix(1);
  while (kept.ends_with('.')) kept.remove_suffix(1);
  std::string out = kept.empty() ? std::string("orvi-world-card") : std::string(kept);
  // ".png" lost its dot above and becomes "png.png"; "a.PNG" stays as it is.
  const bool has_png = out.size() >= 4 && out[out.size() - 4] == '.' &&
                       std::tolower(static_cast<unsigned char>(out[out.size() - 3])) == 'p' &&
                       std::tolower(static_cast<unsigned char>(out[out.size() - 2])) == 'n' &&
                       std::tolower(static_cast<unsigned char>(out[out.size() - 1])) == 'g';
  if (!has_png) out += ".png";
  return out;
}

}  // namespace launcher_core::saves
