/*
 * Pins the text that the export writes for three pack formats: the Modrinth index, the CurseForge
 * manifest with its HTML mod list, and the MultiMC files. The tests fill an ExportPlan and a
 * ResolvedPack by hand and mostly compare whole documents, so key order, indentation and the final
 * newline are part of the result. The plan supplies game version, loader and overrides, while
 * linked items reach the index and manifest builders as separate pointers. A last test covers the
 * default archive name and the ending added to a chosen path.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/modpack/export/documents.h"

using namespace launcher_core::modpack::pack_export;
using launcher_core::instance::LoaderKind;
using launcher_core::instance::LoaderRef;

namespace {

// Carries links for both platforms, so one item can feed either builder. No file is created under
// /x/; the 1234 in the documents comes from the item itself.
ExportPlanItem linked_item(std::string rel, ExportGroup group) {
  ExportPlanItem item;
  item.key = rel;
  item.files.push_back(ExportFile{rel, "/x/" + rel, 1234});
  item.sha1 = "aa11";
  item.modrinth_link = ModrinthLink{"https://cdn.modrinth.com/data/a/" + rel, "bb22"};
  item.curseforge_link = CurseForgeLink{"Name", "", std::nullopt, 42, 4242};
  item.group = group;
  item.is_content_file = true;
  return item;
}

ResolvedPack pack_fields(std::optional<std::string> summary = std::nullopt, std::optional<uint32_t> memory = std::nullopt) {
  return ResolvedPack{"Pack", "2.0", "Orvi Player", std::move(summary), memory};
}

TEST(ExportDocuments, LoaderVersionsArePublishedInTheirPlatformForm) {
  struct Case {
    LoaderKind kind;
    std::string stored;
    std::string published;
  };
  // Forge drops the "1.20.1-" prefix when something follows it, so "1.20.1-" alone stays whole.
  // NeoForge drops it for 47.1.82 but keeps it for 47.2.0, and the Fabric version keeps it too.
  for (const Case& c : std::vector<Case>{{LoaderKind::NeoForge, "1.20.1-47.1.82", "47.1.82"},
                                         {LoaderKind::NeoForge, "1.20.1-47.2.0", "1.20.1-47.2.0"},
                                         {LoaderKind::NeoForge, "21.1.265", "21.1.265"},
                                         {LoaderKind::Forge, "1.20.1-47.2.0", "47.2.0"},
                                         {LoaderKind::Forge, "1.20.1-", "1.20.1-"},
                                         {LoaderKind::Forge, "47.2.0", "47.2.0"},
                                         {LoaderKind::Fabric, "1.20.1-0.15", "1.20.1-0.15"}}) {
    EXPECT_EQ(normalize_loader_version("1.20.1", LoaderRef{c.kind, c.stored}), c.published) << c.stored;
  }
}

TEST(ExportDocuments, ModrinthIndexGolden) {
  ExportPlan plan;
  plan.game_version = "1.20.1";
  plan.loader = LoaderRef{LoaderKind::Fabric, "0.15.11"};
  const auto mod = linked_item("mods/a.jar", ExportGroup::Mods);
  const auto rp = linked_item("resourcepacks/r.zip", ExportGroup::ResourcePacks);
  // plan.items stays empty, as the files come from the pointer list. The sha1 is the item's own
  // and the sha512 that of its Modrinth link. A mod is required on the server, a resource pack is
  // unsupported there. The Chinese text must come out as plain UTF-8, without escapes.
  EXPECT_EQ(build_modrinth_index(pack_fields("「整合包」"), plan, {&mod, &rp}), R"({
  "formatVersion": 1,
  "game": "minecraft",
  "versionId": "2.0",
  "name": "Pack",
  "summary": "「整合包」",
  "files": [
    {
      "path": "mods/a.jar",
      "hashes": {
        "sha1": "aa11",
        "sha512": "bb22"
      },
      "env": {
        "client": "required",
        "server": "required"
      },
      "downloads": [
        "https://cdn.modrinth.com/data/a/mods/a.jar"
      ],
      "fileSize": 1234
    },
    {
      "path": "resourcepacks/r.zip",
      "hashes": {
        "sha1": "aa11",
        "sha512": "bb22"
      },
      "env": {
        "client": "required",
        "server": "unsupported"
      },
      "downloads": [
        "https://cdn.modrinth.com/data/a/resourcepacks/r.zip"
      ],
      "fileSize": 1234
    }
  ],
  "dependencies": {
    "fabric-loader": "0.15.11",
    "minecraft": "1.20.1"
  }
}
)");
  plan.loader.reset();
  EXPECT_EQ(build_modrinth_index(pack_fields(), plan, {}), R"({
  "formatVersion": 1,
  "game": "minecraft",
  "versionId": "2.0",
  "name": "Pack",
  "files": [],
  "dependencies": {
    "minecraft": "1.20.1"
  }
}
)");
}

TEST(ExportDocuments, CurseForgeManifestAndModListGolden) {
  ExportPlan plan;
  plan.game_version = "1.20.1";
  plan.loader = LoaderRef{LoaderKind::Forge, "1.20.1-47.2.0"};
  const auto mod = linked_item("mods/a.jar", ExportGroup::Mods);
  // The id joins the loader's name and its published version, so the stored "1.20.1-47.2.0"
  // appears as "forge-47.2.0". Project and file ids come from the item's CurseForge link.
  EXPECT_EQ(build_curseforge_manifest(pack_fields(std::nullopt, 6144), plan, {&mod}), R"({
  "minecraft": {
    "version": "1.20.1",
    "modLoaders": [
      {
        "id": "forge-47.2.0",
        "primary": true
      }
    ],
    "recommendedRam": 6144
  },
  "manifestType": "minecraftModpack",
  "manifestVersion": 1,
  "name": "Pack",
  "version": "2.0",
  "author": "Orvi Player",
  "files": [
    {
      "projectID": 42,
      "fileID": 4242,
      "required": true
    }
  ],
  "overrides": "overrides"
}
)");
  plan.loader = LoaderRef{LoaderKind::LegacyFabric, "0.16.9"};
  EXPECT_NE(build_curseforge_manifest(pack_fields(), plan, {}).find(R"("id": "legacy-fabric-0.16.9")"), std::string::npos);
  plan.loader.reset();
  // Without a loader modLoaders stays as an empty array, whereas an unset memory removes
  // recommendedRam altogether.
  const std::string vanilla = build_curseforge_manifest(pack_fields(), plan, {});
  EXPECT_NE(vanilla.find(R"("modLoaders": [])"), std::string::npos);
  EXPECT_EQ(vanilla.find("recommendedRam"), std::string::npos);

  EXPECT_EQ(build_mod_list_html({}), "<ul>\n</ul>\n");
  // Sorting ignores case, which puts beta last and leaves Alpha before alpha as in the input. Of
  // the three addresses just the lowercase https one becomes a link; the http one and the one
  // starting with "HTTPS" are dropped and the name is written as plain text.
  const std::vector<CurseForgeLink> links = {
      {"beta", "", std::string("http://b.example"), 1, 1},
      {"Alpha", "A & <B>", std::string("https://a.example/?x=1&y='2'"), 2, 2},
      {"alpha", "", std::string("HTTPS://c.example"), 3, 3},
  };
  EXPECT_EQ(build_mod_list_html(links),
            "<ul>\n"
            "<li><a href=\"https://a.example/?x=1&amp;y=&#39;2&#39;\">Alpha (by A &amp; &lt;B&gt;)</a></li>\n"
            "<li>alpha</li>\n"
            "<li>beta</li>\n"
            "</ul>\n");
  // The ampersands that the replacements bring in must not be escaped a second time.
  EXPECT_EQ(escape_html("\"&'<>x"), "&quot;&amp;&#39;&lt;&gt;x");
}

TEST(ExportDocuments, MultiMcFilesGolden) {
  ExportPlan plan;
  plan.game_version = "1.20.1";
  plan.loader = LoaderRef{LoaderKind::Quilt, "0.26.0"};
  launcher_core::instance::InstancePatches patches;
  patches.replace_lwjgl2 = true;
  // A patch for net.minecraft adds no second component, because the game is already listed, but
  // its patch file is still written. The extra uid below gets both a component and a file.
  patches.patches.push_back({.uid = "net.minecraft", .version = std::string("1.20.1")});
  patches.patches.push_back({.uid = "com.example.extra", .name = std::string("Extra"), .version = std::string("2")});
  plan.patches = patches;
  plan.overrides.memory = launcher_core::instance::MemoryOverride{false, 300};
  plan.overrides.launch = launcher_core::instance::LaunchOverride{{}, "  -Xss2m\n-Dforged=1 ", ""};
  plan.overrides.window = launcher_core::config::WindowSettings{{}, 1600, 900};
  // Notes keep their line breaks in encoded form: the backslash is doubled and the newline becomes
  // a backslash and an n, while the carriage return turns into a space. In the name both
  // line-break characters turn into spaces, hence the two between "Two" and "Words".
  plan.notes = "a\\b\nc\r";
  ResolvedPack pack = pack_fields();
  pack.name = "Two\r\nWords";
  auto docs = build_mmc_documents(pack, plan);
  ASSERT_TRUE(docs);
  ASSERT_EQ(docs->size(), 4u);
  EXPECT_EQ((*docs)[0].first, "mmc-pack.json");
  EXPECT_EQ((*docs)[0].second, R"({
  "formatVersion": 1,
  "components": [
    {
      "uid": "net.minecraft",
      "version": "1.20.1",
      "cachedName": "Minecraft",
      "important": true
    },
    {
      "uid": "org.quiltmc.quilt-loader",
      "version": "0.26.0",
      "cachedName": "Quilt Loader"
    },
    {
      "uid": "org.lwjgl3",
      "cachedName": "LWJGL 3"
    },
    {
      "uid": "com.example.extra",
      "version": "2",
      "cachedName": "Extra"
    }
  ]
}
)");
  // The minimum never passes the maximum; line breaks cannot start a key of their own.
  EXPECT_EQ((*docs)[1], (std::pair<std::string, std::string>{"instance.cfg",
                                                             "InstanceType=OneSix\n"
                                                             "name=Two  Words\n"
                                                             "OverrideMemory=true\nMinMemAlloc=300\nMaxMemAlloc=300\n"
                                                             "OverrideJavaArgs=true\nJvmArgs=-Xss2m -Dforged=1\n"
                                                             "OverrideWindow=true\nMinecraftWinWidth=1600\nMinecraftWinHeight=900\n"
                                                             "notes=a\\\\b\\nc \n"}));
  EXPECT_EQ((*docs)[2].first, "patches/net.minecraft.json");
  EXPECT_EQ((*docs)[3].first, "patches/com.example.extra.json");
  EXPECT_TRUE((*docs)[3].second.starts_with("{\n  \"uid\": \"com.example.extra\""));

  struct Memory {
    std::optional<launcher_core::instance::MemoryOverride> override_;
    std::optional<uint32_t> recommended;
    std::string lines;
  };
  // A true flag in the override suppresses the memory lines. The instance's own 4096 beats the
  // recommended 600, which applies when there is no override. The minimum is 2048 for 4096 and 512
  // for 600, while the 300 above pulls it down to 300.
  for (const Memory& m : std::vector<Memory>{
           {launcher_core::instance::MemoryOverride{true, 8192}, std::nullopt, ""},
           {launcher_core::instance::MemoryOverride{false, 4096}, 600, "MinMemAlloc=2048\nMaxMemAlloc=4096\n"},
           {std::nullopt, 600, "MinMemAlloc=512\nMaxMemAlloc=600\n"}}) {
    ExportPlan p;
    p.overrides.memory = m.override_;
    p.overrides.launch = launcher_core::instance::LaunchOverride{{}, "   ", ""};
    auto d = build_mmc_documents(pack_fields(std::string("sum"), m.recommended), p);
    ASSERT_TRUE(d);
    const std::string& cfg = (*d)[1].second;
    EXPECT_EQ(cfg.find("MinMemAlloc") != std::string::npos, !m.lines.empty()) << cfg;
    if (!m.lines.empty()) { EXPECT_NE(cfg.find(m.lines), std::string::npos) << cfg; }
    EXPECT_EQ(cfg.find("JvmArgs"), std::string::npos);
    // The plan has no notes here, so the pack's summary fills the line.
    EXPECT_TRUE(cfg.ends_with("notes=sum\n"));
    EXPECT_EQ(d->size(), 2u);
  }

  // The uid becomes part of a path under patches/, so "../evil" would lead out of that folder. One
  // such patch fails the whole build, and no partial set of documents comes back.
  plan.patches->patches.push_back({.uid = "../evil"});
  EXPECT_FALSE(build_mmc_documents(pack, plan));
}

}  // namespace

#include "core/modpack/export/naming.h"

namespace {

TEST(ExportNaming, DefaultFileNameAndExtensionRule) {
  ExportOptions o;
  o.format = ExportFormat::Modrinth;
  // A name of spaces counts as missing and gives way to the second argument; the version, not set
  // yet, comes out as 1.0.0.
  o.name = "   ";
  EXPECT_EQ(default_export_file_name(o, "My Pack"), "My Pack-1.0.0.mrpack");
  o.format = ExportFormat::CurseForge;
  o.name = "a:b?";
  o.version = " 2.0. ";
  EXPECT_EQ(default_export_file_name(o, "x"), "a_b_-2.0.zip");

  struct Case {
    std::string chosen;
    ExportFormat format;
    std::string result;
  };
  // The ending is compared without case, and a wrong one is kept with the right one added after
  // it. To std::filesystem "/d/.zip" is a name without an extension, and it gets ".zip" added as
  // well.
  for (const Case& c : std::vector<Case>{{"/d/pack.ZIP", ExportFormat::CurseForge, "/d/pack.ZIP"},
                                         {"/d/pack.zip", ExportFormat::Modrinth, "/d/pack.zip.mrpack"},
                                         {"/d/pack", ExportFormat::Modrinth, "/d/pack.mrpack"},
                                         {"/d/PACK.MRPACK", ExportFormat::Modrinth, "/d/PACK.MRPACK"},
                                         {"/d/.zip", ExportFormat::MultiMc, "/d/.zip.zip"}}) {
    EXPECT_EQ(with_export_extension(c.chosen, c.format), std::filesystem::path(c.result)) << c.chosen;
  }
}

}  // namespace
