/*
 * Writes small CurseForge archives to a temporary directory and checks what the manifest reader
 * makes of them. cf_manifest builds a valid manifest that a test can alter key by key, and the
 * fixture's read() zips it as manifest.json and passes the path to read_curseforge_manifest. One
 * test covers accepted packs, from loader choice to override mapping; the other pins the messages
 * of refused ones. Several rows of the two tables sit on either side of a supported game version,
 * so moving such a limit touches both.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "core/modpack/curseforge_pack.h"
#include "support/pack_files.h"
#include "support/temp_dir.h"

using namespace launcher_core::modpack;
using namespace launcher_core::modpack::curseforge;
using launcher_core::instance::LoaderKind;
using launcher_core::instance::LoaderRef;
using nlohmann::json;

namespace {

// Keys in extra act on the top level: a null erases the key, and another value replaces it whole,
// without merging. Passing "minecraft" therefore discards the game version and loaders given as
// arguments. The first default file says nothing about required, which lets a test see the
// default.
json cf_manifest(std::string game, json loaders, json extra = json::object()) {
  json m = {{"minecraft", {{"version", std::move(game)}, {"modLoaders", std::move(loaders)}}},
            {"manifestType", "minecraftModpack"},
            {"manifestVersion", 1},
            {"name", "CF Pack"},
            {"version", "2.0"},
            {"author", " someone "},
            {"files", json::array({{{"projectID", 10}, {"fileID", 20}}, {{"projectID", 11}, {"fileID", 21}, {"required", false}}})}};
  for (auto& [k, v] : extra.items()) {
    if (v.is_null()) m.erase(k);
    else m[k] = v;
  }
  return m;
}

json one_loader(const std::string& id) { return json::array({{{"id", id}, {"primary", true}}}); }

const std::string kUnsupportedTail =
    " 整合包（当前支持原版、NeoForge、Fabric、Quilt、Legacy Fabric、Babric 与 Forge 1.5.2+）";

class CurseForgePackTest : public ::testing::Test {
 protected:
  orvi_test::TempDir dir;
  int n = 0;
  // The counter gives each call its own archive name, so several reads in one test do not
  // overwrite each other.
  launcher_core::Result<CurseForgePack, ModpackError> read(const std::string& manifest, std::vector<orvi_test::PackEntry> more = {}) {
    const auto path = dir / ("c" + std::to_string(n++) + ".zip");
    more.insert(more.begin(), orvi_test::PackEntry{"manifest.json", manifest});
    orvi_test::write_pack(path, more);
    return read_curseforge_manifest(path);
  }
};

}  // namespace

TEST_F(CurseForgePackTest, ReadsManifestLoaderAndOverrides) {
  // Forge stands second but is marked primary, so it wins over Fabric. The slashes around
  // "/overrides/" do not prevent a match: "overrides/config/a.toml" becomes "config/a.toml", while
  // "overrides/Orvi/x" is left out and "other/b" lies outside the folder.
  auto pack = read(cf_manifest("1.20.1", json::array({{{"id", "fabric-0.15.7"}}, {{"id", "forge-47.2.0"}, {"primary", true}}}),
                               {{"overrides", "/overrides/"}})
                       .dump(),
                   {{"overrides/config/a.toml", "a"}, {"overrides/Orvi/x", "skipped"}, {"other/b", "b"}});
  ASSERT_TRUE(pack) << pack.error().to_string();
  EXPECT_EQ(pack->loader, (LoaderRef{LoaderKind::Forge, "47.2.0"}));
  EXPECT_EQ(pack->manifest.author, " someone ");
  ASSERT_EQ(pack->manifest.files.size(), 2u);
  EXPECT_TRUE(pack->manifest.files[0].required);
  EXPECT_FALSE(pack->manifest.files[1].required);
  EXPECT_EQ(pack->override_entries, (std::vector<OverrideEntry>{{"overrides/config/a.toml", "config/a.toml"}}));
  EXPECT_EQ(pack->path_table.at("config/a.toml").layer, 1);

  struct Loader {
    std::string game;
    json loaders;
    std::optional<LoaderRef> loader;
  };
  // With no primary mark the first loader is taken. What follows the loader's name and dash is
  // kept as it stands, so "forge-1.20.1-47.2.0" gives "1.20.1-47.2.0", and "forge-" passes with an
  // empty version.
  const std::vector<Loader> accepted = {
      {"1.20.1", json::array({{{"id", "fabric-0.15.7"}}, {{"id", "forge-47.2.0"}}}), LoaderRef{LoaderKind::Fabric, "0.15.7"}},
      {"1.20.1", json::array(), std::nullopt},
      {"1.20.1", one_loader("forge-1.20.1-47.2.0"), LoaderRef{LoaderKind::Forge, "1.20.1-47.2.0"}},
      {"1.20.1", one_loader("forge-"), LoaderRef{LoaderKind::Forge, ""}},
      {"1.20.1", one_loader("neoforge-20.4.80"), LoaderRef{LoaderKind::NeoForge, "20.4.80"}},
      {"1.5.2", one_loader("forge-7.8.1"), LoaderRef{LoaderKind::Forge, "7.8.1"}},
      {"b1.7.3", one_loader("babric-0.16.2"), LoaderRef{LoaderKind::Babric, "0.16.2"}},
      {"1.8.9", one_loader("legacyfabric-0.14.0"), LoaderRef{LoaderKind::LegacyFabric, "0.14.0"}},
      {"1.13.2", one_loader("legacy-fabric-0.14.0"), LoaderRef{LoaderKind::LegacyFabric, "0.14.0"}},
  };
  for (const auto& c : accepted) {
    auto read_one = read(cf_manifest(c.game, c.loaders).dump());
    ASSERT_TRUE(read_one) << c.loaders.dump() << " " << read_one.error().to_string();
    EXPECT_EQ(read_one->loader, c.loader) << c.loaders.dump();
  }
}

TEST_F(CurseForgePackTest, FaultsGiveTheirTexts) {
  const std::string bad = "整合包有问题：";
  struct Case {
    std::string manifest;
    std::string text;
  };
  const json ok = cf_manifest("1.20.1", json::array());
  // A missing manifestType is reported as empty text and a missing manifestVersion as 0. Types and
  // loader ids are compared with their case, so "Forge-47.2.0" is refused where "forge-47.2.0"
  // passes, and "forge" without a dash is not recognised. The version part must also be a valid
  // file name, hence the refusal of "fabric-../../x".
  const std::vector<Case> cases = {
      {cf_manifest("1.20.1", json::array(), {{"manifestType", nullptr}}).dump(), bad + "不支持的整合包格式（manifestType ，manifestVersion 1）"},
      {cf_manifest("1.20.1", json::array(), {{"manifestType", nullptr}, {"manifestVersion", nullptr}}).dump(),
       bad + "不支持的整合包格式（manifestType ，manifestVersion 0）"},
      {cf_manifest("1.20.1", json::array(), {{"manifestType", "MinecraftModpack"}}).dump(),
       bad + "不支持的整合包格式（manifestType MinecraftModpack，manifestVersion 1）"},
      {cf_manifest("1.20.1", json::array(), {{"manifestVersion", 2}}).dump(), bad + "不支持的整合包格式（manifestType minecraftModpack，manifestVersion 2）"},
      {cf_manifest("   ", json::array()).dump(), bad + "整合包没写游戏版本"},
      {cf_manifest(" 1.20.1", one_loader("forge-47.2.0")).dump(), "暂不支持 Forge 47.2.0" + kUnsupportedTail},
      {cf_manifest("1.20.1", one_loader("Forge-47.2.0")).dump(), "暂不支持 Forge 47.2.0" + kUnsupportedTail},
      {cf_manifest("1.20.1", one_loader("rift-1.0")).dump(), "暂不支持 rift 1.0" + kUnsupportedTail},
      {cf_manifest("1.20.1", one_loader("forge")).dump(), bad + "认不出加载器：forge"},
      {cf_manifest("1.20", one_loader("neoforge-20.4.80")).dump(), "暂不支持 NeoForge 20.4.80" + kUnsupportedTail},
      {cf_manifest("1.5.1", one_loader("forge-7.7.0")).dump(), "暂不支持 Forge 7.7.0" + kUnsupportedTail},
      {cf_manifest("1.14", one_loader("legacyfabric-0.14.0")).dump(), "暂不支持 Legacy Fabric 0.14.0" + kUnsupportedTail},
      {cf_manifest("1.7.3", one_loader("babric-0.16.2")).dump(), "暂不支持 Babric 0.16.2" + kUnsupportedTail},
      {cf_manifest("1.20.1", one_loader("fabric-../../x")).dump(), "出于安全考虑拒绝导入：路径不安全（文件名不合法：../../x）"},
      {cf_manifest("1.20.1", json::array(), {{"overrides", "../x"}}).dump(), "出于安全考虑拒绝导入：路径不安全（不允许用 .. 跳出目录：../x）"},
  };
  for (const auto& c : cases) {
    auto r = read(c.manifest);
    ASSERT_FALSE(r) << c.manifest;
    EXPECT_EQ(r.error().to_string(), c.text) << c.manifest;
  }
  // Ids must fit an unsigned 32-bit number: -1 is below the range and 4294967296 is one past its
  // top.
  for (const json& files : {json::array({{{"projectID", -1}, {"fileID", 1}}}), json::array({{{"projectID", 4294967296}, {"fileID", 1}}})}) {
    auto r = read(cf_manifest("1.20.1", json::array(), {{"files", files}}).dump());
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().to_string().starts_with(bad + "manifest.json 格式不对：")) << r.error().to_string();
  }
  auto backslash = read(cf_manifest("1.20.1", json::array(), {{"overrides", "overrides\\"}}).dump(), {{"overrides/a", "a"}});
  ASSERT_TRUE(backslash);
  EXPECT_EQ(backslash->override_entries.size(), 1u);
  // The replaced minecraft object has no modLoaders, which the reader accepts, and a null
  // recommendedRam reads as absent, not as a format fault.
  auto null_ram = read(cf_manifest("1.20.1", json::array(), {{"minecraft", {{"version", "1.20.1"}, {"recommendedRam", nullptr}}}}).dump());
  ASSERT_TRUE(null_ram);
  EXPECT_EQ(null_ram->manifest.minecraft.recommended_ram, std::nullopt);

  // write_pack is called directly because read() would add a manifest at the root, and this pack
  // must have one in a subfolder alone.
  const auto nested = dir / "nested.zip";
  orvi_test::write_pack(nested, {{"pack/manifest.json", ok.dump()}});
  auto missing = read_curseforge_manifest(nested);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().to_string(), bad + "缺少 manifest.json，不是 CurseForge 整合包");
}
