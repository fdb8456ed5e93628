/*
 * Reads the rename rows out of the embedded command table and builds the function that produces a
 * described, renamed registry. Each call of that function fills a new registry, describes its
 * commands, then applies its own copy of the rows; the first row that cannot be applied fails the
 * call, and the half-renamed registry is dropped with it.
 */
#include "app/registry/collection.h"

#include "app/registry/areas.h"

namespace launcher_app::registry {

// The rows are parsed once, on the first call, and the static vector keeps the returned span valid
// afterwards.
std::span<const CommandRename> command_renames() {
  // Rows point into the embedded command table (constant text for the whole run): its second
  // column is the command's name, and no command is renamed.
  static const std::vector<CommandRename> rows = [] {
    std::vector<CommandRename> out;
    out.reserve(213);
    std::string_view table = embedded_command_table();
    while (!table.empty()) {
      const size_t end = table.find('\n');
      std::string_view line = table.substr(0, end);
      // A last line without a newline empties the table, which ends the loop.
      table = end == std::string_view::npos ? std::string_view{} : table.substr(end + 1);
      if (line.empty() || line.front() == '#') continue;
      const size_t a = line.find('\t');
      if (a == std::string_view::npos) continue;
      const size_t b = line.find('\t', a + 1);
      // The name runs from the first tab to the second, or to the end of the line. For x, tab,
      // foo, tab, bar the tabs are at 1 and 5, so the cut starts at 2 and takes 3 characters: foo.
      const std::string_view name = line.substr(a + 1, b == std::string_view::npos ? std::string_view::npos : b - a - 1);
      out.push_back({name, name});
    }
    return out;
  }();
  return rows;
}

launcher_core::Status<std::string> apply_command_renames(CommandRegistry& reg, RenameMap& renames,
                                                         std::span<const CommandRename> rows) {
  // Look-ups use the names as collected, never one an earlier row has set.
  std::vector<std::string> collected;
  for (const auto& c : reg.commands()) collected.push_back(c.name);
  for (const auto& row : rows) {
    if (row.collected == row.exposed) continue;
    // The size stands for no match yet. The scan goes on after a hit so that a second one is
    // noticed.
    size_t match = collected.size();
    for (size_t i = 0; i < collected.size(); ++i) {
      if (collected[i] != row.collected) continue;
      if (match != collected.size()) {
        return launcher_core::err("Command '" + std::string(row.collected) + "' (exposed as '" +
                                  std::string(row.exposed) +
                                  "') is registered more than once, so its rename cannot be applied unambiguously.");
      }
      match = i;
    }
    if (match == collected.size()) {
      return launcher_core::err("Command '" + std::string(row.collected) + "' (exposed as '" +
                                std::string(row.exposed) +
                                "') is renamed, but no collected command has that name. A renamed command must "
                                "also be registered for the typed command description.");
    }
    // Positions in the collected names are positions in the registry as well, because renaming
    // neither moves nor removes commands.
    reg.rename(match, std::string(row.exposed));
    renames[std::string(row.exposed)] = std::string(row.collected);
  }
  return launcher_core::ok_unit();
}

CommandCollection make_command_collection(std::function<void(CommandRegistry&)> add_commands,
                                          std::span<const CommandRename> rows) {
  // Copied so that the returned function does not depend on the caller's rows still existing.
  std::vector<CommandRename> own(rows.begin(), rows.end());
  return CommandCollection{[add = std::move(add_commands), own = std::move(own)]()
                               -> launcher_core::Result<CommandDescriptions, std::string> {
    CommandDescriptions out{std::make_shared<CommandRegistry>(), {}};
    add(*out.commands);
    out.commands->describe_all();
    auto renamed = apply_command_renames(*out.commands, out.renames, own);
    if (!renamed) return launcher_core::err(std::move(renamed).error());
    return out;
  }};
}

}  // namespace launcher_app::registry
