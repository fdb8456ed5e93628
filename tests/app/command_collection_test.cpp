// The command collection's description function and its rename step: the shipped table renames
// nothing; a renaming row renames exactly one collected command in place; a row that matches
// nothing (letter case counts) or several commands stops start-up, and so does a rename that makes
// two commands share a name.
#include "app/registry/collection.h"

#include <gtest/gtest.h>

#include "app/registry/surface.h"

using namespace launcher_app;
using namespace launcher_app::registry;

namespace {

void three_commands(CommandRegistry& reg) {
  for (const char* name : {"alpha_one", "beta_two", "gamma_three"})
    reg.add(make_command(name, ExecMode::Inline, {}, "", [](CommandContext&) { return true; }));
}

std::vector<std::string> names_of(const CommandRegistry& reg) {
  std::vector<std::string> out;
  for (const auto& c : reg.commands()) out.push_back(c.name);
  return out;
}

}  // namespace

TEST(CommandCollection, TheShippedTableKeepsEveryNameAndTheOrder) {
  const auto rows = command_renames();
  ASSERT_EQ(rows.size(), 215u);
  EXPECT_EQ(rows.front().collected, "app_info");
  EXPECT_EQ(rows.back().collected, "accounts_cape_set");
  for (const auto& row : rows) EXPECT_EQ(row.collected, row.exposed);
  auto collection = make_command_collection(register_all_commands);
  auto first = collection.describe_commands();
  ASSERT_TRUE(first.ok()) << first.error();
  EXPECT_TRUE(first->renames.empty());
  std::vector<std::string> table;
  for (const auto& row : rows) table.emplace_back(row.collected);
  EXPECT_EQ(names_of(*first->commands), table);
  // Every call describes afresh, with the same result.
  auto second = collection.describe_commands();
  ASSERT_TRUE(second.ok());
  EXPECT_EQ(names_of(*second->commands), table);
  EXPECT_EQ(second->commands->types().size(), first->commands->types().size());
}

TEST(CommandCollection, RenameRows) {
  struct Case {
    const char* what;
    std::vector<CommandRename> rows;
    std::vector<std::string> names;  // after the step (when it succeeds)
    RenameMap renames;
    std::string error;  // a piece of the message when it fails
  };
  const std::vector<Case> cases = {
      {"empty table", {}, {"alpha_one", "beta_two", "gamma_three"}, {}, ""},
      {"equal row without a command", {{"no_such", "no_such"}}, {"alpha_one", "beta_two", "gamma_three"}, {}, ""},
      {"one rename in place", {{"beta_two", "beta_2"}}, {"alpha_one", "beta_2", "gamma_three"}, {{"beta_2", "beta_two"}}, ""},
      {"look-ups use collected names", {{"beta_two", "beta_2"}, {"beta_2", "beta_3"}}, {}, {}, "no collected command"},
      {"letter case counts", {{"Beta_two", "beta_2"}}, {}, {}, "Command 'Beta_two' (exposed as 'beta_2')"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    CommandRegistry reg;
    three_commands(reg);
    RenameMap renames;
    auto step = apply_command_renames(reg, renames, c.rows);
    if (!c.error.empty()) {
      ASSERT_FALSE(step.ok());
      EXPECT_NE(step.error().find(c.error), std::string::npos) << step.error();
      continue;
    }
    ASSERT_TRUE(step.ok()) << step.error();
    EXPECT_EQ(names_of(reg), c.names);
    EXPECT_EQ(renames, c.renames);
  }
}

TEST(CommandCollection, AmbiguousRenamesAndRenamedDuplicatesStopStartUp) {
  CommandRegistry twice;
  three_commands(twice);
  twice.add(make_command("beta_two", ExecMode::Inline, {}, "", [](CommandContext&) { return true; }));
  RenameMap renames;
  auto ambiguous = apply_command_renames(twice, renames, std::vector<CommandRename>{{"beta_two", "beta_2"}});
  ASSERT_FALSE(ambiguous.ok());
  EXPECT_NE(ambiguous.error().find("registered more than once"), std::string::npos);

  // Two rows onto one name: both renamed, then the duplicate check names it.
  const std::vector<CommandRename> rows = {{"alpha_one", "same_name"}, {"beta_two", "same_name"}};
  auto described = make_command_collection(three_commands, rows).describe_commands();
  ASSERT_TRUE(described.ok()) << described.error();
  auto checked = described->commands->check_names();
  ASSERT_FALSE(checked.ok());
  EXPECT_EQ(checked.error(), "Command 'same_name' is registered multiple times. Remove the duplicate registration.");
}
