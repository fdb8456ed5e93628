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

// One inline table starting at s[i] == '{': its one-line quoted string values (no escapes, the
// same rule as a table's lines); `i` ends past its "}".
std::map<std::string, std::string> read_inline_table(std::string_view s, size_t& i) {
  std::map<std::string, std::string> table;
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
    const std::string_view key = unquoted_key(text::trim(s.substr(i, eq - i)));
    i = eq + 1;
    while (i < s.size() && blank(s[i])) ++i;
    const std::string_view rest = s.substr(i);
    if (!rest.empty() && (rest.front() == '"' || rest.front() == '\'') && !rest.starts_with("\"\"\"") &&
        !rest.starts_with("'''")) {
      const size_t close = rest.find(rest.front(), 1);
      if (close != std::string_view::npos && rest.substr(1, close - 1).find('\n') == std::string_view::npos) {
        table[std::string(key)] = std::string(rest.substr(1, close - 1));
        i += close + 1;
        continue;
      }
    }
    i = skip_inline_value(s, i);
  }
  if (i < s.size()) ++i;
  return table;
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

ModsTomlFile read_mods_toml_file(std::string_view text, bool is_neoforge) {
  using namespace mods_toml_detail;
  ModsTomlFile out;
  enum class Section { Other, Mods, Dependency } section = Section::Other;
  bool mods_tables = false;
  std::optional<std::string> dep_id, type, side;
  std::optional<bool> mandatory;
  auto finish_dependency = [&] {
    if (section != Section::Dependency) return;
    const bool needed = type ? lower(*type) == "required" : mandatory.value_or(is_neoforge);
    if (needed && dep_id && !dep_id->empty() && !(side && lower(*side) == "server")) out.required.push_back(*dep_id);
    dep_id.reset();
    type.reset();
    side.reset();
    mandatory.reset();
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
      finish_dependency();
      std::string header;
      for (char c : line)
        if (c != ' ' && c != '\t') header += c;
      if (header == "[[mods]]") {
        section = Section::Mods;
        out.mods.emplace_back();
        mods_tables = true;
      } else if (header.size() > 17 && header.starts_with("[[dependencies.") && header.ends_with("]]")) {
        section = Section::Dependency;
      } else {
        section = Section::Other;
      }
      continue;
    }
    const size_t eq = line.find('=');
    if (eq == std::string_view::npos) continue;
    const std::string_view key = unquoted_key(text::trim(line.substr(0, eq)));
    const std::string_view value = text::trim(line.substr(eq + 1));
    if (section == Section::Mods) {
      if (auto v = toml_string_value(value)) out.mods.back()[std::string(key)] = std::move(*v);
    } else if (section == Section::Dependency) {
      if (key == "mandatory") {
        const std::string v = lower(value);
        if (v == "true" || v == "false") mandatory = v == "true";
      } else if (key == "modId" || key == "type" || key == "side") {
        if (auto v = toml_string_value(value)) (key == "modId" ? dep_id : key == "type" ? type : side) = std::move(*v);
      }
    }
  }
  finish_dependency();
  // Without a `[[mods]]` table the mods may be written as an inline array of the root table.
  if (!mods_tables) out.mods = read_mods_toml_inline_mods(text);
  return out;
}

std::map<std::string, std::string> read_mods_toml_table(std::string_view text) {
  auto file = read_mods_toml_file(text, false);
  if (file.mods.empty()) return {};
  return std::move(file.mods.front());
}

std::vector<std::map<std::string, std::string>> read_mods_toml_inline_mods(std::string_view text) {
  using namespace mods_toml_detail;
  std::vector<std::map<std::string, std::string>> mods;
  // The array's text from its "[", comments cut, until its "]" closes.
  std::string array;
  bool found = false;
  int depth = 0;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text::trim(cut_toml_comment(text.substr(start, end - start)));
    start = end + 1;
    if (!found) {
      if (line.starts_with('[')) return mods;  // only a key of the root table
      const size_t eq = line.find('=');
      if (eq == std::string_view::npos || unquoted_key(text::trim(line.substr(0, eq))) != "mods") continue;
      line = text::trim(line.substr(eq + 1));
      if (!line.starts_with('[')) return mods;
      found = true;
    }
    const size_t cut = scan_toml_value(line, 0, depth, false);
    array.append(line.substr(0, cut));
    array.push_back('\n');
    if (depth == 0) break;
  }
  // The elements of the array that are inline tables.
  for (size_t i = 1; i < array.size();) {
    if (array[i] == '{') {
      mods.push_back(read_inline_table(array, i));
    } else if (array[i] == '"' || array[i] == '\'' || array[i] == '[') {
      i = skip_inline_value(array, i);
    } else {
      ++i;
    }
  }
  return mods;
}

}  // namespace launcher_core::content::archives
