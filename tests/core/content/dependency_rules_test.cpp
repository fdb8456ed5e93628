// One reading of a mods TOML, each reader's own rule of what a dependency needs: the same
// dependency blocks, written in `META-INF/mods.toml` and in `META-INF/neoforge.mods.toml`, as
// tables and as inline tables, through the pre-launch check (on Forge for the first, on NeoForge
// for the second), the jar's loader record and the dependency facts.
#include <gtest/gtest.h>

#include <algorithm>

#include "core/content/deps_readers.h"
#include "core/content/jar_meta.h"
#include "core/launch/preflight.h"
#include "support/temp_dir.h"
#include "support/zip_files.h"

namespace {

namespace content = launcher_core::content;
namespace preflight = launcher_core::launch::preflight;
using launcher_core::instance::LoaderKind;

// How one reader answers "is `lib` needed" of the jar: the check by a missing-dependency issue,
// the loader record by its `depends`, the dependency facts by `required_ids`.
struct Answers {
  bool check, record, facts;
  bool operator==(const Answers&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Answers& a) {
  return os << "{check " << a.check << ", record " << a.record << ", facts " << a.facts << "}";
}

Answers read_by_each(const std::filesystem::path& dir, const orvi_test::ZipEntries& jar, LoaderKind loader) {
  std::filesystem::remove_all(dir);
  orvi_test::write_zip(dir / "m.jar", jar);
  Answers out{};
  for (const auto& issue : preflight::scan_jar_metadata(dir, loader).issues)
    out.check |= issue.kind == preflight::PreflightIssueKind::MissingDependency && issue.target == "lib";
  auto record = content::read_jar_loader_meta(dir / "m.jar", "m.jar");
  out.record = record && std::any_of(record->depends.begin(), record->depends.end(), [](const auto& d) { return d.id == "lib"; });
  auto archive = content::JarArchive::open_file(dir / "m.jar");
  const auto facts = content::deps::scan_jar_deps(*archive);
  out.facts = std::count(facts.required_ids.begin(), facts.required_ids.end(), "lib") > 0;
  return out;
}

TEST(DependencyRules, EachReaderReadsTheSameBlocksByItsOwnRule) {
  struct Row {
    const char* what;
    std::string table;   // the keys of a [[dependencies.m]] table after its modId
    std::string inline_; // the same keys in an inline table
    Answers forge, neoforge;
  };
  // The loaders (check and record): in mods.toml only `mandatory` counts, and without it nothing
  // is needed; in the NeoForge file the last of `type` and `mandatory` decides, and with neither
  // the dependency is needed (NeoForge's default). The facts: `type` first in either file, then
  // `mandatory`, then the NeoForge file's default.
  const std::vector<Row> rows = {
      {"mandatory alone", "mandatory=true\n", "mandatory = true", {true, true, true}, {true, true, true}},
      {"mandatory true, then type optional", "mandatory=true\ntype=\"optional\"\n", "mandatory = true, type = \"optional\"",
       {true, true, false}, {false, false, false}},
      {"type optional, then mandatory true", "type=\"optional\"\nmandatory=true\n", "type = \"optional\", mandatory = true",
       {true, true, false}, {true, true, false}},
      {"type required alone", "type=\"required\"\n", "type = \"required\"", {false, false, true}, {true, true, true}},
      {"type required, then mandatory false", "type=\"required\"\nmandatory=false\n", "type = \"required\", mandatory = false",
       {false, false, true}, {false, false, true}},
      {"mandatory false, then type REQUIRED", "mandatory=false\ntype=\"REQUIRED\"\n", "mandatory = false, type = \"REQUIRED\"",
       {false, false, true}, {true, true, true}},
      {"neither key", "", "", {false, false, false}, {true, true, true}},
      {"mandatory true on the server side only", "mandatory=true\nside=\"Server\"\n", "mandatory = true, side = \"Server\"",
       {false, false, false}, {false, false, false}},
  };
  orvi_test::TempDir dir;
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    const std::string table = "[[mods]]\nmodId=\"m\"\n[[dependencies.m]]\nmodId=\"lib\"\n" + row.table;
    const std::string inline_table = "[[mods]]\nmodId=\"m\"\n[dependencies]\nm = [\n  { modId = \"lib\"" +
                                     (row.inline_.empty() ? "" : ", " + row.inline_) + " },\n]\n";
    for (const auto& text : {table, inline_table}) {
      SCOPED_TRACE(text);
      EXPECT_EQ(read_by_each(dir / "forge", {{"META-INF/mods.toml", text}}, LoaderKind::Forge), row.forge);
      EXPECT_EQ(read_by_each(dir / "neoforge", {{"META-INF/neoforge.mods.toml", text}}, LoaderKind::NeoForge), row.neoforge);
    }
  }
}

}  // namespace
