// The command table kept as data (data/command_table.tsv): one row per command of the finished
// program, in registration order, with its kind, argument keys, result and whether it can fail.
// Registered commands are checked against their rows; the rows not registered yet show progress.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "app/registry/command.h"
#include "base/result.h"

namespace launcher_app::registry {

struct CommandTableRow {
  int order = 0;
  std::string name;
  std::string kind;               // "inline" or "task"
  std::vector<std::string> keys;  // camelCase, in order
  std::string result;             // "none", "boolean", "text", "list of X", "optional X", ...
  bool can_fail = false;
};

launcher_core::Result<std::vector<CommandTableRow>, std::string> parse_command_table(std::string_view tsv);
launcher_core::Result<std::vector<CommandTableRow>, std::string> load_command_table(const std::string& path);

// The result of a command in the table's words.
std::string table_result_form(const CommandEntry& entry, const TypeMap& types);

// Every difference between the registered commands and their rows (a command without a row, a
// different kind, keys, result or failure mark, or an order that differs from the table's).
std::vector<std::string> check_against_table(const CommandRegistry& reg, const std::vector<CommandTableRow>& rows);

// The rows whose command is not registered yet.
std::vector<const CommandTableRow*> unregistered_rows(const CommandRegistry& reg,
                                                      const std::vector<CommandTableRow>& rows);

}  // namespace launcher_app::registry
