/*
 * Writes small zip archives and checks what read_mmc_pack makes of them: an import plan with its
 * preview, or an error with its exact text. The helpers build mmc-pack.json from component
 * objects, and the fixture writes each archive into a temporary folder that lasts as long as the
 * test. The tests cover a full export, the choice of loader, refused packs, and the limits on
 * patches and local libraries.
 */
#include <gtest/gtest.h>

#include "core/instance/foreign_import.h"

#include <nlohmann/json.hpp>

#include "core/modpack/mmc_pack_reader.h"
#include "support/pack_files.h"
#include "support/temp_dir.h"

using namespace launcher_core::modpack;
using launcher_core::instance::LoaderKind;
using launcher_core::instance::LoaderRef;
using nlohmann::json;

namespace {

// Without a version the key is left out altogether, which the reader treats differently from a
// blank string. The extra keys go in last, so they would replace uid or version if they named
// them.
json component(const std::string& uid, std::optional<std::string> version, json extra = json::object()) {
  json c = {{"uid", uid}};
  if (version) c["version"] = *version;
  for (auto& [k, v] : extra.items()) c[k] = v;
  return c;
}

// The outer braces hold pairs that begin with a string, so they become a JSON object, with the
// list under components.
std::string components(json list) { return json{{"formatVersion", 1}, {"components", std::move(list)}}.dump(); }

class MmcPackTest : public ::testing::Test {
 protected:
  orvi_test::TempDir dir;
  // Numbers the unnamed archives, m0.zip, m1.zip and so on, so that one test can write several.
  int n = 0;
  // The name matters only where a test checks the pack name, which falls back to the archive's
  // file name.
  std::filesystem::path pack(std::vector<orvi_test::PackEntry> entries, const std::string& name = "") {
    const auto path = dir / (name.empty() ? "m" + std::to_string(n++) + ".zip" : name);
    orvi_test::write_pack(path, entries);
    return path;
  }
};

}  // namespace

TEST_F(MmcPackTest, ReadsAPrismExportInOneFolder) {
  // The main class is what lets this patch stand in for the loader, so no separate loader install
  // is needed.
  const std::string forge_patch =
      R"({"formatVersion":1,"uid":"net.minecraftforge","name":" Forge ","version":"47.2.0","mainClass":"cpw.Main","compatibleJavaMajors":[17,21]})";
  // Has no name, so its uid is shown instead, and no component in the list mentions it.
  const std::string extra_patch =
      R"({"formatVersion":1,"uid":"zz.extra","compatibleJavaMajors":[17],"jarMods":[{"MMC-displayname":"Old.zip"}]})";
  // The component list carries decoys. The disabled net.minecraft entry with 1.0 is passed over,
  // the next one has no version and so gives its cachedVersion 1.20.1, net.neoforged without a
  // version does not become the loader, and the spaces around 47.2.0 are trimmed.
  const auto path = pack({{"Pack/", ""},
                          {"Pack/mmc-pack.json",
                           components({component("net.minecraft", std::nullopt, {{"disabled", true}, {"cachedVersion", "1.0"}}),
                                       component("net.minecraft", std::nullopt, {{"cachedVersion", "1.20.1"}}),
                                       component("net.neoforged", std::nullopt),
                                       component("net.minecraftforge", " 47.2.0 ")})},
                          {"Pack/instance.cfg", "name=Prism Pack\nnotes=\\n  \\n  first real line  \\nsecond\nMaxMemAlloc=6144\n"},
                          {"Pack/patches/zz.extra.json", extra_patch},
                          {"Pack/patches/net.minecraftforge.json", forge_patch},
                          {"Pack/libraries/local.jar", "lib"},
                          {"Pack/.minecraft/options.txt", "o"},
                          {"Pack/minecraft/options.txt", "o2"},
                          {"Pack/.minecraft/Orvi/instance.json", "{}"}});
  auto plan = read_mmc_pack(path);
  ASSERT_TRUE(plan) << plan.error().to_string();
  const PackPreview& p = plan->preview;
  EXPECT_EQ(p.format, PackFormat::MultiMc);
  EXPECT_EQ(p.name, "Prism Pack");
  EXPECT_EQ(p.game_version, "1.20.1");
  // The export states no pack version of its own, so the game version is used.
  EXPECT_EQ(p.version, "1.20.1");
  EXPECT_EQ(p.loader, (LoaderRef{LoaderKind::Forge, "47.2.0"}));
  // The notes hold line breaks written as backslash and n. They are decoded, blank lines are
  // skipped, and the first line with text is trimmed.
  EXPECT_EQ(p.summary, "first real line");
  // The jar mod the patches cannot carry is named in the notes.
  ASSERT_TRUE(plan->notes);
  EXPECT_TRUE(plan->notes->starts_with(launcher_core::instance::jar_mods_left_out_note({"Old.zip"}))) << *plan->notes;
  EXPECT_NE(plan->notes->find("first real line"), std::string::npos) << *plan->notes;
  EXPECT_EQ(p.recommended_memory_mb, 6144u);
  EXPECT_EQ(p.patch_count, 2u);
  // Forge comes first although zz.extra.json stands before it in the archive, and the spaces
  // around its name are gone.
  EXPECT_EQ(p.patch_names, (std::vector<std::string>{"Forge", "zz.extra"}));
  // Only versions that every patch accepts remain: 17 and 21 from Forge, 17 from the other, which
  // leaves 17.
  EXPECT_EQ(p.java_majors, std::vector<uint32_t>{17});
  // Files from both .minecraft and minecraft count, while the pack's own Orvi/instance.json is
  // left out so that it cannot pose as the launcher's record.
  EXPECT_EQ(p.override_count, 2u);
  EXPECT_TRUE(plan->skip_loader_install);
  ASSERT_TRUE(plan->component_patches);
  EXPECT_EQ(plan->component_patches->patches[0].uid, "net.minecraftforge");
  EXPECT_EQ(plan->patch_libraries, (std::vector<OverrideEntry>{{"Pack/libraries/local.jar", "local.jar"}}));
  EXPECT_EQ(plan->overrides, (std::vector<OverrideEntry>{{"Pack/.minecraft/options.txt", "options.txt"},
                                                         {"Pack/minecraft/options.txt", "options.txt"}}));
}

TEST_F(MmcPackTest, LoaderKindFollowsGameVersionAndMarkers) {
  struct Case {
    std::string game;
    bool legacy_marker;
    LoaderKind kind;
  };
  // The game version alone decides here: a beta gives Babric, 1.3.2 and 1.12.2 give Legacy Fabric,
  // and 1.14 gives plain Fabric.
  const std::vector<Case> cases = {{"b1.7.3", false, LoaderKind::Babric}, {"1.12.2", false, LoaderKind::LegacyFabric},
                                   {"1.3.2", false, LoaderKind::LegacyFabric}, {"1.14", false, LoaderKind::Fabric}};
  for (const auto& c : cases) {
    json list = {component("net.minecraft", c.game), component("net.fabricmc.fabric-loader", "0.15.0")};
    if (c.legacy_marker) list.push_back(component("net.legacyfabric.intermediary", c.game));
    // No instance.cfg gives a name, so it comes from the file name. Only the last extension is
    // dropped, which keeps the dot in "My Pack.beta".
    auto plan = read_mmc_pack(pack({{"mmc-pack.json", components(list)}}, "My Pack.beta.zip"));
    ASSERT_TRUE(plan) << c.game << " " << plan.error().to_string();
    EXPECT_EQ(plan->preview.loader->kind, c.kind) << c.game;
    EXPECT_EQ(plan->preview.name, "My Pack.beta");
    // The archive has no patch that provides the loader, so it still has to be installed.
    EXPECT_FALSE(plan->skip_loader_install);
  }
  // The legacy marker makes any Fabric pack a Legacy Fabric one, which 1.20.1 cannot carry.
  auto marked = read_mmc_pack(pack({{"mmc-pack.json", components({component("net.minecraft", "1.20.1"),
                                                                  component("net.fabricmc.fabric-loader", "0.15.0"),
                                                                  component("net.legacyfabric.intermediary", "1.20.1")})}}));
  ASSERT_FALSE(marked);
  EXPECT_EQ(marked.error().text, "Minecraft 1.20.1 的 Legacy Fabric 0.15.0（包内未自带对应 patches 补丁）");
  auto fabric_131 = read_mmc_pack(pack({{"mmc-pack.json", components({component("net.minecraft", "1.3.1"),
                                                                      component("net.fabricmc.fabric-loader", "0.15.0")})}}));
  ASSERT_FALSE(fabric_131);
  EXPECT_EQ(fabric_131.error().kind, ModpackError::Kind::UnsupportedLoader);
  // 1.3.1 lies just below the 1.3.2 accepted above, and the message calls the loader plain Fabric.
  EXPECT_EQ(fabric_131.error().text, "Minecraft 1.3.1 的 Fabric 0.15.0（包内未自带对应 patches 补丁）");

  auto lwjgl = read_mmc_pack(pack({{"mmc-pack.json", components({component("net.minecraft", "1.20.1"), component("org.lwjgl3", "3.3.1")})}}));
  ASSERT_TRUE(lwjgl);
  ASSERT_TRUE(lwjgl->component_patches);
  // LWJGL 3 alone yields a patch set with no patches in it, there only to carry this switch. When
  // org.lwjgl is listed as well, as below, no patch set is made.
  EXPECT_TRUE(lwjgl->component_patches->replace_lwjgl2);
  EXPECT_TRUE(lwjgl->component_patches->patches.empty());
  auto both = read_mmc_pack(pack({{"mmc-pack.json", components({component("net.minecraft", "1.20.1"), component("org.lwjgl3", "3"),
                                                                component("org.lwjgl", "2")})}}));
  ASSERT_TRUE(both);
  EXPECT_FALSE(both->component_patches);
}

TEST_F(MmcPackTest, FaultsGiveTheirTexts) {
  const std::string bad = "整合包有问题：";
  // An empty text stands for a message of which only the common prefix is checked.
  struct Case {
    std::vector<orvi_test::PackEntry> entries;
    std::string text;
  };
  // The first pack has a second entry at the top level, so Pack is not taken as its root folder.
  // In the third the version is blank rather than absent, so cachedVersion does not step in. The
  // mode 0120777 marks an archive entry as a symbolic link.
  const std::vector<Case> cases = {
      {{{"Pack/mmc-pack.json", "{}"}, {"other.txt", "x"}}, bad + "缺少 mmc-pack.json，不是 MultiMC / Prism 整合包"},
      {{{"mmc-pack.json", "{"}}, ""},
      {{{"mmc-pack.json", components({component("net.minecraft", "   ", {{"cachedVersion", "1.20.1"}})})}},
       bad + "mmc-pack.json 缺少 Minecraft 版本号"},
      // A patch that is not a version file: the text of the version error, whole.
      {{{"mmc-pack.json", components({component("net.minecraft", "1.20.1")})}, {"patches/x.json", "{"}},
       bad + "版本 x.json 的描述文件格式不对"},
      {{{"mmc-pack.json", components({component("net.minecraft", "1.20.1")})}, {"libraries/a.jar", "x", 0120777}},
       "出于安全考虑拒绝导入：包含符号链接：libraries/a.jar"},
      // A patch the launcher will not use is refused with its bare reason.
      {{{"mmc-pack.json", components({component("net.minecraft", "1.20.1")})},
        {"patches/a.json", R"({"uid":"a","libraries":[{"name":"g:a:1","url":"http://x/"}]})"}},
       "出于安全考虑拒绝导入：补丁 a 包含非 HTTPS 下载地址：http://x/"},
  };
  for (size_t i = 0; i < cases.size(); ++i) {
    auto plan = read_mmc_pack(pack(cases[i].entries));
    ASSERT_FALSE(plan) << i;
    if (cases[i].text.empty()) EXPECT_TRUE(plan.error().to_string().starts_with(bad)) << plan.error().to_string();
    else EXPECT_EQ(plan.error().to_string(), cases[i].text) << i;
  }
  // A Forge patch without main class, libraries or tweakers does not provide the loader.
  auto empty_patch = read_mmc_pack(pack({{"mmc-pack.json", components({component("net.minecraft", "1.12.2"),
                                                                      component("net.minecraftforge", "14.23.5")})},
                                         {"patches/net.minecraftforge.json", R"({"formatVersion":1,"uid":"net.minecraftforge"})"}}));
  ASSERT_TRUE(empty_patch) << empty_patch.error().to_string();
  // The patch is accepted, but the loader still has to be installed because the patch brings
  // nothing to launch with.
  EXPECT_FALSE(empty_patch->skip_loader_install);
}

TEST_F(MmcPackTest, PatchesInAnyLetterCaseAreReadAndLocalLibrariesAreCapped) {
  const std::string custom = R"({"formatVersion":1,"uid":"org.example.custom","name":"Custom Patch"})";
  const std::string game = components({component("net.minecraft", "1.20.1")});
  // The extension is compared without regard to case. The patch must be found from its file alone,
  // since the component list names only Minecraft.
  for (const std::string ext : {".json", ".JSON", ".Json"}) {
    auto plan = read_mmc_pack(pack({{"mmc-pack.json", game}, {"patches/org.example.custom" + ext, custom}}));
    ASSERT_TRUE(plan) << plan.error().to_string();
    EXPECT_EQ(plan->preview.patch_names, std::vector<std::string>{"Custom Patch"}) << ext;
  }
  // Libraries that together state more than 512 MiB are refused; exactly 512 MiB is not.
  for (const auto& [second, refused] : std::vector<std::pair<uint32_t, bool>>{{256u << 20, false}, {(256u << 20) + 1, true}}) {
    const auto path = pack({{"mmc-pack.json", game}, {"libraries/a.jar", "a", std::nullopt, false, true},
                            {"libraries/b.jar", "b", std::nullopt, false, true}});
    // Changes only the size the archive states, while the content remains one byte. The limit is
    // thus checked against stated sizes, 256 MiB here plus 256 MiB or one byte more, and the test
    // needs no large files.
    orvi_test::set_stated_size(path, "libraries/a.jar", 256u << 20);
    orvi_test::set_stated_size(path, "libraries/b.jar", second);
    auto plan = read_mmc_pack(path);
    if (refused) {
      ASSERT_FALSE(plan);
      EXPECT_EQ(plan.error().to_string(), "出于安全考虑拒绝导入：本地补丁库总大小超过上限");
    } else {
      EXPECT_TRUE(plan) << plan.error().to_string();
    }
  }
  auto unsafe = read_mmc_pack(pack({{"mmc-pack.json", game}, {"libraries/../x.jar", "x"}}));
  ASSERT_FALSE(unsafe);
  // The path in the message is relative to libraries, the folder that the entry tries to leave.
  EXPECT_EQ(unsafe.error().to_string(), "出于安全考虑拒绝导入：本地库路径不安全（不允许用 .. 跳出目录：../x.jar）");
}
