// The graph and the impact report over linked indexes built by hand: several providers of one id,
// an id nobody provides, disabled dependents, project links whatever their case, the warnings'
// rules, the orphan cascade with its locks and libraries, the title order, and the exact JSON the
// interface receives.
#include <gtest/gtest.h>

#include "core/content/deps_graph.h"
#include "core/json/json.h"

namespace {

namespace deps = launcher_core::content::deps;
using deps::DepRef;
using deps::ImpactAction;

struct ModSpec {
  std::string file;
  std::vector<std::string> provides = {};
  std::vector<std::string> needs = {};
  bool enabled = true;
  bool auto_dep = false;
  bool library = false;
  bool locked = false;
  std::optional<std::string> project = std::nullopt;
  std::vector<std::string> dep_projects = {};
  std::string title = "";
};

deps::ModDepIndex index_of(const std::vector<ModSpec>& specs) {
  deps::ModDepIndex index;
  for (const auto& s : specs) {
    deps::LocalMod m;
    m.file_name = s.file;
    m.title = s.title.empty() ? s.file.substr(0, s.file.size() - 4) : s.title;
    m.deps = {.provided_ids = s.provides, .required_ids = s.needs, .is_library = s.library, .required_unless = {}, .provided_from = {}, .required_from = {}};
    m.enabled = s.enabled;
    m.auto_dependency = s.auto_dep;
    m.locked = s.locked;
    m.project_id = s.project;
    m.dep_projects = s.dep_projects;
    m.size = 2048;
    index.mods.push_back(std::move(m));
  }
  deps::link_mod_deps(index);
  return index;
}

std::vector<std::string> titles(const std::vector<DepRef>& refs) {
  std::vector<std::string> out;
  for (const auto& r : refs) out.push_back(r.title + (r.enabled ? "" : " (off)"));
  return out;
}

TEST(DepsGraph, GraphRelations) {
  auto index = index_of({
      {.file = "A.jar", .provides = {"lib"}},
      {.file = "B.jar", .provides = {"lib"}},
      {.file = "C.jar", .provides = {"c"}, .needs = {"lib", "nobody", "c"}},
      {.file = "alpha.jar", .needs = {"lib"}, .enabled = false},
      {.file = "Zeta.jar", .needs = {"lib"}},
      {.file = "p.jar", .project = "ProjX"},
      {.file = "q.jar", .auto_dep = true, .dep_projects = {"projx"}},
  });
  auto graph = deps::mod_deps_graph(index);
  ASSERT_EQ(graph.items.size(), 7u);
  EXPECT_EQ(titles(graph.items["C.jar"].requires_), (std::vector<std::string>{"A", "B"}));
  // Enabled dependents first, each group by lower-case title; nobody's id links nothing; no self link.
  EXPECT_EQ(titles(graph.items["A.jar"].required_by), (std::vector<std::string>{"C", "Zeta", "alpha (off)"}));
  EXPECT_TRUE(graph.items["C.jar"].required_by.empty());
  EXPECT_EQ(titles(graph.items["q.jar"].requires_), std::vector<std::string>{"p"});
  EXPECT_TRUE(graph.items["q.jar"].auto_dependency);
  EXPECT_EQ(launcher_core::json::to_json(graph.items["p.jar"]),
            R"({"requiredBy":[{"fileName":"q.jar","title":"q","enabled":true}],"requires":[],"autoDependency":false})");
  EXPECT_EQ(launcher_core::json::to_json(deps::mod_deps_graph(index_of({}))), R"({"items":{}})");
}

TEST(DepsGraph, ImpactWarningsAndOrphans) {
  // T is removed; B (auto) only T needs; A (auto) T and B need; C a library only B needs; L a
  // locked library only T needs; N an auto mod nobody needs; D a disabled dependent of K.
  auto index = index_of({
      {.file = "t.jar", .provides = {"t"}, .needs = {"a", "b", "l"}, .title = "Tee"},
      {.file = "b.jar", .provides = {"b"}, .needs = {"a", "c"}, .auto_dep = true, .title = "Bee"},
      {.file = "a.jar", .provides = {"a"}, .auto_dep = true, .title = "Ay"},
      {.file = "c.jar", .provides = {"c"}, .library = true, .title = "Cee"},
      {.file = "l.jar", .provides = {"l"}, .library = true, .locked = true, .title = "Ell"},
      {.file = "n.jar", .provides = {"n"}, .auto_dep = true, .title = "En"},
      {.file = "k.jar", .provides = {"k"}, .title = "Kay"},
      {.file = "d.jar", .needs = {"k"}, .enabled = false, .title = "Dee"},
      {.file = "u.jar", .needs = {"t", "k"}, .title = "You"},
      {.file = "v.jar", .needs = {"t"}, .title = "vee"},
  });
  const auto remove = deps::mod_impact(index, {"T.JAR", "t.jar", "nothing.jar", "k.jar.disabled"}, ImpactAction::Remove);
  ASSERT_EQ(remove.dependent_warnings.size(), 1u);
  EXPECT_EQ(remove.dependent_warnings[0].target_file, "t.jar");
  EXPECT_EQ(titles(remove.dependent_warnings[0].dependents), (std::vector<std::string>{"vee", "You"}));
  std::vector<std::string> orphans;
  for (const auto& o : remove.orphans) orphans.push_back(o.title);
  EXPECT_EQ(orphans, (std::vector<std::string>{"Ay", "Bee", "Cee"}));  // auto first, then by title
  EXPECT_EQ(remove.orphans[0].freed_by, (std::vector<std::string>{"Bee", "Tee"}));
  EXPECT_EQ(remove.orphans[2].freed_by, std::vector<std::string>{"Bee"});

  const auto disable = deps::mod_impact(index, {"t.jar"}, ImpactAction::Disable);
  EXPECT_EQ(disable.dependent_warnings, remove.dependent_warnings);
  EXPECT_EQ(launcher_core::json::to_json(disable.orphans), "[]");
  // K's only dependents are disabled (D) or targets (U): no warning.
  EXPECT_TRUE(deps::mod_impact(index, {"k.jar", "u.jar"}, ImpactAction::Disable).dependent_warnings.empty());
  EXPECT_EQ(launcher_core::json::to_json(deps::mod_impact(index, {}, ImpactAction::Remove)),
            R"({"dependentWarnings":[],"orphans":[]})");

  // Two removed dependents of one title name it once; the orphan's record as the interface reads it.
  auto twins = index_of({{.file = "x1.jar", .needs = {"lib"}, .title = "Twin"},
                         {.file = "x2.jar", .needs = {"lib"}, .title = "Twin"},
                         {.file = "lib.jar", .provides = {"lib"}, .library = true}});
  twins.mods[2].size = 0;
  const auto report = deps::mod_impact(twins, {"x1.jar", "x2.jar"}, ImpactAction::Remove);
  EXPECT_EQ(launcher_core::json::to_json(report.orphans),
            R"([{"fileName":"lib.jar","title":"lib","version":null,"size":0.0,"autoDependency":false,"freedBy":["Twin"]}])");
}

// An index the scan's budget cut: graph and report say so, and no orphan is decided (a mod read
// without facts may need it); the dependents seen are still warned of.
TEST(DepsGraph, ACutReadingIsToldAndDecidesNoOrphan) {
  auto index = index_of({{.file = "t.jar", .provides = {"t"}, .needs = {"a"}, .title = "Tee"},
                         {.file = "a.jar", .provides = {"a"}, .auto_dep = true, .title = "Ay"},
                         {.file = "u.jar", .needs = {"t"}, .title = "You"}});
  index.cut = true;
  EXPECT_EQ(deps::mod_deps_graph(index).reading_cut, true);
  const auto remove = deps::mod_impact(index, {"t.jar"}, ImpactAction::Remove);
  EXPECT_EQ(launcher_core::json::to_json(remove),
            R"({"dependentWarnings":[{"targetFile":"t.jar","targetTitle":"Tee","dependents":[{"fileName":"u.jar","title":"You","enabled":true}]}],"orphans":[],"readingCut":true})");
  index.cut = false;
  EXPECT_EQ(deps::mod_impact(index, {"t.jar"}, ImpactAction::Remove).orphans.size(), 1u);
}

TEST(DepsGraph, ImpactActionIsReadOnlyInItsOwnSpelling) {
  using launcher_core::json::from_json;
  EXPECT_EQ(*from_json<ImpactAction>(R"("remove")"), ImpactAction::Remove);
  EXPECT_EQ(*from_json<ImpactAction>(R"("disable")"), ImpactAction::Disable);
  EXPECT_FALSE(from_json<ImpactAction>(R"("Remove")").ok());
}

}  // namespace

// Links past the bound are not made, in position order: the graph and the report say so, and no
// orphan is decided, for the link not made may be the one that still needs it.
TEST(DepsGraph, LinksPastTheBoundAreToldAndDecideNoOrphan) {
  auto index = index_of({{.file = "a.jar", .needs = {"lib"}},
                         {.file = "b.jar", .needs = {"lib"}},
                         {.file = "l.jar", .provides = {"lib"}, .auto_dep = true}});
  // Each reference costs its name and title as written plus 40: one link is 100 bytes.
  deps::link_mod_deps(index, 150);
  EXPECT_TRUE(index.links_cut);
  const auto graph = deps::mod_deps_graph(index);
  EXPECT_EQ(graph.reading_cut, true);
  EXPECT_EQ(graph.links_cut, true);
  EXPECT_EQ(titles(graph.items.at("l.jar").required_by), (std::vector<std::string>{"a"}));
  EXPECT_TRUE(graph.items.at("b.jar").requires_.empty());
  const auto remove = deps::mod_impact(index, {"a.jar"}, ImpactAction::Remove);
  EXPECT_EQ(launcher_core::json::to_json(remove), R"({"dependentWarnings":[],"orphans":[],"readingCut":true,"linksCut":true})");

  deps::link_mod_deps(index, 200);
  EXPECT_FALSE(index.links_cut);
  EXPECT_EQ(titles(deps::mod_deps_graph(index).items.at("l.jar").required_by), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(launcher_core::json::to_json(deps::mod_deps_graph(index)).find("Cut"), std::string::npos);
}
