/*
 * Turns the names document into lookup maps and answers questions by project id or by Chinese
 * search text. Rows stay in one vector, and the id maps hold indices into it; links are kept apart
 * and used when a row does not give the other platform's id. Name comparison goes through
 * normalize_mod_name, so both sides must be normalized before score_name sees them. The shared
 * table is constant after its first use, so concurrent readers need no lock.
 */
#include "core/content/identify/names_table.h"

#include <algorithm>
#include <charconv>
#include <mutex>

#include <unicode/uchar.h>
#include <unicode/ustring.h>
#include <unicode/utf8.h>

#include "base/log.h"

namespace launcher_core::content::names {

// A twin pair of a project without a row: [Modrinth id, CurseForge id].
struct NameLink {
  std::string modrinth;
  uint32_t curseforge = 0;
};

// Reads a two-element array such as ["abc", 5]. A third element fails inside the callback, while a
// short array is noticed only after the loop, so both checks are needed.
bool orvi_json_read(json::Reader& r, NameLink& link) {
  int count = 0;
  bool ok = json::read_array(r, "an array of a Modrinth id and a CurseForge id", [&] {
    ++count;
    if (count == 1) return json::read_value(r, link.modrinth);
    if (count == 2) return json::read_value(r, link.curseforge);
    return r.fail_peek("a link holds exactly two ids");
  });
  if (ok && count != 2) return r.fail_here("a link holds exactly two ids");
  return ok;
}
void orvi_json_write(json::Writer& w, const NameLink& link) {
  w.begin_array();
  w.string(link.modrinth);
  w.integer(uint64_t{link.curseforge});
  w.end_array();
}

struct NamesDocument {
  uint32_t format = 0;
  std::string license;
  std::vector<NameEntry> entries;
  std::vector<NameLink> links;
};
ORVI_JSON_RECORD(NamesDocument, "NamesDocument", ORVI_FIELD(format, "format", json::kDefault),
                 ORVI_FIELD(license, "license", json::kDefault), ORVI_FIELD(entries, "entries", json::kDefault),
                 ORVI_FIELD(links, "links", json::kDefault))

namespace {

constexpr std::string_view kNamesTableLog = "launcher_core::content::names";

// Calls f(code point, byte offset, byte length) for each scalar value; invalid bytes are U+FFFD.
template <class F>
void names_for_each_char(std::string_view s, F&& f) {
  int32_t i = 0;
  const int32_t n = int32_t(s.size());
  while (i < n) {
    const int32_t start = i;
    UChar32 c;
    // U8_NEXT advances i past the character and sets c negative for an ill-formed sequence. The
    // replacement character is not alphabetic, so damaged bytes drop out of match keys.
    U8_NEXT(reinterpret_cast<const uint8_t*>(s.data()), i, n, c);
    if (c < 0) c = 0xFFFD;
    f(char32_t(c), size_t(start), size_t(i - start));
  }
}

void names_append_utf8(std::string& out, char32_t c) {
  uint8_t buf[4];
  int32_t len = 0;
  UBool error = false;
  U8_APPEND(buf, len, 4, UChar32(c), error);
  if (!error) out.append(reinterpret_cast<const char*>(buf), size_t(len));
}

// The full lower-case mapping of one character, with no context.
void names_append_lower(std::string& out, char32_t c) {
  UChar src[2];
  int32_t src_len = 0;
  UBool error = false;
  U16_APPEND(src, src_len, 2, UChar32(c), error);
  (void)error;
  UChar dst[8];
  UErrorCode status = U_ZERO_ERROR;
  // The empty locale selects root rules, so keys do not depend on the system language. Mapping one
  // character at a time makes a capital sigma lower to the same letter anywhere in a word. The
  // result may be longer than one character, as for U+0130, hence the buffer and the loop below.
  const int32_t len = u_strToLower(dst, 8, src, src_len, "", &status);
  if (U_FAILURE(status) || len > 8) {
    // If the mapping fails, the character is kept unchanged and not lost from the key.
    names_append_utf8(out, c);
    return;
  }
  for (int32_t k = 0; k < len;) {
    UChar32 d;
    U16_NEXT(dst, k, len, d);
    names_append_utf8(out, char32_t(d));
  }
}

bool names_is_cjk(char32_t c) {
  return (c >= 0x4E00 && c <= 0x9FFF) || (c >= 0x3400 && c <= 0x4DBF) || (c >= 0xF900 && c <= 0xFAFF) ||
         (c >= 0x20000 && c <= 0x2A6DF);
}

size_t names_char_count(std::string_view s) {
  size_t n = 0;
  names_for_each_char(s, [&](char32_t, size_t, size_t) { ++n; });
  return n;
}

}  // namespace

Result<NamesTable, json::Error> names_table_from_text(std::string_view text) {
  auto doc = json::from_json<NamesDocument>(text);
  if (!doc) return err(doc.error());
  NamesTable table;
  table.entries = std::move(doc->entries);
  for (size_t i = 0; i < table.entries.size(); ++i) {
    const NameEntry& e = table.entries[i];
    // try_emplace keeps the first row for a repeated id. The maps store indices, which stay right
    // when the table is copied or moved; entries must not be reordered or erased afterwards.
    if (e.mr) table.by_modrinth.try_emplace(*e.mr, i);
    if (e.cf) table.by_curseforge.try_emplace(*e.cf, i);
  }
  for (const NameLink& link : doc->links) {
    table.links_by_modrinth.try_emplace(link.modrinth, link.curseforge);
    table.links_by_curseforge.try_emplace(link.curseforge, link.modrinth);
  }
  return table;
}

NamesTable load_builtin_names_table() {
  auto table = names_table_from_text(builtin_names_document());
  if (table) return std::move(*table);
  log::error(kNamesTableLog, "中文名表格式不对，先不显示中文名", {{"error", table.error().to_string()}});
  return {};
}

const NamesTable& shared_names_table() {
  static const NamesTable table = load_builtin_names_table();  // built once; later callers wait
  return table;
}

std::optional<uint32_t> parse_curseforge_id(std::string_view text) {
  // from_chars accepts no plus sign, so one is removed here.
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  uint32_t value = 0;
  const auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The whole text must be consumed: "+12" gives 12, while "12a", "-5" and 4294967296, one above
  // the uint32_t range, give none.
  if (ec != std::errc{} || ptr != text.data() + text.size()) return std::nullopt;
  return value;
}

// The pointer leads into table.entries and is valid only as long as the table. A platform other
// than Modrinth is treated as CurseForge, and an id that is not a number finds nothing.
const NameEntry* find_name_entry(const NamesTable& table, ContentSource platform, std::string_view project_id) {
  if (platform == ContentSource::Modrinth) {
    auto it = table.by_modrinth.find(std::string(project_id));
    return it == table.by_modrinth.end() ? nullptr : &table.entries[it->second];
  }
  const auto id = parse_curseforge_id(project_id);
  if (!id) return nullptr;
  auto it = table.by_curseforge.find(*id);
  return it == table.by_curseforge.end() ? nullptr : &table.entries[it->second];
}

std::optional<std::string> name_twin(const NamesTable& table, ContentSource platform, std::string_view project_id) {
  // A row that lacks the other id does not end the lookup; the links are still consulted below.
  if (const NameEntry* e = find_name_entry(table, platform, project_id)) {
    if (platform == ContentSource::Modrinth && e->cf) return std::to_string(*e->cf);
    if (platform == ContentSource::CurseForge && e->mr) return *e->mr;
  }
  if (platform == ContentSource::Modrinth) {
    auto it = table.links_by_modrinth.find(std::string(project_id));
    if (it != table.links_by_modrinth.end()) return std::to_string(it->second);
    return std::nullopt;
  }
  const auto id = parse_curseforge_id(project_id);
  if (!id) return std::nullopt;
  auto it = table.links_by_curseforge.find(*id);
  if (it != table.links_by_curseforge.end()) return it->second;
  return std::nullopt;
}

std::optional<std::string> table_zh_name(const NamesTable& table, ContentSource platform, std::string_view project_id) {
  if (const NameEntry* e = find_name_entry(table, platform, project_id)) return e->zh;
  // Covers a row known only under the other platform's id. With a link ["abc", 5] and a row
  // holding only CurseForge id 5, asking for Modrinth "abc" goes through "5" to that row's name.
  const auto twin = name_twin(table, platform, project_id);
  if (!twin) return std::nullopt;
  const ContentSource other = platform == ContentSource::Modrinth ? ContentSource::CurseForge : ContentSource::Modrinth;
  if (const NameEntry* e = find_name_entry(table, other, *twin)) return e->zh;
  return std::nullopt;
}

// "§6Applied Energistics 2" becomes "appliedenergistics2". Ideographs count as alphabetic and are
// kept; a name made only of punctuation gives an empty key.
std::string normalize_mod_name(std::string_view name) {
  std::string out;
  out.reserve(name.size());
  bool skip_next = false;
  names_for_each_char(name, [&](char32_t c, size_t, size_t) {
    // Tested before the "§" check, so the character after a code mark is dropped even if it is
    // another "§".
    if (skip_next) {
      skip_next = false;
      return;
    }
    if (c == 0xA7) {
      skip_next = true;
      return;
    }
    const int8_t category = u_charType(UChar32(c));
    const bool numeric =
        category == U_DECIMAL_DIGIT_NUMBER || category == U_LETTER_NUMBER || category == U_OTHER_NUMBER;
    if (!numeric && !u_hasBinaryProperty(UChar32(c), UCHAR_ALPHABETIC)) return;
    names_append_lower(out, c);
  });
  return out;
}

bool has_cjk_ideograph(std::string_view text) {
  bool found = false;
  names_for_each_char(text, [&](char32_t c, size_t, size_t) { found = found || names_is_cjk(c); });
  return found;
}

int score_name(std::string_view k, std::string_view q) {
  // Without this test an empty key would equal an empty query and score 4.
  if (k.empty()) return 0;
  if (k == q) return 4;
  if (k.starts_with(q)) return 3;
  if (k.find(q) != std::string_view::npos) return 2;
  // The query may say more than the name: "机械动力附属" still finds "机械动力" with score 1. The length
  // rule stops a one-character name from matching every query that contains it.
  if (q.find(k) != std::string_view::npos && names_char_count(k) >= 2) return 1;
  return 0;
}

std::vector<NameMatch> search_names(const NamesTable& table, std::string_view query) {
  const std::string q = normalize_mod_name(query);
  std::vector<NameMatch> out;
  // Checked on the normalized query, which also guarantees that score_name never gets an empty
  // one, since an empty prefix would match every name.
  if (!has_cjk_ideograph(q)) return out;
  std::vector<std::pair<int, size_t>> ranked;
  for (size_t i = 0; i < table.entries.size(); ++i) {
    const NameEntry& e = table.entries[i];
    // A row counts with the best score among its Chinese name and aliases. Every row is normalized
    // anew for each search, so the cost grows with the whole table.
    int best = score_name(normalize_mod_name(e.zh), q);
    for (const auto& alias : e.aliases) best = std::max(best, score_name(normalize_mod_name(alias), q));
    if (best > 0) ranked.emplace_back(best, i);
  }
  // The stable sort leaves equal scores in document order.
  std::stable_sort(ranked.begin(), ranked.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
  std::vector<std::string> en_keys;
  for (const auto& [score, index] : ranked) {
    const NameEntry& e = table.entries[index];
    const std::string key = normalize_mod_name(e.en);
    // en_keys runs parallel to out, so a position in one is the position in the other; both must
    // grow together.
    auto same = std::find(en_keys.begin(), en_keys.end(), key);
    if (same != en_keys.end()) {
      NameMatch& m = out[size_t(same - en_keys.begin())];
      // Only missing ids are filled in, so the better-ranked row keeps its own ids and names.
      if (!m.modrinth) m.modrinth = e.mr;
      if (!m.curseforge && e.cf) m.curseforge = std::to_string(*e.cf);
      continue;
    }
    // The limit is tested after the merge, so with six results listed, later rows can still add
    // ids to them until a seventh distinct English key appears.
    if (out.size() == 6) break;
    out.push_back({e.zh, e.en, e.mr, e.cf ? std::optional(std::to_string(*e.cf)) : std::nullopt});
    en_keys.push_back(key);
  }
  return out;
}

std::vector<NameMatch> search_names(std::string_view query) { return search_names(shared_names_table(), query); }

}  // namespace launcher_core::content::names
