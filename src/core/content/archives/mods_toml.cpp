#include "core/content/archives/mods_toml.h"

#include "core/text/unicode.h"

namespace launcher_core::content::archives {

namespace mods_toml_detail {

std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c;
  return out;
}

// A key as TOML writes it: bare, or in one pair of quotes.
std::string_view unquoted_key(std::string_view key) {
  if (key.size() >= 2 && (key.front() == '"' || key.front() == '\'') && key.back() == key.front())
    key = key.substr(1, key.size() - 2);
  return key;
}

// Scans TOML value text from s[i], keeping quotes and the bracket depth (carried in `depth`).
// To a separator: stops at the "," or "}" that ends a value at depth 0, without passing it.
// Otherwise: stops past the bracket that brings the depth back to 0. s.size() when not reached.
size_t scan_toml_value(std::string_view s, size_t i, int& depth, bool to_separator) {
  char quote = 0;
  for (; i < s.size(); ++i) {
    const char c = s[i];
    if (quote) {
      if (quote == '"' && c == '\\') ++i;
      else if (c == quote) quote = 0;
    } else if (c == '"' || c == '\'') {
      quote = c;
    } else if (c == '[' || c == '{') {
      ++depth;
    } else if (to_separator && depth == 0 && (c == ',' || c == '}')) {
      return i;
    } else if ((c == ']' || c == '}') && depth > 0 && --depth == 0 && !to_separator) {
      return i + 1;
    }
  }
  return s.size();
}

// Past a value that is not a string: up to the "," or "}" that ends it at its own depth.
size_t skip_inline_value(std::string_view s, size_t i) {
  int depth = 0;
  return scan_toml_value(s, i, depth, true);
}

struct InlineTable {
  std::map<std::string, std::string> strings, bare;
  std::vector<std::string> keys;  // in the order written
};

// One inline table starting at s[i] == '{': its one-line quoted string values (no escapes, the
// same rule as a table's lines), and in `bare` each other value's text (a boolean, a number);
// `i` ends past its "}".
InlineTable read_inline_table(std::string_view s, size_t& i) {
  InlineTable table;
  ++i;
  auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
  while (i < s.size()) {
    while (i < s.size() && (blank(s[i]) || s[i] == ',')) ++i;
    if (i >= s.size() || s[i] == '}') break;
    const size_t eq = s.find('=', i);
    if (eq == std::string_view::npos) {
      i = s.size();
      break;
    }
    const std::string key(unquoted_key(text::trim(s.substr(i, eq - i))));
    table.keys.push_back(key);
    i = eq + 1;
    while (i < s.size() && blank(s[i])) ++i;
    const std::string_view rest = s.substr(i);
    if (!rest.empty() && (rest.front() == '"' || rest.front() == '\'') && !rest.starts_with("\"\"\"") &&
        !rest.starts_with("'''")) {
      const size_t close = rest.find(rest.front(), 1);
      if (close != std::string_view::npos && rest.substr(1, close - 1).find('\n') == std::string_view::npos) {
        table.strings[key] = std::string(rest.substr(1, close - 1));
        i += close + 1;
        continue;
      }
    }
    const size_t value_end = skip_inline_value(s, i);
    table.bare[key] = std::string(text::trim(s.substr(i, value_end - i)));
    i = value_end;
  }
  if (i < s.size()) ++i;
  return table;
}

// An array value from text[pos] == '[' to the "]" that closes it, over lines, each line's comment
// cut; `next` ends at the start of the line after the one the array closes on.
std::string gather_toml_array(std::string_view text, size_t pos, size_t& next) {
  std::string array;
  int depth = 0;
  while (pos < text.size()) {
    size_t end = text.find('\n', pos);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view line = text::trim(cut_toml_comment(text.substr(pos, end - pos)));
    pos = end + 1;
    const size_t cut = scan_toml_value(line, 0, depth, false);
    array.append(line.substr(0, cut));
    array.push_back('\n');
    if (depth == 0) break;
  }
  next = std::min(pos, text.size());
  return array;
}

// The elements of a gathered array that are inline tables.
std::vector<InlineTable> inline_tables_of(std::string_view array) {
  std::vector<InlineTable> tables;
  for (size_t i = 1; i < array.size();) {
    if (array[i] == '{') {
      tables.push_back(read_inline_table(array, i));
    } else if (array[i] == '"' || array[i] == '\'' || array[i] == '[') {
      i = skip_inline_value(array, i);
    } else {
      ++i;
    }
  }
  return tables;
}

}  // namespace mods_toml_detail

std::string_view cut_toml_comment(std::string_view line) {
  char quote = 0;
  for (size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    if (quote == '"' && c == '\\') ++i;
    else if (quote && c == quote) quote = 0;
    else if (!quote && (c == '"' || c == '\'')) quote = c;
    else if (!quote && c == '#') return line.substr(0, i);
  }
  return line;
}

std::optional<std::string> toml_string_value(std::string_view value) {
  if (value.empty() || (value.front() != '"' && value.front() != '\'')) return std::nullopt;
  const char quote = value.front();
  if (value.starts_with("\"\"\"") || value.starts_with("'''")) return std::nullopt;
  const size_t close = value.find(quote, 1);
  if (close == std::string_view::npos) return std::nullopt;
  return std::string(value.substr(1, close - 1));
}

ModsTomlFile read_mods_toml_file(std::string_view text) {
  using namespace mods_toml_detail;
  ModsTomlFile out;
  // Root: before any header. Dependencies: the `[dependencies]` table, whose keys are mod ids
  // holding inline arrays of dependencies. Dependency: one `[[dependencies.<id>]]` table.
  enum class Section { Root, Other, Mods, Dependencies, Dependency } section = Section::Root;
  bool mods_tables = false;
  std::vector<std::map<std::string, std::string>> inline_mods;
  std::optional<std::string> dep_id, side;
  ModsTomlDependency pending;
  auto record_dependency = [&] {
    if (dep_id && !dep_id->empty() && !(side && lower(*side) == "server")) {
      pending.mod_id = std::move(*dep_id);
      out.dependencies.push_back(std::move(pending));
    }
    pending = {};
    dep_id.reset();
    side.reset();
  };
  auto take_type = [&](std::string value) {
    pending.type = std::move(value);
    pending.type_last = true;
  };
  auto take_mandatory = [&](std::string_view value) {
    const std::string v = lower(value);
    if (v != "true" && v != "false") return;
    pending.mandatory = v == "true";
    pending.type_last = false;
  };
  // A dependency array written inline: `<id> = [ { modId = "...", ... }, ... ]`.
  auto record_inline_dependencies = [&](std::string_view array) {
    for (auto& t : inline_tables_of(array)) {
      auto string_of = [&t](const char* key) -> std::optional<std::string> {
        const auto it = t.strings.find(key);
        return it == t.strings.end() ? std::nullopt : std::optional<std::string>(it->second);
      };
      dep_id = string_of("modId");
      side = string_of("side");
      for (const auto& key : t.keys) {
        if (key == "type") {
          if (auto v = string_of("type")) take_type(std::move(*v));
        } else if (key == "mandatory") {
          if (auto it = t.bare.find(key); it != t.bare.end()) take_mandatory(it->second);
        }
      }
      record_dependency();
    }
  };
  size_t start = 0;
  while (start < text.size()) {
    const size_t end = text.find('\n', start);
    std::string_view raw = text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    start = end == std::string_view::npos ? text.size() : end + 1;
    if (!raw.empty() && raw.back() == '\r') raw.remove_suffix(1);
    const std::string_view line = text::trim(cut_toml_comment(raw));
    if (line.empty()) continue;
    if (line.front() == '[') {
      if (section == Section::Dependency) record_dependency();
      std::string header;
      for (char c : line)
        if (c != ' ' && c != '\t') header += c;
      if (header == "[[mods]]") {
        section = Section::Mods;
        out.mods.emplace_back();
        mods_tables = true;
      } else if (header.size() > 17 && header.starts_with("[[dependencies.") && header.ends_with("]]")) {
        section = Section::Dependency;
      } else if (header == "[dependencies]") {
        section = Section::Dependencies;
      } else {
        section = Section::Other;
      }
      continue;
    }
    const size_t eq = line.find('=');
    if (eq == std::string_view::npos) continue;
    const std::string_view key = unquoted_key(text::trim(line.substr(0, eq)));
    const std::string_view value = text::trim(line.substr(eq + 1));
    if (value.starts_with('[') && (section == Section::Root || section == Section::Dependencies)) {
      // An array over lines: read whole, then go on after the line it closes on.
      const bool mods = section == Section::Root && key == "mods";
      const bool deps = section == Section::Dependencies || key.starts_with("dependencies.");
      if (mods || deps) {
        const std::string array = gather_toml_array(text, size_t(value.data() - text.data()), start);
        if (mods) {
          for (auto& t : inline_tables_of(array)) inline_mods.push_back(std::move(t.strings));
        } else {
          record_inline_dependencies(array);
        }
      }
      continue;
    }
    if (section == Section::Mods) {
      if (auto v = toml_string_value(value)) out.mods.back()[std::string(key)] = std::move(*v);
    } else if (section == Section::Dependency) {
      if (key == "mandatory") {
        take_mandatory(value);
      } else if (key == "modId" || key == "type" || key == "side") {
        auto v = toml_string_value(value);
        if (!v) continue;
        if (key == "type") take_type(std::move(*v));
        else (key == "modId" ? dep_id : side) = std::move(*v);
      }
    }
  }
  if (section == Section::Dependency) record_dependency();
  // Without a `[[mods]]` table the mods may be written as an inline array of the root table.
  if (!mods_tables) out.mods = std::move(inline_mods);
  return out;
}

bool is_needed(const ModsTomlDependency& d, bool is_neoforge, NeedRule rule) {
  using mods_toml_detail::lower;
  const std::optional<bool> typed = d.type ? std::optional<bool>(lower(*d.type) == "required") : std::nullopt;
  if (rule == NeedRule::TypeFirst) return typed ? *typed : d.mandatory.value_or(is_neoforge);
  if (!is_neoforge) return d.mandatory.value_or(false);
  if (!typed) return d.mandatory.value_or(true);  // NeoForge's own default: required
  return d.mandatory && !d.type_last ? *d.mandatory : *typed;
}

std::vector<std::string> needed_ids(const ModsTomlFile& file, bool is_neoforge, NeedRule rule) {
  std::vector<std::string> out;
  for (const auto& d : file.dependencies)
    if (is_needed(d, is_neoforge, rule)) out.push_back(d.mod_id);
  return out;
}

std::map<std::string, std::string> read_mods_toml_table(std::string_view text) {
  auto file = read_mods_toml_file(text);
  if (file.mods.empty()) return {};
  return std::move(file.mods.front());
}

}  // namespace launcher_core::content::archives
