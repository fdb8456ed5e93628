// A mod's Chinese name read from the mod file itself, offline: its id and display name from the
// loader metadata, then the `en_us`/`zh_cn` language files of its namespaces, where a key that
// mod lists use for the mod's name decides, or else a vote over the entries whose English text is
// one of the mod's names. Nothing here fails or logs: a damaged jar, an oversized, encrypted or
// malformed entry, or a name every rule rejects only means no name.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/content/jar_zip.h"

namespace launcher_core::content::names {

inline constexpr uint64_t kLangEntryCap = 4 * 1024 * 1024;

// Keys in ascending byte order; a value that is not a JSON string is kept as none (only strings
// are ever used).
using LangTable = std::map<std::string, std::optional<std::string>>;

// The first `[[mods]]` table of a mods.toml text, as quoted key/value pairs (no escapes).
std::map<std::string, std::string> parse_mods_toml_first_mod(std::string_view text);

// The entry parsed as a language file: ".json" must be one object; anything else is read as
// `key=value` lines ("#" comments). A leading byte-order mark is skipped. None when the entry is
// missing, too large or (for JSON) does not parse.
std::optional<LangTable> read_lang_file(const JarArchive& jar, std::string_view entry_name);
// The same from bytes already read.
std::optional<LangTable> parse_lang_bytes(std::string_view bytes, bool json_form);

// Cleans one Chinese-name candidate; none unless it holds a CJK ideograph, has at most 24
// characters and no "%", line feed or "{0}".
std::optional<std::string> clean_zh_mod_name(std::string_view text);
// The trimmed text before the earliest " - ", "|", "丨", ":" or "：".
std::optional<std::string> text_before_separator(std::string_view text);
// Removes a known English name standing after or before the Chinese part.
std::string strip_known_english_name(std::string_view text, const std::vector<std::string>& keys);
std::optional<std::string> finish_zh_mod_name(std::string_view zh, const std::vector<std::string>& candidates);
// Highest count wins; a tie goes to the name first in byte order.
std::optional<std::string> pick_top_voted_name(const std::map<std::string, uint32_t>& votes);

// The whole search over one jar, with the English names the caller already knows.
std::optional<std::string> read_mod_names_from_jar(const JarArchive& jar, const std::vector<std::string>& known_names);
std::optional<std::string> read_mod_names_from_jar(const std::filesystem::path& path,
                                                   const std::vector<std::string>& known_names);

}  // namespace launcher_core::content::names
