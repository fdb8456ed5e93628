// The Chinese names built into the launcher, and the key under which mod names are compared.
// The names document (data/names.json, compiled in) lists projects with their Chinese and
// English names and their ids on both platforms, plus pairs of twin ids for projects without a
// row. The shared table is built once, on first use, and never changes; a document that does not
// read leaves it empty for the whole run (logged once), so every question simply finds nothing.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "base/result.h"
#include "core/content/identify/records.h"
#include "core/content/records.h"
#include "core/json/json.h"

namespace launcher_core::content::names {

enum class NameOrigin { Mod, Manual };
ORVI_JSON_ENUM(NameOrigin, {NameOrigin::Mod, "mod"}, {NameOrigin::Manual, "manual"})

struct NameEntry {
  std::string zh;
  std::string en;
  std::optional<std::string> mr;
  std::optional<uint32_t> cf;
  std::vector<std::string> aliases;
  NameOrigin from = NameOrigin::Manual;
  bool operator==(const NameEntry&) const = default;
};
ORVI_JSON_RECORD(NameEntry, "NameEntry", ORVI_FIELD(zh, "zh"), ORVI_FIELD(en, "en"),
                 ORVI_FIELD(mr, "mr", json::kDefault), ORVI_FIELD(cf, "cf", json::kDefault),
                 ORVI_FIELD(aliases, "aliases", json::kDefault), ORVI_FIELD(from, "from"))

struct NamesTable {
  std::vector<NameEntry> entries;  // document order (it breaks ties in the search)
  std::unordered_map<std::string, size_t> by_modrinth;     // first entry holding the id
  std::unordered_map<uint32_t, size_t> by_curseforge;      // first entry holding the id
  std::unordered_map<std::string, uint32_t> links_by_modrinth;
  std::unordered_map<uint32_t, std::string> links_by_curseforge;
};

// The table of a names document, or the reader's error (unknown keys are skipped; a repeated
// key, a missing `zh`/`en`/`from`, a wrong type or a link that is not [text, number] refuse it).
Result<NamesTable, json::Error> names_table_from_text(std::string_view text);

// The document compiled into the program.
std::string_view builtin_names_document();
// The table of the built-in document; on error the empty table, logged as
// "中文名表格式不对，先不显示中文名".
NamesTable load_builtin_names_table();
// The process's one table, built on first use (callers meanwhile wait for it).
const NamesTable& shared_names_table();

// A CurseForge project id read from text: decimal digits with an optional leading "+".
std::optional<uint32_t> parse_curseforge_id(std::string_view text);

const NameEntry* find_name_entry(const NamesTable& table, ContentSource platform, std::string_view project_id);
// The same project's id on the other platform: the row's other id, else the links.
std::optional<std::string> name_twin(const NamesTable& table, ContentSource platform, std::string_view project_id);
// The Chinese name of the project's row, else of its twin's row.
std::optional<std::string> table_zh_name(const NamesTable& table, ContentSource platform, std::string_view project_id);

// The match key of a name: formatting codes ("§" and the next character) dropped, only
// alphabetic and numeric characters kept, each lower-cased on its own.
std::string normalize_mod_name(std::string_view name);
// Holds a character of U+4E00..9FFF, U+3400..4DBF, U+F900..FAFF or U+20000..2A6DF.
bool has_cjk_ideograph(std::string_view text);

// 4 equal, 3 prefix, 2 contained, 1 the query holds the (2+ character) name, 0 no match.
int score_name(std::string_view name_key, std::string_view query_key);
// At most 6 results for a query holding a CJK ideograph, best first; rows with the same
// English key merge their ids into the first result.
std::vector<NameMatch> search_names(const NamesTable& table, std::string_view query);
std::vector<NameMatch> search_names(std::string_view query);

}  // namespace launcher_core::content::names
