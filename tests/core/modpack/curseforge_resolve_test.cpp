// Resolving a CurseForge pack against the loopback fakes of both platforms: the exact plan of a
// manifest that meets every delivery and the folder rules, and the faults that refuse the pack.
#include <gtest/gtest.h>

#include "core/modpack/curseforge_resolve.h"
#include "fakes/curseforge_api.h"
#include "fakes/modrinth_api.h"


namespace launcher_core::modpack {

namespace {

// Holds a fake of each platform for one test. Register mods and files first, then let read()
// resolve a hand-built pack against both.
struct CfPackRig {
  orvi_test::FakeCurseForgeApi cf;
  orvi_test::FakeModrinthApi mr;
  launcher_core::curseforge::CurseForgeClient client() const {
    auto http = cf.client();
    return launcher_core::curseforge::CurseForgeClient{"k-pack", [http] { return http; }};
  }
  // Without class_id the classId key is left out, and the file name then decides the folder. The
  // page address ends in a slash, which must not be doubled when the download page is built from
  // it.
  void mod(uint32_t id, std::string name, std::optional<uint32_t> class_id) {
    nlohmann::json m = {{"id", id},
                        {"name", name},
                        {"links", {{"websiteUrl", "https://www.curseforge.com/minecraft/mc-mods/m" + std::to_string(id) + "/"}}}};
    if (class_id) m["classId"] = *class_id;
    cf.add_mod(std::move(m));
  }
  // A file on the CDN (url "cdn"), with no address (null) or elsewhere.
  void file(uint32_t id, uint32_t mod_id, std::string name, nlohmann::json url = "cdn", uint64_t length = 100,
            std::string sha1 = "") {
    // The default hash ends in the last digit of the id, so files 11, 21, 31 and 51 share one, and
    // the plan must still keep them apart.
    if (sha1.empty()) sha1 = std::string(39, 'a') + char('0' + id % 10);
    nlohmann::json f = {{"id", id}, {"modId", mod_id}, {"displayName", ""}, {"fileName", name},
                        {"fileLength", length}, {"hashes", {{{"value", sha1}, {"algo", 1}}}}};
    f["downloadUrl"] = url == "cdn" ? nlohmann::json("https://edge.forgecdn.net/files/" + std::to_string(id) + "/" + name) : url;
    cf.add_file(std::move(f));
  }
  // The override is listed but its path is not claimed in path_table, so a test that needs a clash
  // has to claim one itself.
  curseforge::CurseForgePack pack(std::vector<curseforge::ManifestFile> files) {
    curseforge::CurseForgePack p;
    p.manifest.name = "CF Pack";
    p.manifest.version = "3";
    p.manifest.author = "  Ann ";
    p.manifest.minecraft.version = "1.20.1";
    p.manifest.minecraft.recommended_ram = 6144;
    p.manifest.files = std::move(files);
    p.archive_path = "/packs/cf.zip";
    p.override_entries = {{"overrides/config/x.toml", "config/x.toml"}};
    return p;
  }
  Result<PackImportPlan, ModpackError> read(curseforge::CurseForgePack p) {
    return read_curseforge_pack(std::move(p), client(), mr.modrinth());
  }
};

}  // namespace

TEST(CurseForgePackResolve, EveryDeliveryAndFolderRuleInOnePlan) {
  CfPackRig rig;
  // The bytes of this Modrinth version have the SHA-1 that file 41 declares. That hash is what
  // joins the platforms: four.jar has no CurseForge address, so it is fetched from Modrinth.
  rig.mr.add_project({.id = "TWIN0001", .slug = "twin", .title = "Twin"});
  rig.mr.add_version(orvi_test::FakeModrinthApi::version("TWIN0001", "TV000001", {"fabric"}, {"1.20.1"}), "twin bytes");
  const std::string twin = orvi_test::sha1_hex_of("twin bytes");
  rig.mod(1, "One", 6);
  rig.mod(2, "Two", 12);
  rig.mod(3, "Three", std::nullopt);
  rig.mod(4, "Four", 6);
  rig.mod(5, "Five", 6);
  rig.file(11, 1, "one.jar");
  rig.file(21, 2, "pack.jar");           // class 12 wins over the name
  rig.file(31, 3, "X.JAR", "cdn", 0);    // no class: by name, no size
  rig.file(41, 4, "four.jar", nullptr, 400, twin);
  rig.file(51, 5, "five.jar", nullptr, 500);
  // File 11 is listed twice, first as optional and then as required; it is planned once, with the
  // first entry's setting. File 61 is unknown to CurseForge, but being optional it is dropped
  // without a fault.
  auto plan = rig.read(rig.pack({{1, 11, false}, {1, 11, true}, {2, 21, false}, {3, 31, true}, {4, 41, true},
                                 {5, 51, true}, {6, 61, false}}));
  ASSERT_TRUE(plan) << plan.error().to_string();
  const auto& p = plan.value();
  std::vector<std::string> paths;
  for (const auto& d : p.downloads) paths.push_back(d.path + (d.size ? "#" + std::to_string(*d.size) : ""));
  // An optional mod gets the .disabled ending, while an optional resource pack keeps its name.
  // X.JAR shows no size because CurseForge gave 0. four.jar carries 10, the length of the Modrinth
  // bytes, not the 400 that CurseForge declared.
  EXPECT_EQ(paths, (std::vector<std::string>{"mods/one.jar.disabled#100", "resourcepacks/pack.jar#100", "mods/X.JAR",
                                             "mods/four.jar#" + std::to_string(std::string("twin bytes").size())}));
  EXPECT_TRUE(p.downloads.back().urls.front().find("modrinth") != std::string::npos);
  EXPECT_EQ(p.preview.optional_files, (std::vector<std::string>{"mods/one.jar.disabled", "resourcepacks/pack.jar"}));
  ASSERT_EQ(p.manual_files.size(), 1u);
  EXPECT_EQ(p.manual_files[0].path, "mods/five.jar");
  EXPECT_EQ(p.manual_files[0].project_name, "Five");
  // The display name on CurseForge is empty, so the file name takes its place.
  EXPECT_EQ(p.manual_files[0].display_name, "five.jar");
  EXPECT_EQ(p.manual_files[0].page_url, "https://www.curseforge.com/minecraft/mc-mods/m5/download/51");
  EXPECT_EQ(p.preview.manual_files, p.manual_files);
  // Matches the four downloads; the override and the file to fetch by hand are not part of it.
  EXPECT_EQ(p.preview.file_count, 4u);
  EXPECT_EQ(p.preview.from_modrinth, 1u);
  EXPECT_EQ(p.preview.summary, "作者：Ann");
  EXPECT_EQ(p.preview.recommended_memory_mb, 6144u);
  EXPECT_EQ(p.preview.override_count, 1u);
  EXPECT_EQ(p.preview.format, PackFormat::CurseForge);

  // Modrinth unreachable: every file without an address is fetched by hand, and the read succeeds.
  rig.mr.set_mode(orvi_test::FakeModrinthApi::Mode::Status, 503);
  auto offline = rig.read(rig.pack({{4, 41, true}, {5, 51, true}}));
  ASSERT_TRUE(offline);
  EXPECT_EQ(offline.value().manual_files.size(), 2u);
  EXPECT_TRUE(offline.value().downloads.empty());
}

TEST(CurseForgePackResolve, FaultsThatRefuseThePack) {
  // An empty text means that the message is not pinned and the kind Rejected is checked instead.
  struct Case {
    const char* name;
    std::function<void(CfPackRig&)> setup;
    std::vector<curseforge::ManifestFile> files;
    std::string text;
  };
  // In "missing required", files 21, 31 and 41 are required and unknown, which makes the 3 in the
  // message. File 51 is unknown too, but it is optional and not counted.
  const std::vector<Case> cases = {
      {"class 17", [](CfPackRig& r) { r.mod(1, "World", 17); r.file(11, 1, "w.jar"); }, {{1, 11, true}},
       "整合包有问题：暂不支持整合包里的这类内容：World（w.jar）"},
      {"not a jar", [](CfPackRig& r) { r.mod(1, "Doc", 5); r.file(11, 1, "readme.txt"); }, {{1, 11, true}},
       "整合包有问题：暂不支持整合包里的这类内容：Doc（readme.txt）"},
      {"missing required", [](CfPackRig& r) { r.mod(1, "A", 6); r.file(11, 1, "a.jar"); },
       {{1, 11, true}, {2, 21, true}, {3, 31, true}, {4, 41, true}, {5, 51, false}},
       "整合包有问题：整合包里有 3 个文件在 CurseForge 上找不到了（可能被作者删除），这个版本装不了，换一个版本试试"},
      {"foreign host", [](CfPackRig& r) { r.mod(1, "A", 6); r.file(11, 1, "a.jar", "https://evil.example/a.jar"); },
       {{1, 11, true}}, "出于安全考虑拒绝导入：a.jar 的下载地址不是 CurseForge 的：https://evil.example/a.jar"},
      {"case clash with an override", [](CfPackRig& r) { r.mod(1, "A", 6); r.file(11, 1, "x.toml.jar"); },
       {{1, 11, true}}, ""},
  };
  for (const auto& c : cases) {
    // A new rig per case keeps mod 1 and file 11 of one case out of the next.
    CfPackRig rig;
    c.setup(rig);
    auto p = rig.pack(c.files);
    // The clash needs a path claimed before resolving. The download lands on "mods/x.toml.jar",
    // which differs from the claimed "Mods/x.toml.jar" by case alone and would be the same file on
    // a case-insensitive disk.
    if (std::string(c.name) == "case clash with an override") {
      p.manifest.files = c.files;
      ASSERT_TRUE(claim_pack_path(p.path_table, "Mods/x.toml.jar", 1));
    }
    auto read = rig.read(std::move(p));
    ASSERT_FALSE(read) << c.name;
    if (!c.text.empty()) {
      EXPECT_EQ(read.error().to_string(), c.text) << c.name;
    } else {
      EXPECT_EQ(read.error().kind, ModpackError::Kind::Rejected) << c.name;
    }
  }
}

}  // namespace launcher_core::modpack
