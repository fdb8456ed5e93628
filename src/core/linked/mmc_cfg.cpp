/*
 * Splits key=value text into lines once and gives callers two ways to read them, a single key or
 * the whole map. Both go through the same unquoting and unescaping and differ in how escaped line
 * breaks come out and in which of two equal keys wins. The instance settings are built on the map:
 * each group of values becomes an override only when its own switch is true, and unusable numbers
 * are treated as absent.
 */
#include "core/linked/mmc_cfg.h"

#include <algorithm>
#include <charconv>
#include <vector>

#include "core/text/unicode.h"

namespace launcher_core::linked {

namespace {

enum class CfgEscapes { Blanks, Controls };

// Both views point into the text given to cfg_lines, so that text must outlive the lines.
struct CfgLine {
  std::string_view key;
  std::string_view raw_value;  // trimmed, still quoted and escaped
};

// Lines at '\n', each trimmed (a '\r' before the '\n' goes with the blanks); empty lines, comments,
// section headers and lines without '=' give nothing.
std::vector<CfgLine> cfg_lines(std::string_view text) {
  std::vector<CfgLine> out;
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text::trim(text.substr(start, end - start));
    // start moves past the end before any continue, so a skipped last line still ends the loop.
    start = end + 1;
    if (line.empty() || line.front() == '#' || line.front() == '[') continue;
    // Only the first '=' separates, so JvmArgs=-Da=b gives the value -Da=b.
    const size_t eq = line.find('=');
    if (eq == std::string_view::npos) continue;
    out.push_back({text::trim(line.substr(0, eq)), text::trim(line.substr(eq + 1))});
    if (end == text.size()) break;
  }
  return out;
}

// Outer quotes go only as a pair, and a lone quote stays. The single pass from left to right
// matters: in `a\\nb` the two backslashes become one and the n stays a letter, not a line break.
std::string cfg_unescape(std::string_view value, CfgEscapes escapes) {
  if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
  std::string out;
  out.reserve(value.size());
  for (size_t i = 0; i < value.size(); ++i) {
    const char c = value[i];
    if (c != '\\' || i + 1 == value.size()) {
      out.push_back(c);
      continue;
    }
    const char next = value[i + 1];
    char replaced = 0;
    switch (next) {
      case '"': replaced = '"'; break;
      case '\\': replaced = '\\'; break;
      case 'n': replaced = escapes == CfgEscapes::Blanks ? ' ' : '\n'; break;
      case 't': replaced = escapes == CfgEscapes::Blanks ? ' ' : '\t'; break;
      case 'r': replaced = escapes == CfgEscapes::Blanks ? 0 : '\r'; break;
      default: break;
    }
    // Zero means no replacement: the backslash is kept and the next character is handled on its
    // own turn, so `C:\Users` comes through unchanged.
    if (replaced == 0) {
      out.push_back(c);
      continue;
    }
    out.push_back(replaced);
    ++i;
  }
  return out;
}

// Accepts digits with at most one leading '+': +4096 gives 4096, while -1, 4096M and an empty
// value give none. 4294967296 does not fit 32 bits and gives none too, instead of wrapping.
std::optional<uint32_t> cfg_u32(const std::map<std::string, std::string>& map, const char* key) {
  auto it = map.find(key);
  if (it == map.end()) return std::nullopt;
  std::string_view v = text::trim(it->second);
  if (!v.empty() && v.front() == '+') v.remove_prefix(1);
  if (v.empty() || !std::all_of(v.begin(), v.end(), [](char c) { return c >= '0' && c <= '9'; })) return std::nullopt;
  uint32_t n = 0;
  auto [p, ec] = std::from_chars(v.data(), v.data() + v.size(), n);
  if (ec != std::errc() || p != v.data() + v.size()) return std::nullopt;
  return n;
}

// Only the word true counts, in any letter case; 1, yes and a missing key are all false.
bool cfg_true(const std::map<std::string, std::string>& map, const char* key) {
  auto it = map.find(key);
  if (it == map.end()) return false;
  std::string_view v = text::trim(it->second);
  if (v.size() != 4) return false;
  std::string lower(v);
  std::transform(lower.begin(), lower.end(), lower.begin(), [](char c) { return c >= 'A' && c <= 'Z' ? char(c + 32) : c; });
  return lower == "true";
}

std::optional<std::string> cfg_text(const std::map<std::string, std::string>& map, const char* key) {
  auto it = map.find(key);
  if (it == map.end()) return std::nullopt;
  // Trimmed once more because removing the quotes can expose blanks; a value of quoted blanks ends
  // up as none.
  std::string v(text::trim(it->second));
  if (v.empty()) return std::nullopt;
  return v;
}

// The first `chars` Unicode characters of valid UTF-8.
std::string cfg_first_chars(const std::string& s, size_t chars) {
  size_t i = 0, n = 0;
  while (i < s.size() && n < chars) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    // The first byte of a character gives its length: 0xE4 starts one of three bytes. Stepping by
    // whole characters keeps the cut from splitting one.
    i += c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
    ++n;
  }
  return s.substr(0, std::min(i, s.size()));
}

}  // namespace

std::optional<std::string> read_cfg_value(std::string_view text, std::string_view key) {
  for (const auto& line : cfg_lines(text))
    if (line.key == key) return cfg_unescape(line.raw_value, CfgEscapes::Blanks);
  return std::nullopt;
}

std::map<std::string, std::string> read_cfg_map(std::string_view text) {
  std::map<std::string, std::string> out;
  for (const auto& line : cfg_lines(text)) out[std::string(line.key)] = cfg_unescape(line.raw_value, CfgEscapes::Controls);
  return out;
}

MmcInstanceConfig read_mmc_instance_cfg(std::string_view text) {
  const auto map = read_cfg_map(text);
  MmcInstanceConfig out;
  out.name = cfg_text(map, "name");
  if (auto notes = cfg_text(map, "notes")) {
    // The limit is in bytes and the cut in characters. A character takes at most four bytes, so
    // more than 262144 bytes always holds more than 65536 characters and the cut really shortens
    // it.
    out.notes = notes->size() > 262144 ? cfg_first_chars(*notes, 65536) : std::move(*notes);
  }
  std::optional<uint32_t> memory = cfg_u32(map, "MaxMemAlloc");
  // An amount outside 512 to 65536 is forgotten here, before both uses. 8192 without
  // OverrideMemory still reaches max_memory_mb but sets no override; 256 reaches neither.
  if (memory && (*memory < 512 || *memory > 65536)) memory.reset();
  if (memory && cfg_true(map, "OverrideMemory")) out.overrides.memory = instance::MemoryOverride{false, *memory};
  if (cfg_true(map, "OverrideJavaArgs")) {
    if (auto args = cfg_text(map, "JvmArgs")) {
      instance::LaunchOverride launch;
      launch.jvm_args = *args;
      out.overrides.launch = launch;
    }
  }
  if (cfg_true(map, "OverrideWindow")) {
    if (cfg_true(map, "LaunchMaximized")) {
      config::WindowSettings w;
      w.mode = config::WindowMode::Maximized;
      w.width = 1280;
      w.height = 720;
      out.overrides.window = w;
    } else {
      auto width = cfg_u32(map, "MinecraftWinWidth");
      auto height = cfg_u32(map, "MinecraftWinHeight");
      // A custom size needs both numbers; with one missing or malformed the window is not
      // overridden. Small sizes are raised, so 100 by 100 becomes 320 by 240.
      if (width && height) {
        config::WindowSettings w;
        w.mode = config::WindowMode::Custom;
        w.width = std::clamp<uint32_t>(*width, 320, 16384);
        w.height = std::clamp<uint32_t>(*height, 240, 16384);
        out.overrides.window = w;
      }
    }
  }
  out.overrides = instance::normalize_instance_overrides(out.overrides);
  out.max_memory_mb = memory;
  return out;
}

}  // namespace launcher_core::linked
