// The retry recipes of every subsystem, stored and read through the jobs module's recipe store
// and dispatched by kind through the starter registry.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "core/content/retry_recipes.h"
#include "core/instance/retry_recipe.h"
#include "core/java/retry_recipe.h"
#include "core/jobs/retry.h"
#include "core/modpack/retry_recipes.h"
#include "jobs_test_support.h"

using namespace jobs_test;
using nlohmann::json;
namespace content = launcher_core::content;
namespace instance = launcher_core::instance;
namespace java = launcher_core::java;
namespace modpack = launcher_core::modpack;

namespace {
// Recipes are passed around as shared pointers to const JSON, so the value is moved in once and
// cannot change afterwards.
JsonValuePtr value(json j) { return std::make_shared<const json>(std::move(j)); }

// Every kind registered with a starter that only says it ran.
void add_all_kinds(RetryStarters& s) {
  // The generic parameter lets one lambda serve as starter for every recipe type below. It never
  // fails, so a refusal seen in these tests comes from reading the recipe or looking up its kind,
  // not from starting a job.
  auto ok = [](const auto&) -> Result<std::string, JobError> { return std::string("started"); };
  // The template argument names the type a recipe of this kind is read into, so kind and type must
  // be paired correctly: a wrong pair would still compile, but recipes would be judged by another
  // type's fields.
  s.add<instance::RetryCreateInstance>(std::string(instance::kCreateInstanceRecipe), ok);
  s.add<content::RetryContentInstall>(std::string(content::kContentInstallRecipe), ok);
  s.add<content::RetryContentUpdate>(std::string(content::kContentUpdateRecipe), ok);
  s.add<content::RetryMapInstall>(std::string(content::kMapInstallRecipe), ok);
  s.add<modpack::RetryModpackInstall>(std::string(modpack::kModpackInstallRecipe), ok);
  s.add<modpack::RetryModpackFile>(std::string(modpack::kModpackFileRecipe), ok);
  s.add<java::RetryJava>(std::string(java::kJavaRecipe), ok);
}
}  // namespace

TEST(RetryRecipe, Reading) {
  struct Case {
    const char* text;
    bool readable;
  };
  // The rows fix what each reader tolerates. Unknown keys and any key order are accepted. The Java
  // major must be a JSON integer from 0 to 4294967295: 4294967296 is one too many, and 17.0 is
  // refused because it parses as a floating-point number. An optional field may be absent or null,
  // but a value of the wrong type refuses the whole recipe instead of being ignored. Lists must be
  // present, may be empty, and must hold only objects.
  const std::vector<Case> cases = {
      {R"({"kind":"java","major":17,"other":[1]})", true},
      {R"({"major":17,"kind":"java"})", true},
      {R"({"kind":"java","major":0})", true},
      {R"({"kind":"java","major":4294967295})", true},
      {R"({"kind":"java","major":-1})", false},
      {R"({"kind":"java","major":4294967296})", false},
      {R"({"kind":"java","major":17.0})", false},
      {R"({"kind":"java","major":"17"})", false},
      {R"({"kind":"java"})", false},
      {R"({"major":17})", false},
      {R"({"kind":3})", false},
      {R"({})", false},
      {R"([])", false},
      {R"(["java",17])", false},
      {R"(null)", false},
      {R"({"kind":"createInstance","name":"a","gameVersion":"1.20.1","loader":null})", true},
      {R"({"kind":"createInstance","name":"a","gameVersion":"1.20.1","loader":{"kind":"quilt","version":"1"}})", true},
      {R"({"kind":"createInstance","name":"a","gameVersion":"1.20.1","loader":{"kind":"fabric"}})", false},
      {R"({"kind":"createInstance","name":"a","gameVersion":"1.20.1","loader":{"kind":"rift","version":"1"}})", false},
      {R"({"kind":"createInstance","name":"a","gameVersion":"1.20.1","loader":[]})", false},
      {R"({"kind":"createInstance","name":null,"gameVersion":"1.20.1"})", false},
      {R"({"kind":"createInstance","name":"a","gameVersion":"1.20.1","neoforge":5})", false},
      {R"({"kind":"modpackInstall","projectId":"p","versionId":"v","title":"t"})", false},
      {R"({"kind":"modpackInstall","projectId":"p","versionId":"v","title":"t","source":"modrinth","name":null,"joinServer":null})", true},
      {R"({"kind":"modpackInstall","projectId":"p","versionId":"v","title":"t","source":"curseForge","joinServer":{"name":"s","address":"a:1"}})", true},
      {R"({"kind":"modpackInstall","projectId":"p","versionId":"v","title":"t","source":"ftb"})", false},
      {R"({"kind":"modpackInstall","projectId":"p","versionId":"v","title":"t","source":"modrinth","joinServer":{"name":"s"}})", false},
      {R"({"kind":"contentInstall","instanceId":"i","plan":[]})", true},
      {R"({"kind":"contentInstall","instanceId":"i","plan":[{"a":1}]})", true},
      {R"({"kind":"contentInstall","instanceId":"i","plan":[1]})", false},
      {R"({"kind":"contentInstall","instanceId":"i","plan":null})", false},
      {R"({"kind":"contentInstall","instanceId":"i"})", false},
      {R"({"kind":"contentUpdate","instanceId":"i","updates":[{}]})", true},
      {R"({"kind":"contentUpdate","instanceId":"i","updates":[{},"x"]})", false},
      {R"({"kind":"mapInstall","instanceId":"i","projectId":"p","title":"t"})", true},
      {R"({"kind":"mapInstall","instanceId":"i","projectId":"p"})", false},
      {R"({"kind":"modpackFile","path":"/x/pack.zip"})", true},
      {R"({"kind":"modpackFile","path":"/x/pack.zip","name":7})", false},
  };
  RetryStarters starters;
  add_all_kinds(starters);
  for (const auto& c : cases) {
    // The check returns an error or nothing, so an empty result means the recipe can be read.
    auto refused = starters.check(value(json::parse(c.text)));
    EXPECT_EQ(!refused, c.readable) << c.text;
    if (refused) {
      // Broken fields, a missing or non-string kind, and JSON that is not an object all count as
      // having no recipe. RetryUnavailable is kept for a readable kind without a starter; kinds
      // match by exact case, so "Java" with a valid major still ends there.
      EXPECT_EQ(refused->kind, JobError::Kind::NoRecipe) << c.text;
    }
  }
  // A kind nobody registered cannot be retried in this version.
  for (const char* text : {R"({"kind":"nope"})", R"({"kind":"Java","major":17})"})
    EXPECT_EQ(starters.check(value(json::parse(text)))->kind, JobError::Kind::RetryUnavailable) << text;

  // Reads into the typed struct directly, without the registry, to show that the extra key leaves
  // the value intact.
  auto r = read_retry_recipe<java::RetryJava>(value(json::parse(R"({"kind":"java","major":17,"x":1})")));
  EXPECT_EQ(r->major, 17u);
  // A recipe may name its loader through a lone "neoforge" version instead of a loader object.
  // Reading leaves the loader field empty, and effective_loader() builds the pair from that
  // version, so code that needs the loader must ask effective_loader() and not the field.
  auto old = read_retry_recipe<instance::RetryCreateInstance>(value(json::parse(
      R"({"kind":"createInstance","name":"a","gameVersion":"1.20.1","neoforge":"20.1.5"})")));
  EXPECT_FALSE(old->loader);
  EXPECT_EQ(old->effective_loader(), (instance::RecipeLoader{"neoforge", "20.1.5"}));
  // Only the kind is looked at here: this recipe has no major and would fail the full check, yet
  // its kind is still reported. A kind that is not a string, or a null pointer, gives nothing.
  EXPECT_EQ(stored_retry_kind(value(json::parse(R"({"kind":"java"})"))), "java");
  EXPECT_FALSE(stored_retry_kind(value(json::parse(R"({"kind":3})"))));
  EXPECT_FALSE(stored_retry_kind(nullptr));
}

// The expected strings are compared byte for byte. nlohmann's default object keeps its keys in
// sorted order, so the order in which a writer sets its fields does not show, and "kind" lands
// among the other keys instead of in front.
TEST(RetryRecipe, WritingKeepsKeysSorted) {
  // An empty loader and an empty neoforge version are left out of the written object altogether,
  // unlike the pack recipes below, which write their empty optionals as null. Readers have to
  // accept both forms.
  auto vanilla = store_job_retry_recipe(instance::kCreateInstanceRecipe,
                                        instance::RetryCreateInstance{"生存", "1.20.1", std::nullopt, std::nullopt});
  EXPECT_EQ(vanilla->dump(), R"({"gameVersion":"1.20.1","kind":"createInstance","name":"生存"})");
  auto modded = store_job_retry_recipe(
      instance::kCreateInstanceRecipe,
      instance::RetryCreateInstance{"a", "1.20.1", instance::RecipeLoader{"fabric", "0.15.0"}, std::nullopt});
  EXPECT_EQ(modded->dump(),
            R"({"gameVersion":"1.20.1","kind":"createInstance","loader":{"kind":"fabric","version":"0.15.0"},"name":"a"})");
  auto pack = store_job_retry_recipe(modpack::kModpackInstallRecipe,
                                     modpack::RetryModpackInstall{"p", "v", "t", std::nullopt, "modrinth", std::nullopt});
  EXPECT_EQ(pack->dump(),
            R"({"joinServer":null,"kind":"modpackInstall","name":null,"projectId":"p","source":"modrinth","title":"t","versionId":"v"})");
  auto joined = store_job_retry_recipe(
      modpack::kModpackInstallRecipe,
      modpack::RetryModpackInstall{"p", "v", "t", "包", "curseForge", modpack::ServerJoin{"s", "a:1"}});
  EXPECT_EQ(joined->dump(),
            R"({"joinServer":{"address":"a:1","name":"s"},"kind":"modpackInstall","name":"包","projectId":"p","source":"curseForge","title":"t","versionId":"v"})");
  auto file = store_job_retry_recipe(modpack::kModpackFileRecipe,
                                     modpack::RetryModpackFile{"/x/pack.zip", std::nullopt});
  EXPECT_EQ(file->dump(), R"({"kind":"modpackFile","name":null,"path":"/x/pack.zip"})");
  // Plan entries are carried as raw JSON. Sorting reaches nested objects, so z's "b","a" comes out
  // as "a","b", while arrays keep their order: [2.5,null] is unchanged.
  auto plan = store_job_retry_recipe(
      content::kContentInstallRecipe,
      content::RetryContentInstall{"i", {json::parse(R"({"z":{"b":1,"a":[2.5,null]},"y":"x"})")}});
  EXPECT_EQ(plan->dump(), R"({"instanceId":"i","kind":"contentInstall","plan":[{"y":"x","z":{"a":[2.5,null],"b":1}}]})");
  // An empty list is written as [] and not dropped, which matters because a list recipe without
  // its list is refused on reading.
  EXPECT_EQ(store_job_retry_recipe(content::kContentUpdateRecipe, content::RetryContentUpdate{"i", {}})->dump(),
            R"({"instanceId":"i","kind":"contentUpdate","updates":[]})");
  EXPECT_EQ(store_job_retry_recipe(content::kMapInstallRecipe, content::RetryMapInstall{"i", "p", "t"})->dump(),
            R"({"instanceId":"i","kind":"mapInstall","projectId":"p","title":"t"})");
  EXPECT_EQ(store_job_retry_recipe(java::kJavaRecipe, java::RetryJava{17})->dump(), R"({"kind":"java","major":17})");
  // A pack path that is not valid UTF-8 cannot be stored: the job starts without a recipe.
  EXPECT_FALSE(store_job_retry_recipe(modpack::kModpackFileRecipe,
                                      modpack::RetryModpackFile{std::string("/tmp/\xff.zip"), std::nullopt}));
  // Written recipes read back as they were.
  RetryStarters starters;
  add_all_kinds(starters);
  // Ties the two halves together: what the writers produce must pass the same check as the table
  // above, including the null name and joinServer and the omitted loader.
  for (auto& v : {vanilla, modded, pack, joined, file, plan})
    EXPECT_FALSE(starters.check(v)) << v->dump();
  // Passing the check says only that the recipe is readable, so the fields are compared as well:
  // the nested server and the non-ASCII name must come back unchanged.
  auto back = read_retry_recipe<modpack::RetryModpackInstall>(joined);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->join_server, (modpack::ServerJoin{"s", "a:1"}));
  EXPECT_EQ(back->name, "包");
}
