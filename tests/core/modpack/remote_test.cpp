// Packs on the platforms: which Modrinth versions install, loader names, the version lists of
// both platforms, the checks that turn a chosen version into the one pack download, and the fetch
// of a version's pack file from the Modrinth fake.
#include <gtest/gtest.h>

#include "core/modpack/remote.h"
#include "fakes/modrinth_api.h"
#include "support/temp_dir.h"

namespace {

namespace mp = launcher_core::modpack;
namespace mr = launcher_core::modrinth;
namespace cf = launcher_core::curseforge;

// Builds a version that passes the pack checks as it stands: one primary .mrpack file of 10 bytes
// on the Modrinth CDN. The digest is upper-case on purpose, so a test can see it come back in
// lower case. Tests change single fields of the result to reach one rule at a time.
mr::Version mr_version(std::string id, std::vector<std::string> loaders, std::vector<std::string> games,
                       std::string type = "release") {
  mr::Version v;
  v.id = std::move(id);
  v.version_number = "v-" + v.id;
  v.loaders = std::move(loaders);
  v.game_versions = std::move(games);
  v.version_type = std::move(type);
  v.files.push_back({"https://cdn.modrinth.com/data/P/versions/" + v.id + "/a.mrpack", "a.mrpack", true, 10,
                     {{"sha1", std::string(40, 'A')}}});
  return v;
}

}  // namespace

TEST(PackRemote, InstallableLoadersAndDisplayNames) {
  struct Case {
    std::vector<std::string> loaders, games;
    bool installable;
  };
  // Forge is accepted from 1.5.2 on, so 1.5.1 and a bare 1.5 fail while 26.1 passes, and a
  // snapshot id such as 23w01a is refused. One supported loader is enough: babric next to fabric
  // passes. Matching is case-sensitive here, so "Fabric" fails.
  const Case cases[] = {
      {{"forge"}, {"1.5.2"}, true},          {{"forge"}, {"1.5.1"}, false},  {{"forge"}, {"1.5"}, false},
      {{"forge"}, {"26.1"}, true},           {{"forge"}, {"1.6"}, true},     {{"forge"}, {"23w01a"}, false},
      {{"legacy-fabric"}, {"1.8.9"}, false}, {{"babric", "fabric"}, {"b1.7.3"}, true},
      {{}, {"1.20.1"}, false},               {{"minecraft"}, {"1.20.1"}, false}, {{"Fabric"}, {"1.20.1"}, false},
  };
  for (const auto& c : cases) {
    auto v = mr_version("X", c.loaders, c.games);
    // One case has no loaders at all, so the failure message must not read loaders[0]
    // unconditionally.
    EXPECT_EQ(mp::pack_version_installable(v), c.installable) << (c.loaders.empty() ? "" : c.loaders[0]) << " " << c.games[0];
  }
  // Names are folded before duplicates are dropped: FORGE and forge become one entry, as do
  // legacy-fabric and legacyfabric. "minecraft" is not a loader and yields no name.
  EXPECT_EQ(mp::loader_display_names({"FORGE", "forge", "legacy-fabric", "minecraft", "legacyfabric"}),
            (std::vector<std::string>{"Forge", "Legacy Fabric"}));
}

TEST(PackRemote, VersionListsKeepTheOrderAndRecommendTheFirstRelease) {
  // Only B1 and R1 survive: L1 has a loader that cannot be installed, and R2 loses its files
  // below. B1 is a beta placed first, so recommending by position alone would pick the wrong one.
  std::vector<mr::Version> answer{mr_version("B1", {"fabric"}, {"1.20.1"}, "beta"),
                                  mr_version("L1", {"legacy-fabric"}, {"1.8.9"}),
                                  mr_version("R1", {"neoforge"}, {"1.21.1"}), mr_version("R2", {"quilt"}, {"1.20.1"})};
  // The 99-byte file in front is not primary, so the size asserted below shows which of the two
  // files was read.
  answer[2].files.insert(answer[2].files.begin(), {"https://cdn.modrinth.com/x", "x.zip", false, 99, {}});
  // A changelog of nothing but white space counts as absent, not as an empty text.
  answer[2].changelog = "  \n ";
  answer[3].files.clear();
  auto list = mp::modrinth_pack_version_list(answer);
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].id, "B1");
  EXPECT_FALSE(list[0].recommended);
  EXPECT_EQ(list[1].id, "R1");
  EXPECT_TRUE(list[1].recommended);
  EXPECT_EQ(list[1].size, 10);  // the primary file, not the first
  EXPECT_EQ(list[1].loaders, (std::vector<std::string>{"NeoForge"}));
  EXPECT_FALSE(list[1].changelog.has_value());
  // No release: the first is recommended.
  auto betas = mp::modrinth_pack_version_list({mr_version("B1", {"fabric"}, {"1.20.1"}, "beta"),
                                               mr_version("B2", {"fabric"}, {"1.20.1"}, "alpha")});
  EXPECT_TRUE(betas[0].recommended);
  EXPECT_FALSE(betas[1].recommended);

  // The server pack stands first and must vanish from the list, leaving the beta at index 0 and
  // the release at index 1.
  cf::File server, beta, release;
  server.id = 9;
  server.is_server_pack = true;
  beta.id = 8;
  beta.file_name = "p-8.zip";
  beta.release_type = 2;
  // CurseForge mixes versions, loaders and other tags in one list. It is split: 1.20.1 stays a
  // game version, Forge becomes a loader, and Client lands in neither.
  beta.game_versions = {"1.20.1", "Forge", "Client"};
  release.id = 7;
  release.display_name = "Pack 7";
  release.release_type = 1;
  // This is 5 GiB, more than 32 bits can hold; cut to 32 bits it would read 1073741824.
  release.file_length = 5368709120ull;
  auto files = mp::curseforge_pack_version_list({server, beta, release});
  ASSERT_EQ(files.size(), 2u);
  EXPECT_EQ(files[0].id, "8");
  // The beta has no display name, so its file name serves as the version number.
  EXPECT_EQ(files[0].version_number, "p-8.zip");
  EXPECT_EQ(files[0].game_versions, (std::vector<std::string>{"1.20.1"}));
  EXPECT_EQ(files[0].loaders, (std::vector<std::string>{"Forge"}));
  EXPECT_TRUE(files[1].recommended);
  EXPECT_EQ(files[1].version_number, "Pack 7");
  EXPECT_EQ(files[1].size, 5368709120.0);
  EXPECT_EQ(files[1].changelog_format, mp::BodyFormat::Html);
}

TEST(PackRemote, ModrinthPackFileChecks) {
  const mr::ModrinthEndpoints endpoints;
  const std::filesystem::path folder = "/w/pack";
  auto good = mr_version("V", {"fabric"}, {"1.20.1"});
  auto item = mp::modrinth_pack_download(endpoints, good, folder);
  ASSERT_TRUE(item) << item.error().to_string();
  // The target name is fixed, whatever the platform calls the file; here it was a.mrpack.
  EXPECT_EQ(item.value().path, folder / "pack.mrpack");
  EXPECT_EQ(item.value().sha1, std::string(40, 'a'));
  EXPECT_EQ(item.value().size, 10u);
  EXPECT_EQ(item.value().urls.size(), 1u);

  // Each call changes a fresh copy of the good version and returns "ok" or the error text, so no
  // case can influence the next.
  auto with = [&](auto change) {
    auto v = good;
    change(v);
    auto r = mp::modrinth_pack_download(endpoints, v, folder);
    return r ? std::string("ok") : r.error().to_string();
  };
  // The extension is compared without regard to case, and a stated size of 0 is no reason to
  // refuse.
  EXPECT_EQ(with([](mr::Version& v) { v.files[0].filename = "Pack.MRPACK"; v.files[0].size = 0; }), "ok");
  EXPECT_EQ(with([](mr::Version& v) { v.loaders = {"legacy-fabric"}; }).find("legacy-fabric") != std::string::npos, true);
  EXPECT_EQ(with([](mr::Version& v) { v.files.clear(); }), "整合包有问题：这个版本没有文件");
  EXPECT_EQ(with([](mr::Version& v) { v.files[0].filename = "pack.zip"; }), "整合包有问题：pack.zip 不是 Modrinth 整合包文件");
  // The name must really have the extension: "mrpack" without a dot is refused.
  EXPECT_EQ(with([](mr::Version& v) { v.files[0].filename = "mrpack"; }), "整合包有问题：mrpack 不是 Modrinth 整合包文件");
  EXPECT_EQ(with([](mr::Version& v) { v.files[0].url = "http://cdn.modrinth.com/a.mrpack"; }),
            "出于安全考虑拒绝导入：整合包的下载地址不是 Modrinth：http://cdn.modrinth.com/a.mrpack");
  // The address check does not fold case, so even the right host in capitals is refused.
  EXPECT_NE(with([](mr::Version& v) { v.files[0].url = "https://CDN.modrinth.com/a.mrpack"; }), "ok");
  // The whole host has to match; merely starting with the CDN's name is not enough.
  EXPECT_NE(with([](mr::Version& v) { v.files[0].url = "https://cdn.modrinth.com.evil.net/a.mrpack"; }), "ok");
  // A digest must have exactly 40 characters: 39 fails here, and 41 or none at all fail below.
  EXPECT_EQ(with([](mr::Version& v) { v.files[0].hashes["sha1"] = std::string(39, 'a'); }),
            "整合包有问题：整合包没有有效的 SHA-1，无法校验");
  EXPECT_NE(with([](mr::Version& v) { v.files[0].hashes["sha1"] = std::string(41, 'a'); }), "ok");
  EXPECT_NE(with([](mr::Version& v) { v.files[0].hashes.clear(); }), "ok");
  // No primary file: the first; a primary second file wins.
  EXPECT_EQ(with([](mr::Version& v) {
    // The first file, a.mrpack, would pass by itself, so an error naming b.zip proves that the
    // primary flag decided.
    v.files[0].primary = false;
    v.files.push_back({"https://cdn.modrinth.com/b", "b.zip", true, 1, {}});
  }), "整合包有问题：b.zip 不是 Modrinth 整合包文件");
}

TEST(PackRemote, CurseForgePackFileChecksAndKeys) {
  cf::File f;
  f.id = 42;
  f.file_name = "Pack.ZIP";
  // A length of 0 means the size is not known. The download then carries no size, since an
  // expected size of 0 would reject any real file.
  f.file_length = 0;
  f.download_url = "https://edge.forgecdn.net/files/42/Pack.ZIP";
  f.hashes = {{std::string(40, 'B'), 1}};
  auto item = mp::curseforge_pack_download(f, "/w/pack");
  ASSERT_TRUE(item) << item.error().to_string();
  EXPECT_EQ(item.value().path, std::filesystem::path("/w/pack/pack.zip"));
  EXPECT_FALSE(item.value().size.has_value());
  EXPECT_EQ(item.value().sha1, std::string(40, 'b'));

  auto other = f;
  // A file without an address gets its own message about third-party launchers, separate from the
  // one for an address on a foreign host.
  other.download_url = std::nullopt;
  EXPECT_NE(mp::curseforge_pack_download(other, "/w").error().to_string().find("不允许第三方启动器下载"), std::string::npos);
  other.download_url = "https://files.example.com/p.zip";
  EXPECT_EQ(mp::curseforge_pack_download(other, "/w").error().to_string(),
            "出于安全考虑拒绝导入：整合包的下载地址不是 CurseForge：https://files.example.com/p.zip");
  // Starts again from the good file, because the address changed above would otherwise fail first.
  other = f;
  other.file_name = "pack.mrpack";
  EXPECT_EQ(mp::curseforge_pack_download(other, "/w").error().to_string(),
            "整合包有问题：pack.mrpack 不是 CurseForge 整合包文件");
  other = f;
  // The same 40-character digest passes with algorithm 1 and is refused with 2, so the algorithm
  // is checked and not just the length.
  other.hashes = {{std::string(40, 'b'), 2}};
  EXPECT_EQ(mp::curseforge_pack_download(other, "/w").error().to_string(), "整合包有问题：整合包没有有效的 SHA-1，无法校验");

  EXPECT_TRUE(mp::is_modrinth_version_id("AbC123"));
  // Only letters and digits get through; the empty id, separators, dots, spaces and hyphens do
  // not.
  for (const char* bad : {"", "a/b", "..", "a b", "a-b"}) EXPECT_FALSE(mp::is_modrinth_version_id(bad)) << bad;
  EXPECT_EQ(mp::curseforge_pack_key(123), "cf-123");
  // The second address is used only when the first is absent. A first address over plain http
  // gives no cover at all instead of falling back.
  EXPECT_EQ(mp::pack_cover_url(std::nullopt, "https://g/1.png"), "https://g/1.png");
  EXPECT_EQ(mp::pack_cover_url("http://i/icon.png", "https://g/1.png"), std::nullopt);
}

TEST(PackRemote, FetchTakesOnlyAVersionOfTheProjectAndKeepsNoFileThatFailsItsCheck) {
  orvi_test::TempDir tmp;
  orvi_test::FakeModrinthApi api;
  api.add_project({.id = "PROJ0001", .slug = "p", .title = "P", .project_type = "modpack", .icon_url = std::nullopt});
  auto good = orvi_test::FakeModrinthApi::version("PROJ0001", "VERS0001", {"fabric"}, {"1.20.1"});
  // Without the .mrpack ending the file would be refused before any download.
  good.files[0].filename = "p.mrpack";
  good.changelog = " notes\n ";
  api.add_version(good, "pack bytes");
  auto other = orvi_test::FakeModrinthApi::version("PROJ0002", "VERS0002", {"fabric"}, {"1.20.1"});
  other.files[0].filename = "o.mrpack";
  api.add_version(other, "other bytes");
  // This version is registered with "stated bytes" while the CDN route serves "served bytes". Both
  // are 12 bytes long, so a comparison of sizes cannot tell them apart and the digest has to.
  auto bad = orvi_test::FakeModrinthApi::version("PROJ0001", "VERS0003", {"fabric"}, {"1.20.1"});
  bad.files[0].filename = "bad.mrpack";
  api.add_version(bad, "stated bytes");
  api.server().route(orvi_test::kModrinthCdnHost, "/data/PROJ0001/versions/VERS0003/bad.mrpack",
                     orvi_test::FakeResponse::text("served bytes"));
  launcher_core::net::download::DownloadContext downloads;
  downloads.client = api.client();
  const launcher_core::jobs::CancelToken never;
  const auto client = api.modrinth();

  // Each fetch gets a folder of its own, so the checks for leftovers below see the traces of one
  // call only.
  auto fetched = mp::fetch_modrinth_pack(client, "PROJ0001", "VERS0001", tmp / "a", downloads, never);
  ASSERT_TRUE(fetched) << fetched.error().to_string();
  EXPECT_EQ(fetched.value().archive, tmp / "a" / "pack.mrpack");
  EXPECT_EQ(orvi_test::read_file(fetched.value().archive), "pack bytes");
  // The changelog comes back trimmed at both ends.
  EXPECT_EQ(fetched.value().changelog, "notes");

  auto foreign = mp::fetch_modrinth_pack(client, "PROJ0001", "VERS0002", tmp / "b", downloads, never);
  ASSERT_FALSE(foreign);
  EXPECT_EQ(foreign.error().to_string(), "整合包有问题：这个版本不属于这个整合包：VERS0002");
  // The project is compared before anything is written, so not even the folder exists.
  EXPECT_FALSE(std::filesystem::exists(tmp / "b"));

  auto mismatch = mp::fetch_modrinth_pack(client, "PROJ0001", "VERS0003", tmp / "c", downloads, never);
  ASSERT_FALSE(mismatch);
  EXPECT_EQ(mismatch.error().kind, mp::ModpackError::Kind::Download) << mismatch.error().to_string();
  // Only the pack file is required to be gone; whether the folder remains is left open.
  EXPECT_FALSE(std::filesystem::exists(tmp / "c" / "pack.mrpack"));
}
