// World maps: which file suits an instance (the exact query first, then files for no later
// version), the archive's download only from the CurseForge file hosts, and the unpacking that
// leaves a new world folder and no archive, or nothing at all for a hostile archive.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "core/curseforge/files.h"
#include "core/discover/maps.h"
#include "fakes/curseforge_api.h"
#include "support/temp_dir.h"
#include "support/zip_files.h"

namespace stdfs = std::filesystem;
using namespace launcher_core;
using namespace launcher_core::discover;
using Json = nlohmann::json;

TEST(Maps, WhichFileSuitsTheInstance) {
  struct Case {
    std::vector<std::string> listed;
    std::string instance;
    bool fits;
  };
  const Case cases[] = {
      {{"1.19.2"}, "1.20.4", true},          {{"1.21"}, "1.20.4", false},
      {{"1.21.1"}, "1.21", false},           {{"1.21"}, "1.21", true},
      {{"Forge", "1.20", "Client"}, "1.20.1", true}, {{"1.19.2"}, "24w14a", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(map_file_fits(c.listed, curseforge::version_number_parts(c.instance)), c.fits) << c.instance;

  orvi_test::FakeCurseForgeApi api;
  auto http = api.client();
  curseforge::CurseForgeClient client{"k", [http] { return http; }};
  const Json files = Json::array({
      {{"id", 30}, {"modId", 9}, {"fileName", "new.zip"}, {"releaseType", 1}, {"gameVersions", {"1.21"}}},
      {{"id", 20}, {"modId", 9}, {"fileName", "beta.zip"}, {"releaseType", 2}, {"gameVersions", {"1.19.2"}}},
      {{"id", 25}, {"modId", 9}, {"fileName", "server.zip"}, {"isServerPack", true}, {"gameVersions", {"1.18"}}},
  });
  // The listing for a version is empty; all files are listed without one.
  api.server().route("api.curseforge.com", "/v1/mods/9/files", [&](const orvi_test::RecordedRequest& r) {
    const bool filtered = r.target.find("gameVersion=") != std::string::npos;
    return orvi_test::FakeResponse::text(Json{{"data", filtered ? Json::array() : files}}.dump());
  });
  auto picked = pick_map_file(client, 9, "1.20.4");
  ASSERT_TRUE(picked.ok()) << picked.error().to_string();
  EXPECT_EQ(picked->id, 20u);  // the 1.21 release is newer than the instance; the server pack never counts
  auto none = pick_map_file(client, 9, "1.18");
  ASSERT_FALSE(none.ok());
  EXPECT_EQ(none.error().to_string(), "CurseForge 地图 9 没有适用于 Minecraft 1.18 的版本");
}

TEST(Maps, DownloadOnlyFromTheFileHosts) {
  curseforge::File file;
  file.id = 4567;
  file.file_length = 1234;
  file.hashes = {{"0123456789ABCDEF0123456789abcdef01234567", 1}};
  struct Case {
    std::optional<std::string> url;
    bool item;
  };
  const Case cases[] = {{"https://edge.forgecdn.net/files/4567/m.zip", true},
                        {"https://mediafilez.forgecdn.net/files/4567/m.zip", true},
                        {"http://edge.forgecdn.net/files/4567/m.zip", false},
                        {"https://evil.example/files/m.zip", false},
                        {std::nullopt, false}};
  for (const auto& c : cases) {
    file.download_url = c.url;
    auto item = map_download_item(file, 123, "/work/maps/job");
    ASSERT_EQ(item.has_value(), c.item) << c.url.value_or("none");
    if (!item) continue;
    EXPECT_EQ(item->path, stdfs::path("/work/maps/job/map-123-4567.zip"));
    EXPECT_EQ(item->size, 1234u);
    EXPECT_EQ(item->sha1, "0123456789abcdef0123456789abcdef01234567");
  }
}

TEST(Maps, UnpackingLeavesAWorldOrNothing) {
  orvi_test::TempDir dir;
  const auto saves = dir / "saves";
  stdfs::create_directories(saves / "Sky");
  orvi_test::write_zip(dir / "a.zip", {{"Sky/level.dat", "nbt"}, {"Sky/region/r.0.0.mca", "r"}});
  auto placed = unpack_map(dir / "a.zip", saves, "Title", {});
  ASSERT_TRUE(placed.ok()) << placed.error().to_string();
  EXPECT_EQ(*placed, "Sky (2)");  // a free name: the world already there is untouched
  EXPECT_EQ(orvi_test::read_file(saves / "Sky (2)/region/r.0.0.mca"), "r");
  EXPECT_FALSE(stdfs::exists(dir / "a.zip"));

  struct Bad {
    orvi_test::ZipEntries entries;
    const char* code_text;
  };
  const Bad bad[] = {{{{"level.dat", "nbt"}, {"../evil.txt", "x"}}, "地图压缩包里有不安全的路径"},
                     {{{"readme.txt", "no world"}}, "压缩包里没有找到存档（level.dat）"}};
  for (const auto& b : bad) {
    orvi_test::write_zip(dir / "b.zip", b.entries);
    auto refused = unpack_map(dir / "b.zip", saves, "Title", {});
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().to_string(), b.code_text);
    EXPECT_FALSE(stdfs::exists(dir / "b.zip"));
    EXPECT_FALSE(stdfs::exists(dir / "evil.txt"));
    const auto in_saves = std::distance(stdfs::directory_iterator(saves), stdfs::directory_iterator());
    EXPECT_EQ(in_saves, 2) << b.code_text;  // Sky and Sky (2) only: no half-written world
  }
}
