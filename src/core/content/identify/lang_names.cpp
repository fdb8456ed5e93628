/*
 * Finds a mod's Chinese name by comparing the English and Chinese language files inside its jar.
 * Loader metadata supplies the mod ids, which rank the namespaces and form the direct keys, and a
 * display name, which joins the caller's names as the English side of the match. Each namespace
 * holding both languages is parsed into two tables; a direct key ends the search, otherwise
 * entries add votes to one map shared by all namespaces. Both ways end in finish_zh_mod_name,
 * which strips known English and then applies the cleaning rules. Text must become valid UTF-8
 * before the character-wise helpers see it.
 */
#include "core/content/identify/lang_names.h"

#include <algorithm>
#include <array>

#include <nlohmann/json.hpp>

#include "core/content/archives/metadata.h"
#include "core/content/identify/names_table.h"
#include "core/json/json.h"
#include "core/text/unicode.h"

namespace launcher_core::content::names {
namespace {

// Bounds the work for one jar: 12 namespaces with two files each are at most 24 language entries,
// and at the 4 MiB kLangEntryCap that is 96 MiB of text.
constexpr size_t kLangNamespaceLimit = 12;

std::string lang_ascii_lower(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  return out;
}

bool lang_iequals_ascii(std::string_view a, std::string_view b) {
  return a.size() == b.size() && lang_ascii_lower(a) == lang_ascii_lower(b);
}

std::string_view lang_skip_bom(std::string_view s) {
  if (s.starts_with("\xEF\xBB\xBF")) s.remove_prefix(3);
  return s;
}

// Byte offsets of each scalar value of valid UTF-8 text, plus the end.
std::vector<size_t> lang_char_starts(std::string_view s) {
  // Only the lead byte is examined to find the length, so malformed input would give wrong
  // offsets. "a中" gives 0, 1, 4, and empty text gives the single offset 0.
  std::vector<size_t> out;
  for (size_t i = 0; i < s.size();) {
    out.push_back(i);
    const unsigned char c = static_cast<unsigned char>(s[i]);
    i += c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
  }
  out.push_back(s.size());
  return out;
}

bool lang_is_edge_junk(std::string_view ch) {
  static constexpr std::array<std::string_view, 13> kLangJunk = {
      "#", "*", "-", "/", "\\", "|", "~", "\u00B7", "\u2013", "\u2014", "\u2022", "\u2592", ""};
  // The search stops before the empty last element, so only the twelve visible marks are compared;
  // whitespace is caught by the trim below.
  if (std::find(kLangJunk.begin(), kLangJunk.end() - 1, ch) != kLangJunk.end() - 1) return true;
  return text::trim(ch).empty();
}

// Works on whole characters, because marks such as "•" take three bytes and a bytewise trim could
// split one. "# 机械动力 -" becomes "机械动力", marks inside the text stay, and text made only of junk
// becomes empty.
std::string lang_trim_junk(std::string_view s) {
  const auto starts = lang_char_starts(s);
  size_t first = 0, last = starts.size() - 1;
  while (first < last && lang_is_edge_junk(s.substr(starts[first], starts[first + 1] - starts[first]))) ++first;
  while (last > first && lang_is_edge_junk(s.substr(starts[last - 1], starts[last] - starts[last - 1]))) --last;
  return std::string(s.substr(starts[first], starts[last] - starts[first]));
}

// A missing key and a key whose value was not a string both come back as none, so callers need one
// check only.
std::optional<std::string> lang_string(const LangTable& table, const std::string& key) {
  auto it = table.find(key);
  if (it == table.end()) return std::nullopt;
  return it->second;
}

struct LangSlots {
  std::optional<std::string> en;
  std::optional<std::string> zh;
};

// The result points into v and is valid only while that document lives unchanged; a non-object is
// answered with null instead of being searched.
const nlohmann::json* lang_member(const nlohmann::json& v, std::string_view key) {
  if (!v.is_object()) return nullptr;
  auto it = v.find(std::string(key));
  return it == v.end() ? nullptr : &*it;
}

void lang_take_string(const nlohmann::json* v, std::vector<std::string>& into) {
  if (v && v->is_string()) into.push_back(v->get<std::string>());
}

// The mod id and display name from the first metadata source that applies.
void lang_read_metadata(const JarArchive& jar, std::vector<std::string>& mod_ids, std::vector<std::string>& names) {
  // The first toml that names a mod ends the whole lookup, even if it lacks modId or displayName,
  // so ids and names from different loaders are never mixed.
  for (std::string_view toml_name : {"META-INF/neoforge.mods.toml", "META-INF/mods.toml"}) {
    auto bytes = jar.read_entry(toml_name, kLangEntryCap);
    if (!bytes) continue;
    const auto mod = parse_mods_toml_first_mod(text::from_utf8_lossy(*bytes));
    if (mod.empty()) continue;  // no mod named here: the next source is read
    if (auto it = mod.find("modId"); it != mod.end()) mod_ids.push_back(it->second);
    if (auto it = mod.find("displayName"); it != mod.end()) names.push_back(it->second);
    return;
  }
  auto parse = [&](std::string_view entry) -> std::optional<nlohmann::json> {
    auto bytes = jar.read_entry(entry, kLangEntryCap);
    if (!bytes) return std::nullopt;
    return archives::read_mod_metadata_json(entry, lang_skip_bom(*bytes));
  };
  // A document that parses also ends the lookup when its fields are absent or not strings; only
  // one that yields nothing lets the next source be tried.
  if (auto fabric = parse("fabric.mod.json")) {
    lang_take_string(lang_member(*fabric, "id"), mod_ids);
    lang_take_string(lang_member(*fabric, "name"), names);
    return;
  }
  if (auto quilt = parse("quilt.mod.json")) {
    const nlohmann::json* loader = lang_member(*quilt, "quilt_loader");
    if (loader) {
      lang_take_string(lang_member(*loader, "id"), mod_ids);
      if (const nlohmann::json* meta = lang_member(*loader, "metadata")) lang_take_string(lang_member(*meta, "name"), names);
    }
    return;
  }
  // An mcmod.info in its maker's encoding, read as every reader of it does.
  if (auto bytes = jar.read_entry("mcmod.info", kLangEntryCap)) {
    if (auto entry = archives::read_mcmod_info(*bytes)) {
      if (entry->id) mod_ids.push_back(*entry->id);
      if (entry->name) names.push_back(*entry->name);
    }
  }
}

}  // namespace

std::map<std::string, std::string> parse_mods_toml_first_mod(std::string_view text) {
  return archives::read_mods_toml_table(text);
}

std::optional<LangTable> parse_lang_bytes(std::string_view bytes, bool json_form) {
  bytes = lang_skip_bom(bytes);
  LangTable table;
  if (json_form) {
    // Strings are stored and other values skipped under a key without a value. A failure at any
    // point, including in finish, discards the keys already read, so a half-read file cannot take
    // part in the vote.
    json::Reader r(bytes);
    const bool ok = json::read_object(r, "a language object", [&](std::string_view key) {
      std::string k(key);
      if (r.peek() == '"') {
        std::string value;
        if (!r.read_string(value)) return false;
        table[k] = std::move(value);
        return true;
      }
      table[k] = std::nullopt;
      return r.skip_value();
    });
    if (!ok || !r.finish()) return std::nullopt;
    return table;
  }
  // Lossy decoding comes first because the cleaning helpers need valid UTF-8, and it means this
  // form has no parse failure: odd lines are just passed over.
  const std::string text = text::from_utf8_lossy(bytes);
  std::string_view rest = text;
  while (!rest.empty()) {
    const size_t end = rest.find('\n');
    std::string_view line = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end + 1);
    if (line.ends_with('\r')) line.remove_suffix(1);
    if (text::trim_start(line).starts_with('#')) continue;
    // Only the first "=" separates, so "a=b=c" gives key "a" and value "b=c". A repeated key keeps
    // its last value.
    const size_t eq = line.find('=');
    if (eq == std::string_view::npos) continue;
    table[std::string(text::trim(line.substr(0, eq)))] = std::string(text::trim(line.substr(eq + 1)));
  }
  return table;
}

std::optional<LangTable> read_lang_file(const JarArchive& jar, std::string_view entry_name) {
  auto bytes = jar.read_entry(entry_name, kLangEntryCap);
  if (!bytes) return std::nullopt;
  return parse_lang_bytes(*bytes, entry_name.ends_with(".json"));
}

std::optional<std::string> clean_zh_mod_name(std::string_view input) {
  std::string t = lang_trim_junk(archives::strip_format_codes(text::from_utf8_lossy(input)));
  struct Pair {
    std::string_view open, close;
  };
  static constexpr std::array<Pair, 4> kLangWrap = {{{"[", "]"}, {"【", "】"}, {"(", ")"}, {"（", "）"}}};
  // Each bracket pair is tried once, in this order, so "[(名字)]" loses both layers. The inner text
  // must hold no bracket of the same pair: "[甲][乙]" stays whole, since peeling its ends would
  // leave "甲][乙". The size test keeps the substr length from underflowing.
  for (const Pair& p : kLangWrap) {
    if (t.size() >= p.open.size() + p.close.size() && t.starts_with(p.open) && t.ends_with(p.close)) {
      const std::string_view inner = std::string_view(t).substr(p.open.size(), t.size() - p.open.size() - p.close.size());
      if (inner.find(p.open) == std::string_view::npos && inner.find(p.close) == std::string_view::npos)
        t = std::string(text::trim(inner));
    }
  }
  // A trailing bracket is dropped when Chinese stands before it and none within: "机械动力 (Create)"
  // becomes "机械动力", while "机械动力（重制）" keeps its suffix. The opening bracket nearest the end is
  // used, whichever kind it is.
  if (t.ends_with(")") || t.ends_with("]") || t.ends_with("）") || t.ends_with("】")) {
    size_t open = std::string::npos;
    for (std::string_view o : {"(", "[", "（", "【"}) {
      const size_t at = t.rfind(o);
      if (at != std::string::npos && (open == std::string::npos || at > open)) open = at;
    }
    if (open != std::string::npos && open > 0) {
      const std::string_view before = std::string_view(t).substr(0, open);
      if (has_cjk_ideograph(before) && !has_cjk_ideograph(std::string_view(t).substr(open)))
        t = std::string(text::trim_end(before));
    }
  }
  // The suffix meaning "mod" goes only if two or more characters precede it: "机械动力模组" becomes
  // "机械动力", but "模组" alone is kept.
  if (t.ends_with("模组")) {
    const std::string_view before = std::string_view(t).substr(0, t.size() - std::string_view("模组").size());
    if (text::count_chars(before) >= 2) t = std::string(text::trim_end(before));
  }
  // Checked after all the trimming, since a cut can remove the last ideographs: "Create 模组" has
  // become "Create" by now and is rejected.
  if (!has_cjk_ideograph(t)) return std::nullopt;
  if (text::count_chars(t) > 24 || t.find('%') != std::string::npos || t.find('\n') != std::string::npos ||
      t.find("{0}") != std::string::npos)
    return std::nullopt;
  return t;
}

std::optional<std::string> text_before_separator(std::string_view s) {
  size_t cut = std::string_view::npos;
  // npos is the largest size_t, so min ignores separators that are not found. The hyphen needs its
  // spaces, which leaves hyphenated words uncut; text that starts with a separator has an empty
  // head and gives none.
  for (std::string_view sep : {" - ", "|", "丨", ":", "："}) cut = std::min(cut, s.find(sep));
  if (cut == std::string_view::npos) return std::nullopt;
  const std::string_view head = text::trim(s.substr(0, cut));
  if (head.empty()) return std::nullopt;
  return std::string(head);
}

// The keys must already be normalize_mod_name results, because each part is normalized before it
// is compared. A part is removed only if it matches a key as a whole.
std::string strip_known_english_name(std::string_view input, const std::vector<std::string>& keys) {
  const std::string owned = text::from_utf8_lossy(input);
  const std::string_view t = text::trim(owned);
  auto known = [&](std::string_view part) {
    return std::find(keys.begin(), keys.end(), normalize_mod_name(part)) != keys.end();
  };
  // Trailing English: the longest end of ASCII and "’".
  size_t tail = t.size();
  // For "机械动力 Create" the walk stops right after "力", and " Create" normalizes to "create". With
  // "Create 2" at the end the part is "create2", so a key "create" does not match and the text
  // stays.
  while (tail > 0) {
    if (static_cast<unsigned char>(t[tail - 1]) < 0x80) {
      --tail;
    } else if (tail >= 3 && t.substr(tail - 3, 3) == "\u2019") {
      tail -= 3;
    } else {
      break;
    }
  }
  if (tail < t.size() && tail > 0 && known(t.substr(tail)) && has_cjk_ideograph(t.substr(0, tail)))
    return std::string(text::trim(t.substr(0, tail)));
  // Leading English: up to the last space before the first non-ASCII character.
  size_t first_non_ascii = 0;
  while (first_non_ascii < t.size() && static_cast<unsigned char>(t[first_non_ascii]) < 0x80) ++first_non_ascii;
  if (first_non_ascii < t.size()) {
    // Cutting at the last space keeps ASCII joined to the Chinese part, as in "Create X机械", which
    // gives "X机械". The remainder needs three characters, so "Create 机械" is left alone.
    const size_t space = t.substr(0, first_non_ascii).rfind(' ');
    if (space != std::string_view::npos) {
      const std::string_view rest = t.substr(space);
      const std::string_view rest_trimmed = text::trim(rest);
      if (known(t.substr(0, space)) && has_cjk_ideograph(rest) && text::count_chars(rest_trimmed) >= 3)
        return std::string(rest_trimmed);
    }
  }
  return std::string(t);
}

std::optional<std::string> finish_zh_mod_name(std::string_view zh, const std::vector<std::string>& candidates) {
  std::vector<std::string> keys;
  for (const auto& c : candidates) keys.push_back(normalize_mod_name(c));
  // English is removed before cleaning, so junk or brackets the removal exposes at the edges are
  // still handled.
  return clean_zh_mod_name(strip_known_english_name(zh, keys));
}

std::optional<std::string> pick_top_voted_name(const std::map<std::string, uint32_t>& votes) {
  const std::pair<const std::string, uint32_t>* best = nullptr;
  for (const auto& entry : votes)
    if (!best || entry.second > best->second) best = &entry;
  if (!best) return std::nullopt;
  return best->first;
}

std::optional<std::string> read_mod_names_from_jar(const JarArchive& jar, const std::vector<std::string>& known_names) {
  std::vector<std::string> mod_ids;
  std::vector<std::string> candidates = known_names;
  lang_read_metadata(jar, mod_ids, candidates);

  // Language files: assets/<namespace>/lang/<en_us|zh_cn>.<json|lang>, the later entry winning.
  std::map<std::string, LangSlots> spaces;
  // The pattern is matched on the entry's text form, while the raw form is stored for reading it
  // later. "assets/create/lang/ZH_CN.json" fills the zh slot of "create"; the stem ignores ASCII
  // case, the extension does not.
  for (const auto& entry : jar.entry_names()) {
    std::string_view name = entry.text;
    if (!name.starts_with("assets/")) continue;
    name.remove_prefix(7);
    const size_t slash = name.find('/');
    if (slash == std::string_view::npos) continue;
    const std::string_view space = name.substr(0, slash);
    std::string_view rest = name.substr(slash + 1);
    if (!rest.starts_with("lang/")) continue;
    const std::string_view file = rest.substr(5);
    if (file.size() < 5 || file.find('/') != std::string_view::npos) continue;
    if (!file.ends_with(".json") && !file.ends_with(".lang")) continue;
    const std::string stem = lang_ascii_lower(file.substr(0, file.size() - 5));
    if (stem == "en_us") spaces[std::string(space)].en = entry.raw;
    else if (stem == "zh_cn") spaces[std::string(space)].zh = entry.raw;
  }
  std::vector<std::pair<std::string, LangSlots>> pairs;
  for (auto& [space, slots] : spaces)
    if (slots.en && slots.zh) pairs.emplace_back(space, std::move(slots));
  // Namespaces named after a mod id move to the front before the list is cut, so bundled
  // namespaces cannot push them past the limit. The rest stay in name order.
  std::stable_partition(pairs.begin(), pairs.end(), [&](const auto& p) {
    return std::find(mod_ids.begin(), mod_ids.end(), p.first) != mod_ids.end();
  });
  if (pairs.size() > kLangNamespaceLimit) pairs.resize(kLangNamespaceLimit);

  std::vector<std::string> name_keys;
  for (const auto& c : candidates) {
    std::string key = normalize_mod_name(c);
    // One-character keys are left out, since they would match unrelated short texts and gather
    // false votes.
    if (text::count_chars(key) >= 2) name_keys.push_back(std::move(key));
  }
  std::map<std::string, uint32_t> votes;
  for (const auto& [space, slots] : pairs) {
    const auto en = read_lang_file(jar, *slots.en);
    if (!en) continue;
    const auto zh = read_lang_file(jar, *slots.zh);
    if (!zh) continue;
    // A key mod lists use for the mod's own name decides at once.
    for (const auto& id : mod_ids) {
      const std::string direct[] = {"modmenu.nameTranslation." + id, "fml.menu.mods.info.displayname." + id};
      // A linear scan, because the keys are compared without ASCII case and the map cannot look
      // them up that way. Only the first match in key order is considered for an id; if its value
      // is missing or rejected, the next id is tried.
      for (const auto& [key, value] : *zh) {
        if (!lang_iequals_ascii(key, direct[0]) && !lang_iequals_ascii(key, direct[1])) continue;
        if (value) {
          // Cleaning first opens brackets, so that English inside them reaches the end of the
          // text, where finish_zh_mod_name can strip it.
          if (auto accepted = clean_zh_mod_name(*value)) return finish_zh_mod_name(*accepted, candidates);
        }
        break;
      }
    }
    // Placed after the direct keys, which need only an id and so still work when no usable English
    // name is known.
    if (name_keys.empty()) continue;
    auto known = [&](std::string_view text) {
      return std::find(name_keys.begin(), name_keys.end(), normalize_mod_name(text)) != name_keys.end();
    };
    for (const auto& [key, en_value] : *en) {
      if (!en_value) continue;
      const auto zh_value = lang_string(*zh, key);
      if (!zh_value) continue;
      const bool group = lang_ascii_lower(key).starts_with("itemgroup.");
      if (known(*en_value)) {
        // An item group titled exactly like the mod weighs 3, an ordinary entry 1, so one such
        // group outweighs two ordinary entries that agree on another name.
        if (auto name = clean_zh_mod_name(strip_known_english_name(*zh_value, name_keys))) votes[*name] += group ? 3 : 1;
        continue;
      }
      if (!group) continue;
      const auto en_head = text_before_separator(*en_value);
      const auto zh_head = text_before_separator(*zh_value);
      if (!en_head || !zh_head || !known(*en_head)) continue;
      // Group titles such as "Create: Blocks" and "机械动力：方块" are compared by their heads, and
      // "机械动力" gets 2 votes. This ranks below an exact group title because the head is only part
      // of the text.
      if (auto name = clean_zh_mod_name(*zh_head)) votes[*name] += 2;
    }
  }
  const auto top = pick_top_voted_name(votes);
  if (!top) return std::nullopt;
  return finish_zh_mod_name(*top, candidates);
}

std::optional<std::string> read_mod_names_from_jar(const std::filesystem::path& path,
                                                   const std::vector<std::string>& known_names) {
  const auto jar = JarArchive::open_file(path);
  if (!jar) return std::nullopt;
  return read_mod_names_from_jar(*jar, known_names);
}

}  // namespace launcher_core::content::names
