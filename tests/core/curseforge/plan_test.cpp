// The CurseForge install plan against the loopback fakes of both platforms: the exact items of a
// chain with a cycle, an installed dependency and every delivery, the shader loader and the
// loader checks, the depth bound, and the plans refused (another class, a file of another
// project, no file, an answer that does not read).
#include <gtest/gtest.h>

#include "core/curseforge/plan.h"
#include "fakes/curseforge_api.h"
#include "fakes/modrinth_api.h"

using namespace launcher_core;
using namespace launcher_core::curseforge;
using content::ContentError;
using content::ContentKind;
using content::Delivery;
using modrinth::PlanItem;
using modrinth::PlanReason;
using orvi_test::FakeCurseForgeApi;
using orvi_test::FakeModrinthApi;
using orvi_test::FakeResponse;

namespace {

// The loader number as it is sent to the API: it shows up as modLoaderType=4 in the expected
// listing address.
constexpr uint32_t kFabric = 4;

// Holds one fake per platform: CurseForge supplies the projects and files, Modrinth is searched
// for files that have no CurseForge address. Each fixture starts empty, so a test registers every
// project and file its plan is meant to reach.
struct CfPlanFixture {
  FakeCurseForgeApi cf;
  FakeModrinthApi mr;
  CurseForgeClient client() const {
    auto http = cf.client();
    return CurseForgeClient{"k-plan", [http] { return http; }};
  }
  // `websiteUrl` ends in a slash while the page addresses built in cf_item do not double it, so
  // the plan has to trim it before adding "download". The class defaults to mods and decides
  // whether the project may be installed at all.
  void mod(uint32_t id, std::string name, uint32_t class_id = kClassMod) {
    cf.add_mod({{"id", id},
                {"name", name},
                {"classId", class_id},
                {"links", {{"websiteUrl", "https://www.curseforge.com/minecraft/mc-mods/" + std::to_string(id) + "/"}}},
                {"logo", {{"thumbnailUrl", "https://media.forgecdn.net/" + std::to_string(id) + ".png"}}}});
  }
  // A release file on the CDN unless `url` says otherwise (null: no address); `deps` are required.
  void file(uint32_t id, uint32_t mod_id, std::vector<uint32_t> deps = {},
            nlohmann::json url = "cdn", std::string sha1 = "", uint32_t release_type = 1) {
    // The display name, file name and length are derived from the id, and cf_item repeats the same
    // formulas. File 100 becomes "F100", "f100.jar" and 1000 bytes; a change here needs the same
    // change there.
    nlohmann::json f = {{"id", id},          {"modId", mod_id},  {"displayName", "F" + std::to_string(id)},
                        {"fileName", "f" + std::to_string(id) + ".jar"}, {"releaseType", release_type},
                        {"fileLength", id * 10}, {"hashes", nlohmann::json::array()},
                        {"dependencies", nlohmann::json::array()}};
    // "cdn" is a marker that is swapped for a CDN address built from the id. Passing nullptr gives
    // a JSON null, which is how a file without a download address is made.
    f["downloadUrl"] = url == "cdn" ? nlohmann::json("https://edge.forgecdn.net/files/" + std::to_string(id) + "/f.jar") : url;
    if (!sha1.empty()) f["hashes"].push_back({{"value", sha1}, {"algo", 1}});
    // Relation type 3 marks a required dependency, the kind that is followed.
    for (auto d : deps) f["dependencies"].push_back({{"modId", d}, {"relationType", 3}});
    f["dependencies"].push_back({{"modId", 999999}, {"relationType", 2}});  // optional: never followed
    cf.add_file(std::move(f));
  }
  // Without `file_id` the resolver chooses from the project's listing; with it, that exact file is
  // requested.
  Result<std::vector<PlanItem>, ContentError> plan(uint32_t project, ContentKind kind, PlanContext ctx,
                                                   std::optional<uint32_t> file_id = std::nullopt) {
    return curseforge_resolve_plan(client(), mr.modrinth(), ctx, project, file_id, kind);
  }
};

// Builds the item the plan should contain for a project and file made by the fixture. Only a
// Manual item has a page address, since that is where the user has to fetch the file by hand.
PlanItem cf_item(uint32_t mod, uint32_t file, std::string title, PlanReason reason, Delivery delivery,
                 ContentKind kind = ContentKind::Mod) {
  PlanItem i;
  i.project_id = std::to_string(mod);
  i.version_id = std::to_string(file);
  i.title = std::move(title);
  i.version_number = "F" + std::to_string(file);
  i.file_name = "f" + std::to_string(file) + ".jar";
  i.size = file * 10.0;
  i.kind = kind;
  i.icon_url = "https://media.forgecdn.net/" + std::to_string(mod) + ".png";
  i.reason = reason;
  i.source = content::ContentSource::CurseForge;
  i.delivery = delivery;
  if (delivery == Delivery::Manual)
    i.page_url = "https://www.curseforge.com/minecraft/mc-mods/" + std::to_string(mod) + "/download/" + std::to_string(file);
  return i;
}

// Shortens a plan to "project:reason" strings in plan order, for tests that care about which items
// are planned and why but not about their other fields.
std::vector<std::string> cf_plan_ids(const std::vector<PlanItem>& plan) {
  std::vector<std::string> out;
  for (const auto& i : plan) out.push_back(i.project_id + ":" + std::string(json::enum_to_string(i.reason)));
  return out;
}

}  // namespace

// The plan lists the requested project first and then its needs in the order they are declared. 10
// leads to 20; 20 leads back to 10, which is already planned, and on to 50 and 60. The cycle ends
// there and no project appears twice.
TEST(CurseForgePlan, ChainWithCycleInstalledDependencyAndEveryDelivery) {
  CfPlanFixture f;
  // 10 needs 20 and 30 (installed, and its own needs are not followed); 20 needs 10 again, 50 and 60.
  // 50 has no address but Modrinth holds the same bytes; 60 has no address and no twin.
  f.mr.add_project({.id = "TWIN0001", .slug = "twin", .title = "Twin"});
  f.mr.add_version(FakeModrinthApi::version("TWIN0001", "TV000001", {"fabric"}, {"1.20.1"}), "twin bytes");
  // The hash is the only link between CurseForge file 500 and the Modrinth version: both describe
  // the same bytes.
  const std::string twin = orvi_test::sha1_hex_of("twin bytes");
  for (auto [id, name] : {std::pair{10u, "Ten"}, {20u, "Twenty"}, {30u, "Thirty"}, {50u, "Fifty"}, {60u, "Sixty"}})
    f.mod(id, name);
  f.file(100, 10, {20, 30});
  f.file(200, 20, {10, 50, 60});
  // Project 70 is never registered in the fake. It stays out of the plan because 30 is installed
  // and its files are not examined.
  f.file(300, 30, {70});
  f.file(500, 50, {}, nullptr, twin);
  // Forty characters make a well-formed SHA-1 that no Modrinth version has, so the search runs,
  // finds nothing and leaves a manual download.
  f.file(600, 60, {}, nullptr, std::string(40, 'a'));
  // Loader, game version and the ids of the projects already installed, in that order.
  const PlanContext ctx{kFabric, "1.20.1", {30}};
  auto plan = f.plan(10, ContentKind::Mod, ctx);
  ASSERT_TRUE(plan) << plan.error().to_string();
  const std::vector<PlanItem> expected{
      cf_item(10, 100, "Ten", PlanReason::Requested, Delivery::Direct),
      cf_item(20, 200, "Twenty", PlanReason::Dependency, Delivery::Direct),
      cf_item(50, 500, "Fifty", PlanReason::Dependency, Delivery::Modrinth),
      cf_item(60, 600, "Sixty", PlanReason::Dependency, Delivery::Manual),
  };
  // Compares whole items, so titles, icons, sizes, delivery and page addresses are checked along
  // with the order.
  EXPECT_EQ(*plan, expected);
  // The listings carry the version and loader filters; the projects are asked once at the end.
  const auto api = f.cf.requests_to("api.curseforge.com");
  ASSERT_FALSE(api.empty());
  EXPECT_EQ(api.front().target, "/v1/mods/10/files?pageSize=50&gameVersion=1.20.1&modLoaderType=4");
  EXPECT_EQ(api.back().path, "/v1/mods");
  // The ids go out in plan order in a single request. Project 30 is absent because it was never
  // planned.
  EXPECT_EQ(nlohmann::json::parse(api.back().body)["modIds"], nlohmann::json({10, 20, 50, 60}));

  // Installed or not, the requested project is planned; with Modrinth failing the twin is manual.
  f.mr.set_mode(FakeModrinthApi::Mode::Status, 503);
  // Project 10 now counts as installed as well. That skips a dependency but not the project the
  // user asked for, so 10 still comes first.
  auto again = f.plan(10, ContentKind::Mod, PlanContext{kFabric, "1.20.1", {10, 30}});
  ASSERT_TRUE(again) << again.error().to_string();
  EXPECT_EQ(cf_plan_ids(*again), (std::vector<std::string>{"10:requested", "20:dependency", "50:dependency",
                                                             "60:dependency"}));
  // Index 2 is project 50, which was delivered through Modrinth above. A failing Modrinth search
  // does not fail the plan; the item falls back to its CurseForge page.
  EXPECT_EQ((*again)[2].delivery, Delivery::Manual);
  EXPECT_EQ((*again)[2].page_url, "https://www.curseforge.com/minecraft/mc-mods/50/download/500");
}

TEST(CurseForgePlan, ShaderLoaderAndLoaderChecks) {
  struct Case {
    const char* name;
    ContentKind kind;
    std::optional<uint32_t> loader;
    std::set<uint32_t> installed;
    std::vector<std::string> ids;  // empty: fails with NeedsLoader
  };
  // A shader needs either a mod loader, in which case the shader loader project is added, or that
  // project already installed. A resource pack needs neither, and a mod always needs a loader.
  // 455508 is the value of kShaderLoaderProject as it appears in a plan.
  const std::vector<Case> cases{
      {"shader on fabric adds the loader", ContentKind::Shader, kFabric, {}, {"80:requested", "455508:shaderLoader"}},
      {"shader with the loader installed", ContentKind::Shader, kFabric, {kShaderLoaderProject}, {"80:requested"}},
      {"shader on vanilla", ContentKind::Shader, std::nullopt, {}, {}},
      {"shader on vanilla with the loader", ContentKind::Shader, std::nullopt, {kShaderLoaderProject}, {"80:requested"}},
      {"resource pack on vanilla", ContentKind::ResourcePack, std::nullopt, {}, {"80:requested"}},
      {"mod on vanilla", ContentKind::Mod, std::nullopt, {}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CfPlanFixture f;
    // Every kind but Shader gets the resource pack class. For the mod row this has no effect, as
    // that plan fails before the project is asked for.
    f.mod(80, "Pack", c.kind == ContentKind::Shader ? kClassShader : kClassResourcePack);
    f.mod(kShaderLoaderProject, "Iris");
    f.file(800, 80);
    f.file(4555080, kShaderLoaderProject);
    auto plan = f.plan(80, c.kind, PlanContext{c.loader, "1.20.1", c.installed});
    if (c.ids.empty()) {
      ASSERT_FALSE(plan);
      EXPECT_EQ(plan.error().kind, ContentError::Kind::NeedsLoader);
      // The loader check comes before any request, so a plan that cannot work costs no API call.
      EXPECT_TRUE(f.cf.requests_to("api.curseforge.com").empty());
      continue;
    }
    ASSERT_TRUE(plan) << plan.error().to_string();
    EXPECT_EQ(cf_plan_ids(*plan), c.ids);
    EXPECT_EQ(plan->front().kind, c.kind);
    // The added shader loader is itself a mod, whatever kind was requested; its item must not
    // inherit Shader.
    if (plan->size() == 2) { EXPECT_EQ((*plan)[1].kind, ContentKind::Mod); }
  }
}

// The first half offers a release (101), a beta (103) and a file of type 3 (102). The release is
// chosen although both others have higher ids. The second half covers what happens when the
// filtered listing is empty.
TEST(CurseForgePlan, ReleaseOverNewerBetasAndAnyVersionForPacks) {
  CfPlanFixture f;
  f.mod(10, "Ten");
  f.file(101, 10, {}, "cdn", "", 1);
  f.file(103, 10, {}, "cdn", "", 2);  // newest, a beta
  f.file(102, 10, {}, "cdn", "", 3);
  auto plan = f.plan(10, ContentKind::Mod, PlanContext{kFabric, "1.20.1", {}});
  ASSERT_TRUE(plan) << plan.error().to_string();
  EXPECT_EQ(plan->front().version_id, "101");

  // A pack with nothing for the game version: listed again without filters.
  f.mod(12, "Pack", kClassResourcePack);
  f.file(120, 12);
  // The fixed answer replaces the listing of project 12 whatever the query, so file 120 never
  // shows up and the second, unfiltered attempt comes back empty too.
  f.cf.answer("/mods/12/files", FakeResponse::text(R"({"data":[]})"));
  auto first = f.plan(12, ContentKind::ResourcePack, PlanContext{std::nullopt, "1.20.1", {}});
  ASSERT_FALSE(first);  // the fake answers the unfiltered listing the same way
  EXPECT_EQ(first.error().kind, ContentError::Kind::NoCompatibleVersion);
  // The error carries the project's title, not its number.
  EXPECT_EQ(first.error().project, "Pack");
  std::vector<std::string> targets;
  // Keeps only the listing requests, since the plan also asks for other things. The first has no
  // modLoaderType because the context has no loader; the second drops gameVersion as well, and
  // there is no third attempt.
  for (const auto& r : f.cf.requests_to("api.curseforge.com"))
    if (r.path == "/v1/mods/12/files") targets.push_back(r.target);
  EXPECT_EQ(targets, (std::vector<std::string>{"/v1/mods/12/files?pageSize=50&gameVersion=1.20.1",
                                               "/v1/mods/12/files?pageSize=50"}));
}

TEST(CurseForgePlan, DependencyDepthBound) {
  // 1 -> 2 -> ... each needing the next: six steps below the request plan, a seventh fails.
  for (uint32_t last : {7u, 8u}) {
    SCOPED_TRACE(last);
    CfPlanFixture f;
    for (uint32_t id = 1; id <= last; ++id) {
      f.mod(id, "M" + std::to_string(id));
      // Each project needs the next one, and the last needs nothing, which ends the chain.
      f.file(id * 100, id, id < last ? std::vector<uint32_t>{id + 1} : std::vector<uint32_t>{});
    }
    auto plan = f.plan(1, ContentKind::Mod, PlanContext{kFabric, "1.20.1", {}});
    if (last == 7) {
      ASSERT_TRUE(plan) << plan.error().to_string();
      EXPECT_EQ(plan->size(), 7u);
    } else {
      ASSERT_FALSE(plan);
      EXPECT_EQ(plan.error().to_string(), "前置依赖超过 6 层，没法安装：CurseForge 项目 8");
    }
  }
}

TEST(CurseForgePlan, RefusalsAndFailuresPlanNothing) {
  // One row per outcome for project 10. An empty `text` means the wording is not fixed and only
  // the error kind and a non-empty message are checked.
  struct Case {
    const char* name;
    std::optional<uint32_t> file_id;
    uint32_t class_id;
    std::optional<FakeResponse> files_answer;  // replaces /mods/files
    std::optional<FakeResponse> listing;       // replaces /mods/10/files
    ContentError::Kind kind;
    std::string text;
  };
  // File 200 exists but belongs to project 20, so finding the file is not enough: its project has
  // to match the one requested. The row "the chosen file" is the one that succeeds, and its `kind`
  // is never read.
  const std::vector<Case> cases{
      {"a world", std::nullopt, kClassWorld, std::nullopt, std::nullopt, ContentError::Kind::Message,
       "「Ten」不是模组、光影或资源包（CurseForge 上的类别是 17），不能装进实例"},
      {"a file of another project", 200u, kClassMod, std::nullopt, std::nullopt, ContentError::Kind::CurseForge,
       "CurseForge 返回的数据有问题：找不到项目 10 的文件 200"},
      {"the chosen file", 100u, kClassMod, std::nullopt, std::nullopt, ContentError::Kind::Message, ""},
      {"no file at all", std::nullopt, kClassMod, std::nullopt, FakeResponse::text(R"({"data":[]})"),
       ContentError::Kind::NoCompatibleVersion, "Ten 没有适用于 Minecraft 1.20.1 的版本"},
      {"a truncated answer", std::nullopt, kClassMod, std::nullopt, FakeResponse::text(R"({"data":[{"id":1)"),
       ContentError::Kind::CurseForge, ""},
      {"trailing garbage", 100u, kClassMod, FakeResponse::text(R"({"data":[]} x)"), std::nullopt,
       ContentError::Kind::CurseForge, ""},
      {"refused", std::nullopt, kClassMod, std::nullopt, FakeResponse::status_only(403),
       ContentError::Kind::CurseForgeDenied, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CfPlanFixture f;
    f.mod(10, "Ten", c.class_id);
    f.mod(20, "Twenty");
    f.file(100, 10);
    f.file(200, 20);
    // The replacement answers are set after the normal data, so each row changes a single reply
    // and leaves the other look-ups working.
    if (c.files_answer) f.cf.answer("/mods/files", *c.files_answer);
    if (c.listing) f.cf.answer("/mods/10/files", *c.listing);
    auto plan = f.plan(10, ContentKind::Mod, PlanContext{kFabric, "1.20.1", {}}, c.file_id);
    // The success row is recognised by its name, so renaming it in the table would send it into
    // the failure checks below.
    if (std::string(c.name) == "the chosen file") {
      ASSERT_TRUE(plan) << plan.error().to_string();
      EXPECT_EQ(cf_plan_ids(*plan), (std::vector<std::string>{"10:requested"}));
      continue;
    }
    ASSERT_FALSE(plan);
    EXPECT_EQ(plan.error().kind, c.kind);
    if (!c.text.empty()) EXPECT_EQ(plan.error().to_string(), c.text);
    else EXPECT_FALSE(plan.error().to_string().empty());
  }
}
