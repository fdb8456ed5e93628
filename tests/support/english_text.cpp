/*
 * Turns a keyed text into the English sentence a player would read. english_text() finds the
 * wording in the catalogue, gathers the values, words the nested keys among them and fills the
 * placeholders last. The catalogue is read from the source tree once, at first use, and shared by
 * later calls. has_chinese() stands apart and only scans bytes.
 */
#include "support/english_text.h"

#include <algorithm>
#include <cstdint>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>

#include "orvi_test_paths.h"
#include "support/temp_dir.h"

namespace orvi_test {
namespace {

const nlohmann::json& english_catalogue() {
  static const nlohmann::json texts = [] {
    const std::string dir = std::string(ORVI_SOURCE_DIR) + "/ui/src/i18n/locales/";
    nlohmann::json all = nlohmann::json::parse(read_file(dir + "en.json"));
    // Grafted in under error.backend, so one dotted lookup reaches both files.
    all["error"]["backend"] = nlohmann::json::parse(read_file(dir + "errors.en.json"));
    return all;
  }();
  return texts;
}

// Walks down one object per dotted part: "a.b" looks up "a", then "b" inside it. A missing part,
// or a key that ends on a group instead of a string, gives nothing.
std::optional<std::string> english_wording(const std::string& key) {
  const nlohmann::json* at = &english_catalogue();
  size_t from = 0;
  while (from <= key.size()) {
    const size_t dot = std::min(key.find('.', from), key.size());
    const auto part = key.substr(from, dot - from);
    if (!at->is_object() || !at->contains(part)) return std::nullopt;
    at = &(*at)[part];
    from = dot + 1;
  }
  if (!at->is_string()) return std::nullopt;
  return at->get<std::string>();
}

// Values go into a separate string and are not scanned again, so braces inside a value stay as
// they are. A name without a value is put back as "{{name}}", which lets a later pass fill it; an
// opening "{{" that is never closed is copied unchanged.
std::string fill(std::string wording, const std::map<std::string, std::string>& values) {
  std::string out;
  size_t at = 0;
  while (true) {
    const size_t open = wording.find("{{", at);
    const size_t close = open == std::string::npos ? std::string::npos : wording.find("}}", open);
    if (close == std::string::npos) break;
    out += wording.substr(at, open - at);
    std::string name = wording.substr(open + 2, close - open - 2);
    while (!name.empty() && name.front() == ' ') name.erase(0, 1);
    while (!name.empty() && name.back() == ' ') name.pop_back();
    const auto value = values.find(name);
    out += value != values.end() ? value->second : "{{" + name + "}}";
    at = close + 2;
  }
  return out + wording.substr(at);
}

}  // namespace

std::string english_text(const launcher_core::LocalText& text, std::string_view words) {
  // A "context" argument picks the key's "<key>_<context>" form where the catalogue has one, as the
  // interface's wording does.
  std::optional<std::string> wording;
  if (const auto context = text.args.find("context"); context != text.args.end())
    wording = english_wording(text.key + "_" + context->second);
  if (!wording) wording = english_wording(text.key);
  if (!wording) return std::string(words);
  std::map<std::string, std::string> values = text.args;
  // A list is joined as the English interface joins names.
  for (const auto& [name, list] : text.lists) {
    std::string joined;
    for (const auto& item : list) joined += (joined.empty() ? "" : ", ") + item;
    // A list replaces a plain argument of the same name.
    values[name] = joined;
  }
  // One nested wording may use another that comes later in the map. If the text of "aKey" holds
  // {{b}} and "bKey" supplies b, the first pass leaves {{b}} inside a, and the second fills it.
  for (int pass = 0; pass < 3; ++pass) {
    for (const auto& [name, value] : text.args) {
      if (name.size() <= 3 || !name.ends_with("Key")) continue;
      if (const auto inner = english_wording(value)) values[name.substr(0, name.size() - 3)] = fill(*inner, values);
    }
  }
  return fill(*wording, values);
}

// Decodes UTF-8 by hand: "「" is E3 80 8C, which gives 0x300C and falls in the first range. A
// sequence cut off by the end of the text is taken as single bytes, whose values lie below all the
// ranges.
bool has_chinese(std::string_view text) {
  for (size_t i = 0; i < text.size();) {
    const auto c = static_cast<unsigned char>(text[i]);
    uint32_t cp = c;
    size_t n = 1;
    if (c >= 0xF0 && i + 3 < text.size()) {
      cp = ((c & 0x07u) << 18) | ((text[i + 1] & 0x3Fu) << 12) | ((text[i + 2] & 0x3Fu) << 6) | (text[i + 3] & 0x3Fu);
      n = 4;
    } else if (c >= 0xE0 && i + 2 < text.size()) {
      cp = ((c & 0x0Fu) << 12) | ((text[i + 1] & 0x3Fu) << 6) | (text[i + 2] & 0x3Fu);
      n = 3;
    } else if (c >= 0xC0 && i + 1 < text.size()) {
      cp = ((c & 0x1Fu) << 6) | (text[i + 1] & 0x3Fu);
      n = 2;
    }
    if ((cp >= 0x3000 && cp <= 0x303F) || (cp >= 0x3400 && cp <= 0x4DBF) || (cp >= 0x4E00 && cp <= 0x9FFF) ||
        (cp >= 0xF900 && cp <= 0xFAFF) || (cp >= 0xFF00 && cp <= 0xFF65) || (cp >= 0x20000 && cp <= 0x2FA1F))
      return true;
    i += n;
  }
  return false;
}

}  // namespace orvi_test
