/*
 * Checks the command table and the command registry against each other. One test holds the table
 * to fixed totals, one compares the commands the application registers with their rows, and the
 * rest register small commands of their own to see mismatches, exported entries and JSON records
 * up close. The helper table() feeds the first three tests, and ContentItem is the record whose
 * JSON declaration reaches both the type registry and a dispatched answer. A registry is filled
 * with add() and closed with finish() before it is compared, read or handed to a Dispatcher.
 */
#include <gtest/gtest.h>
#include "orvi_test_paths.h"

#include <iostream>
#include <map>
#include <set>

#include "app/dispatch.h"
#include "app/registry/command_table.h"
#include "app/registry/export.h"
#include "app/registry/surface.h"

using namespace launcher_app;
using namespace launcher_app::registry;
using launcher_core::Result;
using launcher_core::Unit;

namespace {

// A load failure is recorded without stopping the caller, which then goes on with an empty list.
// The error is read only when the load failed.
std::vector<CommandTableRow> table() {
  auto rows = load_command_table(std::string(ORVI_SOURCE_DIR) + "/data/command_table.tsv");
  EXPECT_TRUE(rows.ok()) << (rows.ok() ? "" : rows.error());
  return rows.ok() ? std::move(rows).value() : std::vector<CommandTableRow>{};
}

// A record of the content library, as far as this test needs it.
struct ContentItem {
  std::string file_name;
  std::optional<std::string> title;
};
// The order of the fields here is the order of the described fields and of the keys in the answer.
// The module name below is joined to the record name, which gives the key
// "launcher_core::content::ContentItem" looked up in the last test.
ORVI_JSON_RECORD(ContentItem, "ContentItem", ORVI_FIELD(file_name, "fileName"), ORVI_FIELD(title, "title"))
[[maybe_unused]] constexpr std::string_view orvi_registry_module(const ContentItem*) { return "launcher_core::content"; }

}  // namespace

TEST(CommandTable, HoldsTheWholeCommandSurface) {
  auto rows = table();
  ASSERT_EQ(rows.size(), 215u);
  std::set<std::string> names;
  std::map<size_t, int> by_length;
  int inline_count = 0, fallible = 0;
  for (size_t i = 0; i < rows.size(); ++i) {
    const auto& r = rows[i];
    // Orders count from 1 without gaps, so the row at index 0 must hold 1 and the last one 215.
    EXPECT_EQ(r.order, static_cast<int>(i + 1));
    // The second member of the insert result is false when the name was already there, so a
    // duplicate row fails here.
    EXPECT_TRUE(names.insert(r.name).second) << r.name;
    EXPECT_EQ(r.name.find_first_not_of("abcdefghijklmnopqrstuvwxyz_"), std::string::npos) << r.name;
    EXPECT_TRUE(r.kind == "inline" || r.kind == "task") << r.name;
    // A key that camel_case leaves unchanged is already in the form the page sends, such as
    // instanceId.
    for (const auto& k : r.keys) EXPECT_EQ(k, camel_case(k)) << r.name;
    ++by_length[r.name.size()];
    inline_count += r.kind == "inline";
    fallible += r.can_fail;
  }
  EXPECT_EQ(inline_count, 100);
  EXPECT_EQ(fallible, 171);
  // Pairs of name length and number of names with that length. The counts add up to the 215 rows
  // asserted above, so adding, removing or renaming a row usually means changing this map as well.
  const std::map<size_t, int> expected_lengths = {
      {7, 1},   {8, 2},   {9, 3},   {10, 7},  {11, 12}, {12, 20}, {13, 13}, {14, 17}, {15, 19},
      {16, 16}, {17, 12}, {18, 7},  {19, 13}, {20, 6},  {21, 10}, {22, 11}, {23, 14}, {24, 12},
      {25, 5},  {26, 5},  {27, 3},  {28, 1},  {29, 3},  {31, 1},  {32, 1},  {33, 1}};
  EXPECT_EQ(by_length, expected_lengths);
}

TEST(CommandTable, EveryRegisteredCommandMatchesItsRow) {
  auto rows = table();
  auto surface = build_command_surface();
  ASSERT_TRUE(surface.ok()) << surface.error();
  const auto& reg = *surface->commands;
  // Each difference becomes a failure of its own, so one run lists them all.
  for (const auto& problem : check_against_table(reg, rows)) ADD_FAILURE() << problem;

  // Progress toward the whole table.
  auto missing = unregistered_rows(reg, rows);
  // Rows without a command are only printed; they do not fail the test.
  std::cout << "[command table] " << rows.size() - missing.size() << " of " << rows.size()
            << " commands registered; not yet:";
  for (const auto* r : missing) std::cout << ' ' << r->name;
  std::cout << '\n';
}

TEST(CommandTable, CatchesACommandThatDiffersFromItsRow) {
  auto rows = table();
  CommandRegistry reg;
  // Both registries use this handler, so content_list agrees with its row while content_refresh,
  // with the same arguments and result, differs in how it runs.
  auto list = [](CommandContext&, std::string, std::string) -> Result<std::vector<ContentItem>, AppError> {
    return std::vector<ContentItem>{};
  };
  // Matching rows, in table order.
  reg.add(make_command("app_ready", ExecMode::Inline, {}, "", [](CommandContext&) {}));
  reg.add(make_command("jobs_cancel", ExecMode::Inline, {"id"}, "", [](CommandContext&, std::string) { return true; }));
  reg.add(make_command("launch_start", ExecMode::Inline, {"instance_id", "world", "server", "memory_mb"}, "",
                       [](CommandContext&, std::string, std::optional<std::string>, std::optional<std::string>,
                          std::optional<uint32_t>) -> Result<Unit, AppError> { return Unit{}; }));
  reg.add(make_command("content_list", ExecMode::Inline, {"instance_id", "kind"}, "", list));
  ASSERT_TRUE(reg.finish().ok());
  for (const auto& p : check_against_table(reg, rows)) ADD_FAILURE() << p;

  // Each command below departs from the table in one way and must give its own message. finish()
  // still accepts them, because the comparison with the table is a separate step.
  CommandRegistry wrong;
  wrong.add(make_command("content_refresh", ExecMode::Inline, {"instance_id", "kind"}, "", list));  // task in the table
  // Argument names are compared as camelCase keys, so job_id shows up as jobId in the message.
  wrong.add(make_command("jobs_pause", ExecMode::Inline, {"job_id"}, "", [](CommandContext&, std::string) { return true; }));
  // The Result return type alone makes a command count as fallible, even though this body always
  // succeeds.
  wrong.add(make_command("jobs_resume", ExecMode::Inline, {"id"}, "",
                         [](CommandContext&, std::string) -> Result<bool, AppError> { return true; }));
  wrong.add(make_command("jobs_remove", ExecMode::Inline, {"id"}, "", [](CommandContext&, std::string) {
    return std::string("x");
  }));
  wrong.add(make_command("jobs_list", ExecMode::Inline, {}, "", [](CommandContext&) { return true; }));  // out of order
  wrong.add(make_command("no_such_command", ExecMode::Inline, {}, "", [](CommandContext&) {}));
  ASSERT_TRUE(wrong.finish().ok());
  auto problems = check_against_table(wrong, rows);
  // Joining the problems lets each message be looked for wherever it stands; further problems
  // would not fail the test.
  std::string all;
  for (const auto& p : problems) all += p + "\n";
  for (const char* expected :
       {"content_refresh: runs inline, the table says task", "jobs_pause: argument keys [jobId] differ",
        "jobs_resume: can fail", "jobs_remove: result \"text\", the table says \"boolean\"",
        "jobs_list: registered out of the table's order", "no_such_command: not in the command table"}) {
    EXPECT_NE(all.find(expected), std::string::npos) << expected << "\n" << all;
  }
}

TEST(CommandSurface, ExportsCommandsTypesAndEventsForTheBindings) {
  // The callback gets the registry while it is still being filled, so sync_apply is exported
  // together with the application's own commands.
  auto surface = build_command_surface([](CommandRegistry& reg) {
    reg.add(make_command("sync_apply", ExecMode::Task, {"strategy", "source_instance_id"}, " 同步\n 第二行",
                         [](CommandContext&, std::string, std::optional<std::string>) -> Result<Unit, AppError> {
                           return Unit{};
                         }));
  });
  ASSERT_TRUE(surface.ok());
  const std::string doc = export_surface_json(*surface, false);
  // In these raw strings \n is a backslash and a letter, so the line break in the doc text must
  // come out as a JSON escape. ExecMode::Task appears as "async":true, and the optional argument
  // as a nullable type.
  for (const char* needle :
       {R"("name":"sync_apply","method":"syncApply","async":true)", R"("key":"sourceInstanceId","type":{"kind":"nullable")",
        R"("fallible":true,"doc":" 同步\n 第二行")", R"("launcher_app_lib::error::AppError":{"name":"AppError")",
        R"({"name":"job-updated","payload":"launcher_core::jobs::JobSnapshot"})"}) {
    EXPECT_NE(doc.find(needle), std::string::npos) << needle;
  }
}

TEST(CommandSurface, RecordsAreDescribedFromTheirJsonDeclarations) {
  CommandRegistry reg;
  reg.add(make_command("content_list", ExecMode::Inline, {"instance_id", "kind"}, "",
                       [](CommandContext&, std::string, std::string) -> Result<std::vector<ContentItem>, AppError> {
                         return std::vector<ContentItem>{{"a.jar", std::nullopt}};
                       }));
  reg.add(make_command("content_refresh", ExecMode::Task, {"instance_id", "kind"}, "",
                       [](CommandContext&, std::string, std::string) -> Result<std::vector<ContentItem>, AppError> {
                         return std::vector<ContentItem>{};
                       }));
  ASSERT_TRUE(reg.finish().ok());
  // Equal success types give equal result descriptions; the record is entered once.
  EXPECT_EQ(*reg.commands()[0].result, *reg.commands()[1].result);
  const auto* item = reg.types().find("launcher_core::content::ContentItem");
  // Stops the test before the pointer is used if the record was not entered.
  ASSERT_NE(item, nullptr);
  ASSERT_EQ(item->definition->fields.size(), 2u);
  EXPECT_EQ(item->definition->fields[0].name, "fileName");
  EXPECT_FALSE(item->definition->fields[0].nullable);
  EXPECT_TRUE(item->definition->fields[1].nullable);
  EXPECT_EQ(table_result_form(reg.commands()[0], reg.types()), "list of ContentItem");

  AppState state;
  // The registry is moved away here, so every check that reads reg has to come before this line.
  Dispatcher d(std::make_shared<CommandRegistry>(std::move(reg)), state);
  // Arguments arrive under their camelCase keys, and get() waits for the outcome. The empty title
  // of the one item is written as null, not left out.
  auto out = d.invoke("content_list", R"({"instanceId":"i","kind":"mod"})", CallerContext{true}).get();
  EXPECT_EQ(out.json, R"([{"fileName":"a.jar","title":null}])");
}
