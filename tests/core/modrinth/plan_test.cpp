// The install plan against the loopback fake: breadth-first order with the shader loader, each
// project once whatever name reaches it, the depth bound, the refusals, and the plan's JSON form
// through the install job's retry recipe.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "core/jobs/recipe.h"
#include "core/modrinth/plan.h"
#include "core/modrinth/prepare.h"
#include "fakes/modrinth_api.h"
#include "support/english_text.h"

namespace mr = launcher_core::modrinth;
namespace content = launcher_core::content;
using orvi_test::FakeModrinthApi;
using Kind = content::ContentError::Kind;

namespace {

// Each pair in `deps` is a project, by id or slug, and a dependency type. The first field of the
// dependency stays empty, so it is known by its project alone. Each version made here fits game
// version 1.20.1; a test that needs another one overwrites `game_versions` afterwards.
mr::Version plan_version(std::string project, std::string id, std::vector<std::string> loaders,
                         std::vector<std::pair<std::string, std::string>> deps = {}, std::string type = "release") {
  auto v = FakeModrinthApi::version(std::move(project), std::move(id), std::move(loaders), {"1.20.1"}, std::move(type));
  for (auto& [p, t] : deps) v.dependencies.push_back({std::nullopt, p, t});
  return v;
}

// Writes each item as project and reason, such as "SHAD0001:requested", so that one vector
// comparison checks order, membership, absence of repeats and the reason together.
std::vector<std::string> plan_ids(const std::vector<mr::PlanItem>& plan) {
  std::vector<std::string> out;
  for (const auto& i : plan) out.push_back(i.project_id + ":" + std::string(launcher_core::json::enum_to_string(i.reason)));
  return out;
}

// The walk goes SHAD0001, then the shader loader, then the pack's DEPA0001, then the loader's
// DEPB0001 (skipped), then DEPC0001, which only DEPA0001 asks for. The loader is no dependency of
// the pack: it enters because a shader is being put into a fabric instance, and it comes ahead of
// the pack's own dependencies.
TEST(ModrinthPlan, ShaderPackForFabricPlansPackLoaderAndDependenciesBreadthFirst) {
  FakeModrinthApi api;
  api.add_project({.id = "SHAD0001", .slug = "pack", .title = "Pack", .project_type = "shader",
                   .icon_url = "https://cdn.modrinth.com/icon.png"});
  api.add_project({.id = std::string(mr::kShaderLoaderProject), .slug = "iris", .title = "Iris"});
  api.add_project({.id = "DEPA0001", .slug = "dep-a", .title = "Dep A"});
  api.add_project({.id = "DEPB0001", .slug = "dep-b", .title = "Dep B"});
  api.add_project({.id = "DEPC0001", .slug = "dep-c", .title = "Dep C"});
  api.add_project({.id = "OPTL0001", .slug = "optional", .title = "Optional"});
  // The pack's version is listed under "iris" and not under the instance's "fabric", because
  // shader versions are asked for by shader loader, as the first address checked below shows. The
  // mods around it are looked up under "fabric".
  api.add_version(plan_version("SHAD0001", "SV000001", {"iris"}, {{"DEPA0001", "required"}, {"OPTL0001", "optional"}}));
  // A newer beta of the loader is passed over for the release.
  api.add_version(plan_version(std::string(mr::kShaderLoaderProject), "IV000001", {"fabric"}, {{"DEPB0001", "required"}}));
  api.add_version(plan_version(std::string(mr::kShaderLoaderProject), "IV000002", {"fabric"}, {}, "beta"));
  api.add_version(plan_version("DEPA0001", "AV000001", {"fabric"}, {{"DEPC0001", "required"}}));
  api.add_version(plan_version("DEPB0001", "BV000001", {"fabric"}));
  api.add_version(plan_version("DEPC0001", "CV000001", {"fabric"}));

  // The middle field lists the projects the instance already has, and the plan leaves these out
  // even when a planned version requires them.
  const mr::PlanTarget target{"1.20.1", {"DEPB0001"}, "fabric"};
  auto plan = mr::modrinth_resolve_plan(api.modrinth(), target, "SHAD0001", std::nullopt, content::ContentKind::Shader);
  ASSERT_TRUE(plan) << plan.error().to_string();
  // DEPB0001 is installed already; the optional dependency never enters.
  EXPECT_EQ(plan_ids(*plan), (std::vector<std::string>{"SHAD0001:requested", "YL57xq9U:shaderLoader",
                                                       "DEPA0001:dependency", "DEPC0001:dependency"}));
  // Title and icon come from the project record, while file name and size come from the chosen
  // version, so a plan item joins the answers of two different requests.
  const auto& pack = plan->front();
  EXPECT_EQ(pack.kind, content::ContentKind::Shader);
  EXPECT_EQ(pack.title, "Pack");
  EXPECT_EQ(pack.icon_url, "https://cdn.modrinth.com/icon.png");
  EXPECT_EQ(pack.file_name, "SHAD0001-SV000001.jar");
  EXPECT_EQ(pack.size, 4.0);
  // The id list above cannot show which loader version was picked: the beta has no dependencies
  // and the release needs only the installed DEPB0001, so both would give the same four entries.
  // The version is therefore checked by itself.
  EXPECT_EQ((*plan)[1].version_id, "IV000001");
  // The fake keeps request targets in order. The first two show that versions are asked for in
  // plan order; the last is one bulk request for the project records of all four planned items.
  // Decoded, its ids read ["SHAD0001","YL57xq9U","DEPA0001","DEPC0001"], so the skipped DEPB0001
  // and OPTL0001 are not asked for there.
  const auto targets = api.api_targets();
  EXPECT_EQ(targets.at(0), "/v2/project/SHAD0001/version?loaders=%5B%22iris%22%2C%22optifine%22%5D"
                           "&game_versions=%5B%221.20.1%22%5D");
  EXPECT_EQ(targets.at(1), "/v2/project/YL57xq9U/version?loaders=%5B%22fabric%22%5D&game_versions=%5B%221.20.1%22%5D");
  EXPECT_EQ(targets.back(), "/v2/projects?ids=%5B%22SHAD0001%22%2C%22YL57xq9U%22%2C%22DEPA0001%22%2C%22DEPC0001%22%5D");
}

// The three projects form a cycle, and one of them is reached as both "bee-lib" and "BBBB0001".
// Comparing only the names as written would take these for two projects; the expected list holds
// real ids throughout, even for projects asked for by slug.
TEST(ModrinthPlan, EachProjectOnceWhetherNamedBySlugOrId) {
  FakeModrinthApi api;
  api.add_project({.id = "LLLL0001", .slug = "lith", .title = "Lith"});
  api.add_project({.id = "BBBB0001", .slug = "bee-lib", .title = "Bee"});
  api.add_project({.id = "CCCC0001", .slug = "cee", .title = "Cee"});
  // lith (asked by slug) needs bee-lib by slug and cee by id; cee needs bee by id; bee needs lith.
  api.add_version(plan_version("LLLL0001", "LV000001", {"fabric"}, {{"bee-lib", "required"}, {"CCCC0001", "required"}}));
  api.add_version(plan_version("BBBB0001", "BV000001", {"fabric"}, {{"LLLL0001", "required"}}));
  api.add_version(plan_version("CCCC0001", "CV000001", {"fabric"}, {{"BBBB0001", "required"}}));
  const mr::PlanTarget target{"1.20.1", {}, "fabric"};
  auto plan = mr::modrinth_resolve_plan(api.modrinth(), target, "lith", std::nullopt, content::ContentKind::Mod);
  ASSERT_TRUE(plan) << plan.error().to_string();
  EXPECT_EQ(plan_ids(*plan), (std::vector<std::string>{"LLLL0001:requested", "BBBB0001:dependency",
                                                       "CCCC0001:dependency"}));

  // Pinned: a version of the project (asked by slug) plans; another project's version is refused.
  auto pinned = mr::modrinth_resolve_plan(api.modrinth(), target, "lith", "LV000001", content::ContentKind::Mod);
  ASSERT_TRUE(pinned) << pinned.error().to_string();
  EXPECT_EQ(pinned->front().version_id, "LV000001");
  auto foreign = mr::modrinth_resolve_plan(api.modrinth(), target, "lith", "CV000001", content::ContentKind::Mod);
  ASSERT_FALSE(foreign);
  // The refusal repeats the project as the caller named it, the slug "lith", not the id LLLL0001
  // that it stands for.
  EXPECT_EQ(foreign.error().to_string(), "版本 CV000001 不属于项目 lith");
  // Worded in English by its refusal form, as the command words a content refusal.
  auto wording = foreign.error().wording_args;
  wording["context"] = foreign.error().wording;
  EXPECT_EQ(orvi_test::english_text(launcher_core::LocalText{"error.backend.content.failed", wording}),
            "Version CV000001 does not belong to the project lith.");
}

// The requested project counts as level 0. In the chain of seven, CH7_6 sits at level 6 and is
// still planned; in the chain of eight, CH8_7 would be level 7, so the whole plan fails and no
// shortened one is returned.
TEST(ModrinthPlan, DependencyChainDeeperThanSixFailsNamingIt) {
  FakeModrinthApi api;
  // The length is part of each id, such as CH7_0 and CH8_0, so both chains can live in one fake
  // without sharing a project.
  auto chain = [&](int length) {
    for (int i = 0; i < length; ++i) {
      const std::string id = "CH" + std::to_string(length) + "_" + std::to_string(i);
      api.add_project({.id = id, .slug = "", .title = id});
      std::vector<std::pair<std::string, std::string>> deps;
      // The last project gets no dependency, which ends the chain at exactly `length` projects.
      if (i + 1 < length) deps.push_back({"CH" + std::to_string(length) + "_" + std::to_string(i + 1), "required"});
      api.add_version(plan_version(id, "V" + id, {"fabric"}, deps));
    }
  };
  chain(7);
  chain(8);
  const mr::PlanTarget target{"1.20.1", {}, "fabric"};
  auto seven = mr::modrinth_resolve_plan(api.modrinth(), target, "CH7_0", std::nullopt, content::ContentKind::Mod);
  ASSERT_TRUE(seven) << seven.error().to_string();
  EXPECT_EQ(seven->size(), 7u);
  auto eight = mr::modrinth_resolve_plan(api.modrinth(), target, "CH8_0", std::nullopt, content::ContentKind::Mod);
  ASSERT_FALSE(eight);
  EXPECT_EQ(eight.error().to_string(), "前置依赖超过 6 层，没法安装：CH8_7");
}

TEST(ModrinthPlan, RefusalsEndThePlanWithTheirText) {
  FakeModrinthApi api;
  api.add_project({.id = "PACK0001", .slug = "pack", .title = "Big Pack", .project_type = "modpack"});
  api.add_version(plan_version("PACK0001", "PV000001", {"fabric"}));
  api.add_project({.id = "NOFI0001", .slug = "nofiles", .title = "No Files"});
  auto nofiles = plan_version("NOFI0001", "NV000001", {"fabric"});
  nofiles.files.clear();
  api.add_version(nofiles);
  api.add_project({.id = "NEED0001", .slug = "needs", .title = "Needs"});
  api.add_project({.id = "OLDD0001", .slug = "old", .title = "Old"});
  // NEED0001 itself fits the target; only its dependency, moved to 1.16.5 below, does not. The
  // refusal thus arises one level down, and its text names OLDD0001 rather than the project that
  // was asked for.
  api.add_version(plan_version("NEED0001", "EV000001", {"fabric"}, {{"OLDD0001", "required"}}));
  auto old = plan_version("OLDD0001", "OV000001", {"fabric"});
  old.game_versions = {"1.16.5"};
  api.add_version(old);

  const mr::PlanTarget fabric{"1.20.1", {}, "fabric"};
  const mr::PlanTarget vanilla{"1.20.1", {}, std::nullopt};
  struct Case {
    // A reference, so both targets must outlive the table; they are declared before it in the same
    // scope.
    const mr::PlanTarget& target;
    std::string project;
    content::ContentKind kind;
    std::string text;
  };
  // PACK0001 has a version that fits 1.20.1 and fabric, so its refusal can only come from the
  // project type, not from a failed version lookup.
  const Case cases[] = {
      {vanilla, "NEED0001", content::ContentKind::Mod, "原版实例不能装模组或光影，请新建一个 NeoForge 实例"},
      {vanilla, "NEED0001", content::ContentKind::Shader, "原版实例不能装模组或光影，请新建一个 NeoForge 实例"},
      {fabric, "PACK0001", content::ContentKind::Mod,
       "「Big Pack」不是模组、光影或资源包（Modrinth 上的类型是 modpack），不能装进实例"},
      {fabric, "NOFI0001", content::ContentKind::Mod, "Modrinth 返回的数据有问题：版本 1.0.0+NV000001 没有文件"},
      {fabric, "NEED0001", content::ContentKind::Mod, "OLDD0001 没有适用于 Minecraft 1.20.1 的版本"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    // Drops the requests of the cases before, so that the check at the end of the loop sees only
    // what this case sent.
    api.server().clear_requests();
    auto plan = mr::modrinth_resolve_plan(api.modrinth(), c.target, c.project, std::nullopt, c.kind);
    ASSERT_FALSE(plan);
    EXPECT_EQ(plan.error().to_string(), c.text);
    // Without a loader the refusal comes before any request goes out, so it needs no network.
    if (!c.target.loader) { EXPECT_TRUE(api.api_targets().empty()); }
  }
}

TEST(ModrinthPlan, PlanRoundTripsThroughTheRetryRecipe) {
  // The two items differ in their optional parts: the first has an icon and no page address, the
  // second the reverse, with another source, another delivery and a fractional size. A field lost
  // on the way would show in the final comparison.
  std::vector<mr::PlanItem> plan = {
      {"AAAA0001", "VVVV0001", "Alpha", "1.0", "alpha.jar", 1048576.0, content::ContentKind::Shader,
       "https://cdn.modrinth.com/i.png", mr::PlanReason::Requested, content::ContentSource::Modrinth,
       content::Delivery::Direct, std::nullopt},
      {"123", "456", "Beta", "2.0", "beta.zip", 12.5, content::ContentKind::ResourcePack, std::nullopt,
       mr::PlanReason::ShaderLoader, content::ContentSource::CurseForge, content::Delivery::Manual,
       "https://example.invalid/download"},
  };
  const std::string text = mr::write_plan(plan);
  // Keys come in a fixed order, and a whole size is still written with a decimal part, as
  // 1048576.0.
  EXPECT_TRUE(text.starts_with(R"([{"projectId":"AAAA0001","versionId":"VVVV0001","title":"Alpha",)"
                               R"("versionNumber":"1.0","fileName":"alpha.jar","size":1048576.0,"kind":"shader",)"))
      << text;
  // The recipe goes through its stored form and is read back from that, as a retry would do,
  // rather than being handed over in memory.
  const auto stored = launcher_core::jobs::store_job_retry_recipe(content::kContentInstallRecipe,
                                                                  mr::plan_retry_recipe("inst-1", plan));
  auto recipe = launcher_core::jobs::read_retry_recipe<content::RetryContentInstall>(stored);
  ASSERT_TRUE(recipe) << recipe.error();
  EXPECT_EQ(recipe->instance_id, "inst-1");
  auto back = mr::plan_from_recipe(*recipe);
  ASSERT_TRUE(back) << back.error().to_string();
  EXPECT_EQ(*back, plan);

  // Reading: defaults for source, delivery and the addresses; size as any number; strict texts.
  auto item = [](std::string extra) {
    // This base item has no "size", which is required, so `extra` has to bring it; `extra` starts
    // with its own comma because it is put right after the last key.
    return nlohmann::json::parse(R"([{"projectId":"p","versionId":"v","title":"t","versionNumber":"1",)"
                                 R"("fileName":"f.jar","kind":"mod","reason":"dependency")" + extra + "}]");
  };
  // The whole number 2048 is accepted where the writer would put 2048.0, and the unknown key
  // "extra" is ignored.
  auto plain = mr::read_plan_item_list(item(R"(,"size":2048,"extra":{"newer":true})"));
  ASSERT_TRUE(plain);
  EXPECT_EQ(plain->front().size, 2048.0);
  EXPECT_EQ(plain->front().source, content::ContentSource::Modrinth);
  EXPECT_EQ(plain->front().delivery, content::Delivery::Direct);
  EXPECT_EQ(plain->front().page_url, std::nullopt);
  EXPECT_EQ(mr::write_plan({}), "[]");
  // A missing source takes its default, but an explicit null is refused, and so is a size written
  // as text.
  for (const char* bad : {"", R"(,"size":"2048")", R"(,"size":1,"kind":"resourcepack")", R"(,"size":1,"source":null)"}) {
    SCOPED_TRACE(bad);
    std::string extra = bad;
    auto j = item(extra);
    // The item's text now holds "kind" twice. Setting the value on the parsed object makes the bad
    // one count, whatever the parser did with the repeat.
    if (extra.find("\"kind\"") != std::string::npos) j[0]["kind"] = "resourcepack";
    EXPECT_FALSE(mr::read_plan_item_list(j));
  }
  auto missing = mr::read_plan_item_list(item(""));
  EXPECT_NE(missing.error().to_string().find("size"), std::string::npos);
}

}  // namespace

// The name depends on the instance, on the order of the items, and on the project, version, file
// name and source of each.
TEST(ModrinthPlan, StagingNameFollowsTheInstanceAndEveryPlannedFile) {
  mr::PlanItem a{.project_id = "AAAA0001", .version_id = "VVVV0001", .file_name = "a.jar"};
  mr::PlanItem b{.project_id = "BBBB0002", .version_id = "VVVV0002", .file_name = "b.jar"};
  const std::string name = mr::plan_staging_name("pack", {a, b});
  ASSERT_EQ(name.size(), 32u);
  EXPECT_EQ(name.find_first_not_of("0123456789abcdef"), std::string::npos) << name;
  // The same input gives the same name again, so nothing random or time-based goes into it.
  EXPECT_EQ(mr::plan_staging_name("pack", {a, b}), name);
  auto other_version = b;
  other_version.version_id = "VVVV0003";
  auto other_file = b;
  other_file.file_name = "b2.jar";
  auto curse = b;
  curse.source = content::ContentSource::CurseForge;
  // Fields never run into each other: "pack" + "AAAA..." is not "packA" + "AAA...".
  auto shifted = a;
  // Simply joined, "pack" + "AAAA0001" and "packA" + "AAA0001" both give "packAAAA0001"; the names
  // still have to differ.
  shifted.project_id = "AAA0001";
  // Each entry changes one thing from the base plan, including the mere swap of a and b, and is
  // compared with the base name only, not with the other entries.
  const std::vector<std::pair<std::string, std::vector<mr::PlanItem>>> differing = {
      {"other", {a, b}}, {"pack", {b, a}}, {"pack", {a}}, {"pack", {a, other_version}},
      {"pack", {a, other_file}}, {"pack", {a, curse}}, {"packA", {shifted, b}}};
  for (const auto& [instance, plan] : differing)
    EXPECT_NE(mr::plan_staging_name(instance, plan), name) << instance << " " << plan.size();
}
