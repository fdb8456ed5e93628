/*
 * Parses tab-separated table text into rows and compares registered commands with them, returning
 * differences as readable lines instead of stopping at the first. Each result type is rendered
 * into the table's short wording, so results compare as plain strings. The registry must have
 * described its commands beforehand: until then an entry's result is unset and reads as "none".
 */
#include "app/registry/command_table.h"

#include <fstream>
#include <sstream>
#include <unordered_map>

namespace launcher_app::registry {
namespace {

// Keeps empty pieces: "a,,b" gives three and "" gives one empty string. A trailing tab therefore
// counts as a column, and a final newline yields an empty last line, which the parser skips.
std::vector<std::string> split(std::string_view s, char sep) {
  std::vector<std::string> out;
  size_t start = 0;
  while (true) {
    size_t at = s.find(sep, start);
    out.emplace_back(s.substr(start, at == std::string_view::npos ? std::string_view::npos : at - start));
    if (at == std::string_view::npos) break;
    start = at + 1;
  }
  return out;
}

// Recurses through wrappers but stops at a named type's name, so a record that contains itself
// cannot loop. An optional vector of strings becomes "optional list of text".
std::string render(const TypeDesc& d, const TypeMap& types) {
  switch (d.kind) {
    case TypeDesc::Kind::Primitive:
      switch (d.primitive) {
        case Primitive::Bool: return "boolean";
        case Primitive::F16:
        case Primitive::F32:
        case Primitive::F64:
        case Primitive::F128: return "number";
        case Primitive::String:
        case Primitive::Char: return "text";
        default: return "integer";
      }
    case TypeDesc::Kind::Tuple: return d.items.empty() ? "none" : "tuple";
    case TypeDesc::Kind::Nullable: return "optional " + render(d.items.at(0), types);
    case TypeDesc::Kind::List: return "list of " + render(d.items.at(0), types);
    case TypeDesc::Kind::Map: return "map of " + render(d.items.at(0), types) + " to " + render(d.items.at(1), types);
    case TypeDesc::Kind::Reference: {
      auto arg = [&](size_t i) { return render(d.type_args.at(i).desc.at(0), types); };
      // These keys are tested before the map lookup because text and lists are registered as named
      // types too; the lookup would answer "String" or "Vec".
      if (d.name == kStringKey) return "text";
      if (d.name == kListKey) return "list of " + arg(0);
      if (d.name == kOrderedMapKey) return "map of " + arg(0) + " to " + arg(1);
      // Only the first type argument is shown; whether the command can fail is compared
      // separately, through its own column.
      if (d.name == kResultKey) return arg(0);
      const NamedType* named = types.find(d.name);
      return named ? named->name : d.name;
    }
    case TypeDesc::Kind::Generic: return d.name;
    default: return "?";
  }
}

}  // namespace

launcher_core::Result<std::vector<CommandTableRow>, std::string> parse_command_table(std::string_view tsv) {
  std::vector<CommandTableRow> rows;
  int line_no = 0;
  for (const auto& line : split(tsv, '\n')) {
    // Counted before comments and blank lines are skipped, so an error names the line's real
    // position in the text.
    ++line_no;
    if (line.empty() || line[0] == '#') continue;
    auto cells = split(line, '\t');
    if (cells.size() != 6) return launcher_core::err("line " + std::to_string(line_no) + ": expected 6 columns");
    CommandTableRow row;
    row.order = std::atoi(cells[0].c_str());
    row.name = cells[1];
    row.kind = cells[2];
    // "-" marks a command without arguments; splitting it would produce one key named "-".
    if (cells[3] != "-") row.keys = split(cells[3], ',');
    row.result = cells[4];
    row.can_fail = cells[5] == "yes";
    rows.push_back(std::move(row));
  }
  return rows;
}

launcher_core::Result<std::vector<CommandTableRow>, std::string> load_command_table(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return launcher_core::err("cannot read " + path);
  std::ostringstream ss;
  ss << in.rdbuf();
  return parse_command_table(ss.str());
}

std::string table_result_form(const CommandEntry& entry, const TypeMap& types) {
  if (!entry.result) return "none";
  return render(*entry.result, types);
}

std::vector<std::string> check_against_table(const CommandRegistry& reg, const std::vector<CommandTableRow>& rows) {
  // Borrows names and addresses from `rows`, which must stay unchanged meanwhile. With duplicate
  // names the first row wins.
  std::unordered_map<std::string_view, const CommandTableRow*> by_name;
  for (const auto& r : rows) by_name.emplace(r.name, &r);
  std::vector<std::string> problems;
  int last_order = 0;
  for (const auto& entry : reg.commands()) {
    auto it = by_name.find(entry.name);
    if (it == by_name.end()) {
      problems.push_back(entry.name + ": not in the command table");
      continue;
    }
    const CommandTableRow& row = *it->second;
    if (row.order < last_order) problems.push_back(entry.name + ": registered out of the table's order");
    // Updated even after a mismatch, so each command is compared with its predecessor: orders 1,
    // 5, 3, 4 report only the 3.
    last_order = row.order;
    const std::string kind = entry.mode == ExecMode::Task ? "task" : "inline";
    if (kind != row.kind) problems.push_back(entry.name + ": runs " + kind + ", the table says " + row.kind);
    std::vector<std::string> keys;
    for (const auto& a : entry.args) keys.push_back(a.key);
    if (keys != row.keys) {
      std::string got;
      for (const auto& k : keys) got += (got.empty() ? "" : ",") + k;
      problems.push_back(entry.name + ": argument keys [" + got + "] differ from the table");
    }
    const std::string result = table_result_form(entry, reg.types());
    if (result != row.result)
      problems.push_back(entry.name + ": result \"" + result + "\", the table says \"" + row.result + "\"");
    if (entry.fallible != row.can_fail)
      problems.push_back(entry.name + (entry.fallible ? ": can fail" : ": cannot fail") + ", the table disagrees");
  }
  return problems;
}

// The pointers refer into `rows`, so the caller must keep that vector alive and unmodified. Relies
// on find(), so the registry's names must have been checked first.
std::vector<const CommandTableRow*> unregistered_rows(const CommandRegistry& reg,
                                                      const std::vector<CommandTableRow>& rows) {
  std::vector<const CommandTableRow*> out;
  for (const auto& r : rows)
    if (reg.find(r.name) == nullptr) out.push_back(&r);
  return out;
}

}  // namespace launcher_app::registry
