// The command collection: how the application hands its whole command surface to the shell. Its
// description function describes every command in registration order and applies the rename
// table (every shipped row keeps the command's own name, so no command is renamed); the builder
// then checks the names for duplicates. A rename that matches no command, or several, is a
// programming error that stops start-up with its message.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/registry/command.h"
#include "base/result.h"

namespace launcher_app::registry {

// One row of the rename table: the name a command is collected under and the name the interface
// invokes it under. Both refer to constant text.
struct CommandRename {
  std::string_view collected;
  std::string_view exposed;
};

// The rename table (COMMAND_RENAMES): one row per command of the command table, in its order,
// each holding the command's name in both columns.
std::span<const CommandRename> command_renames();

// Exposed name -> collected name, for the rows that rename a command.
using RenameMap = std::map<std::string, std::string, std::less<>>;

// The rename step. A row whose two names are equal is skipped without a look-up. Any other row
// renames the one command collected under its first name (exact bytes; names set by earlier rows
// are not looked up) in place and adds exposed -> collected to `renames`. A row matching no
// command, or more than one, fails with the message that stops start-up.
launcher_core::Status<std::string> apply_command_renames(CommandRegistry& reg, RenameMap& renames,
                                                         std::span<const CommandRename> rows);

struct CommandDescriptions {
  std::shared_ptr<CommandRegistry> commands;  // described, renamed, names not yet checked
  RenameMap renames;
};

// Describes every command afresh on each call, with the collection's copy of the rename rows.
using DescribeCommands = std::function<launcher_core::Result<CommandDescriptions, std::string>()>;

struct CommandCollection {
  DescribeCommands describe_commands;
};

// The collection of the commands that `add_commands` registers, renamed by `rows` (copied).
CommandCollection make_command_collection(std::function<void(CommandRegistry&)> add_commands,
                                          std::span<const CommandRename> rows = command_renames());

}  // namespace launcher_app::registry
