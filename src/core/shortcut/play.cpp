/*
 * Turns a play request into command-line arguments, and instance or world names into the texts a
 * shortcut shows. The name rule works on whole code points of text first made valid UTF-8, so
 * neither the length cut nor a replacement can split a character.
 */
#include "core/shortcut/play.h"

#include "core/text/unicode.h"

namespace launcher_core::shortcut {

namespace {

constexpr size_t kMaxNameCodePoints = 80;

// Decodes one UTF-8 sequence at `i` (the input is valid UTF-8); returns the code point and moves i.
char32_t next_code_point(std::string_view s, size_t& i) {
  // There is no bounds check: `i` must be at the start of a complete sequence.
  const auto b = static_cast<unsigned char>(s[i]);
  int len = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
  char32_t c = len == 1 ? b : len == 2 ? (b & 0x1F) : len == 3 ? (b & 0x0F) : (b & 0x07);
  for (int k = 1; k < len; ++k) c = (c << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
  i += len;
  return c;
}

bool replaced_in_name(char32_t c) {
  // Covers the C0 controls, DEL and the C1 controls.
  if (c < 0x20 || (c >= 0x7F && c <= 0x9F)) return true;
  switch (c) {
    case '<': case '>': case ':': case '"': case '/': case '\\': case '|': case '?': case '*': return true;
    default: return false;
  }
}

}  // namespace

std::vector<std::string> PlayRequest::to_args() const {
  // Arguments are left unquoted, one element each; a world that is set but empty still adds both
  // elements.
  std::vector<std::string> out{"--play", instance_id};
  if (world) {
    out.emplace_back("--world");
    out.push_back(*world);
  }
  return out;
}

std::string sanitize_shortcut_name(std::string_view name) {
  const std::string text = text::from_utf8_lossy(name);
  std::string out;
  size_t i = 0;
  for (size_t count = 0; i < text.size() && count < kMaxNameCodePoints; ++count) {
    const size_t start = i;
    const char32_t c = next_code_point(text, i);
    if (replaced_in_name(c)) out.push_back('_');
    else out.append(text, start, i - start);
  }
  // Trimming follows the cut, so a space exposed at the end goes too. The loop takes dots and
  // spaces in any mix: "a:b. ." becomes "a_b. ." and ends as "a_b".
  std::string trimmed(text::trim(out));
  while (!trimmed.empty() && (trimmed.back() == '.' || trimmed.back() == ' ')) trimmed.pop_back();
  if (trimmed.empty()) return std::string(kFallbackShortcutName);
  return trimmed;
}

std::string shortcut_display_name(std::string_view instance_name, const std::optional<std::string>& world_name) {
  std::string out(instance_name);
  if (world_name) {
    // The escaped bytes are the UTF-8 form of U+00B7, the middle dot.
    out += " \xC2\xB7 ";
    out += *world_name;
  }
  return out;
}

std::string shortcut_description(std::string_view name, bool world) {
  return std::string(world ? "进入「" : "启动「") + std::string(name) + "」";
}

}  // namespace launcher_core::shortcut
