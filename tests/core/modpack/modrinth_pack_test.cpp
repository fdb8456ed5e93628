/*
 * Checks read_modrinth_pack by writing real .mrpack archives into a temporary folder and reading
 * them back. mr_file and mr_index build the index JSON from working defaults, so a case states
 * just what it changes; pack() stores that text as modrinth.index.json, and failure() boils the
 * read down to one string. One test compares a whole plan with its preview JSON, the others run
 * broken indexes and broken file entries against the expected messages. Fault texts are compared
 * literally, so a change of wording in the reader has to be made here too.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "core/json/json.h"
#include "core/modpack/modrinth_pack.h"
#include "support/pack_files.h"
#include "support/temp_dir.h"

using namespace launcher_core::modpack;
using launcher_core::instance::LoaderKind;
using launcher_core::instance::LoaderRef;
using nlohmann::json;

namespace {

// Forty lowercase hex digits. The fault cases cut it down: substr(1) leaves 39 digits, and "g" +
// substr(1) has the right length but a character that is not hex.
const std::string kSha = "0123456789abcdef0123456789abcdef01234567";

// `extra` replaces whole top-level keys and does not merge into them: {"hashes": {"sha512": "ff"}}
// leaves an entry with no sha1 at all. The URL is built from the `path` argument, so replacing
// "path" through `extra` does not change it.
json mr_file(const std::string& path, json extra = json::object()) {
  json f = {{"path", path},
            {"hashes", {{"sha1", kSha}, {"sha512", "ff"}}},
            {"downloads", {"https://cdn.modrinth.com/data/x/" + path}},
            {"fileSize", 10}};
  for (auto& [k, v] : extra.items()) f[k] = v;
  return f;
}

// A caller's `deps` takes the place of both defaults, which is how a case gets an index without a
// game version: it passes just the loader.
json mr_index(json files, json deps = {{"minecraft", "1.20.1"}, {"fabric-loader", "0.15.11"}}) {
  return {{"formatVersion", 1}, {"game", "minecraft"}, {"versionId", "1.2.0"}, {"name", "Pack"},
          {"summary", "A pack"}, {"files", std::move(files)}, {"dependencies", std::move(deps)}};
}

class ModrinthPackTest : public ::testing::Test {
 protected:
  orvi_test::TempDir dir;
  // Numbers the archives p0.mrpack, p1.mrpack and so on, so a test that loops over cases does not
  // write over an earlier pack.
  int n = 0;
  std::filesystem::path pack(const std::string& index, std::vector<orvi_test::PackEntry> more = {}) {
    const auto path = dir / ("p" + std::to_string(n++) + ".mrpack");
    // The index goes in front and the other entries keep the order they were given in; the
    // override order checked below builds on that.
    more.insert(more.begin(), orvi_test::PackEntry{"modrinth.index.json", index});
    orvi_test::write_pack(path, more);
    return path;
  }
  // Success becomes the word "accepted", so one EXPECT_EQ serves both outcomes and a pack that
  // should have failed shows up as a readable mismatch.
  std::string failure(const std::string& index, std::vector<orvi_test::PackEntry> more = {}) {
    auto plan = read_modrinth_pack(pack(index, std::move(more)));
    return plan ? std::string("accepted") : plan.error().to_string();
  }
};

}  // namespace

TEST_F(ModrinthPackTest, ReadsTheExactPlan) {
  // The server.jar entry is unsupported on the client and also has a bad path and no hashes. The
  // pack still reads, so such an entry must be dropped before its other fields are checked.
  json files = json::array({mr_file("mods/a.jar"),
                            mr_file("mods/opt.jar", {{"env", {{"client", "optional"}, {"server", "required"}}}}),
                            mr_file("mods/server.jar", {{"env", {{"client", "unsupported"}}}, {"path", "../bad"}, {"hashes", json::object()}}),
                            mr_file("mods/nosize.jar", {{"env", nullptr}}),
                            mr_file("mods/Upper.jar", {{"hashes", {{"sha1", "0123456789ABCDEF0123456789ABCDEF01234567"}}}})});
  // Index 3 is nosize.jar. Its fileSize has to be absent, not zero, for the size to come back as
  // nullopt below.
  files[3].erase("fileSize");
  // mods/a.jar is both a download and an override under exactly the same path, which is allowed;
  // the clash cases further down differ in letter case. other/x.txt lies in neither override
  // folder and is not counted.
  const auto path = pack(mr_index(files).dump(),
                         {{"overrides/options.txt", "o"}, {"client-overrides/options.txt", "c"}, {"other/x.txt", "x"},
                          {"overrides/mods/a.jar", "override wins"}});
  auto plan = read_modrinth_pack(path);
  ASSERT_TRUE(plan) << plan.error().to_string();
  const PackPreview& p = plan->preview;
  EXPECT_EQ(p.format, PackFormat::Modrinth);
  EXPECT_EQ(p.name, "Pack");
  EXPECT_EQ(p.version, "1.2.0");
  EXPECT_EQ(p.summary, "A pack");
  EXPECT_EQ(p.game_version, "1.20.1");
  EXPECT_EQ(p.loader, (LoaderRef{LoaderKind::Fabric, "0.15.11"}));
  EXPECT_EQ(p.file_count, 4u);
  // Three files of 10 bytes each: a.jar, opt.jar and Upper.jar. The file without a size counts as
  // a file but adds no bytes.
  EXPECT_EQ(p.download_bytes, 30.0);
  EXPECT_EQ(p.optional_files, std::vector<std::string>{"mods/opt.jar"});
  EXPECT_EQ(p.override_count, 3u);
  ASSERT_EQ(plan->downloads.size(), 4u);
  EXPECT_EQ(plan->downloads[2].size, std::nullopt);
  // The index gave this digest in capitals; the plan holds it in lowercase.
  EXPECT_EQ(plan->downloads[3].sha1, kSha);
  EXPECT_EQ(plan->downloads[0].urls, std::vector<std::string>{"https://cdn.modrinth.com/data/x/mods/a.jar"});
  // The client-overrides entry comes last although it stands before overrides/mods/a.jar in the
  // archive. Both entries for options.txt stay in the list.
  const std::vector<OverrideEntry> overrides = {{"overrides/options.txt", "options.txt"},
                                                {"overrides/mods/a.jar", "mods/a.jar"},
                                                {"client-overrides/options.txt", "options.txt"}};
  EXPECT_EQ(plan->overrides, overrides);
  EXPECT_EQ(plan->archive_path, path);
  EXPECT_FALSE(plan->remote);
  EXPECT_TRUE(plan->manual_files.empty());
  // The whole text is compared, so key order, the 30.0 of a floating-point count and the null for
  // an absent memory hint are all fixed here.
  EXPECT_EQ(launcher_core::json::to_json(p),
            R"({"format":"modrinth","name":"Pack","version":"1.2.0","summary":"A pack","gameVersion":"1.20.1",)"
            R"("loader":{"kind":"fabric","version":"0.15.11"},"fileCount":4,"downloadBytes":30.0,"overrideCount":3,)"
            R"("optionalFiles":["mods/opt.jar"],"manualFiles":[],"fromModrinth":0,"recommendedMemoryMb":null,)"
            R"("patchCount":0,"patchNames":[],"javaMajors":[]})");
}

TEST_F(ModrinthPackTest, IndexFaultsGiveTheirTexts) {
  // Takes the index by value, so `base` stays intact between cases. A null value erases the key,
  // so this helper cannot produce a key that is present with a null.
  auto with = [](json index, const std::string& key, json value) {
    if (value.is_null()) index.erase(key);
    else index[key] = value;
    return index.dump();
  };
  const json base = mr_index(json::array());
  const std::string bad = "整合包有问题：";
  struct Case {
    std::string index;
    std::string text;
  };
  // Names are matched with their case: "Minecraft" is not the game, and a "Forge" key is an
  // unknown loader quoted as spelled. Version strings are checked as file names too, which is why
  // "../../x" and ".." are refused.
  const std::vector<Case> cases = {
      {with(base, "formatVersion", 2), bad + "不支持的整合包格式（formatVersion 2，game minecraft）"},
      {with(base, "game", "Minecraft"), bad + "不支持的整合包格式（formatVersion 1，game Minecraft）"},
      {mr_index(json::array(), {{"fabric-loader", "0.15.11"}}).dump(), bad + "整合包没写游戏版本"},
      {mr_index(json::array(), {{"minecraft", "1.20.1"}, {"fabric-loader", "0.15.11"}, {"quilt-loader", "0.26.0"}}).dump(),
       bad + "整合包同时要求了多个加载器"},
      {mr_index(json::array(), {{"minecraft", "1.12.2"}, {"neoforge", "21.1.1"}}).dump(),
       "暂不支持 NeoForge 21.1.1 整合包（当前支持原版、NeoForge、Fabric、Quilt、Legacy Fabric、Babric 与 Forge 1.5.2+）"},
      {mr_index(json::array(), {{"minecraft", "1.20.1"}, {"rift", "1.0"}}).dump(), "暂不支持 rift 1.0 整合包（当前支持原版、NeoForge、Fabric、Quilt、Legacy Fabric、Babric 与 Forge 1.5.2+）"},
      {mr_index(json::array(), {{"minecraft", "1.20.1"}, {"Forge", "47.2.0"}}).dump(), "暂不支持 Forge 47.2.0 整合包（当前支持原版、NeoForge、Fabric、Quilt、Legacy Fabric、Babric 与 Forge 1.5.2+）"},
      {mr_index(json::array(), {{"minecraft", "../../x"}}).dump(), "出于安全考虑拒绝导入：路径不安全（文件名不合法：../../x）"},
      {mr_index(json::array(), {{"minecraft", "1.20.1"}, {"fabric-loader", ".."}}).dump(), "出于安全考虑拒绝导入：路径不安全（文件名不合法：..）"},
  };
  for (const auto& c : cases) EXPECT_EQ(failure(c.index), c.text) << c.index;
  // More text follows this prefix, so just the start is compared.
  EXPECT_TRUE(failure(with(base, "formatVersion", nullptr)).starts_with(bad + "modrinth.index.json 格式不对："));
  EXPECT_TRUE(failure(base.dump() + " x").starts_with(bad + "modrinth.index.json 格式不对："));
  // No loader key at all means a plain game pack, and an empty file list is no fault.
  EXPECT_EQ(failure(mr_index(json::array(), {{"minecraft", "1.20.1"}}).dump()), "accepted");

  // Written without pack(), which would add an index at the top level. An index one folder down
  // does not count.
  const auto no_index = dir / "no.mrpack";
  orvi_test::write_pack(no_index, {{"Pack/modrinth.index.json", base.dump()}});
  auto missing = read_modrinth_pack(no_index);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().to_string(), bad + "缺少 modrinth.index.json，不是 Modrinth 整合包");
}

TEST_F(ModrinthPackTest, FileFaultsGiveTheirTexts) {
  const std::string bad = "整合包有问题：", refused = "出于安全考虑拒绝导入：";
  struct Case {
    json files;
    std::string text;
  };
  // One bad entry refuses the pack, and one bad URL does so even when an allowed one stands before
  // it. The duplicate a.jar clashes because its digest differs; the A.jar and a.jar pair clashes
  // on the name alone.
  const std::vector<Case> cases = {
      {{mr_file("mods/a.jar", {{"hashes", {{"sha1", kSha.substr(1)}}}})}, bad + "mods/a.jar 没有有效的 SHA-1，无法校验"},
      {{mr_file("mods/a.jar", {{"hashes", {{"sha1", "g" + kSha.substr(1)}}}})}, bad + "mods/a.jar 没有有效的 SHA-1，无法校验"},
      {{mr_file("mods/a.jar", {{"hashes", {{"sha512", "ff"}}}})}, bad + "mods/a.jar 没有有效的 SHA-1，无法校验"},
      {{mr_file("mods/a.jar", {{"downloads", json::array()}})}, bad + "mods/a.jar 没有下载地址"},
      {{mr_file("mods/a.jar", {{"downloads", {"http://cdn.modrinth.com/a.jar"}}})}, refused + "下载地址不在 Modrinth 允许的域名里：http://cdn.modrinth.com/a.jar"},
      {{mr_file("mods/a.jar", {{"downloads", {"https://cdn.modrinth.com/a.jar", "https://evil.cdn.modrinth.com/a.jar"}}})},
       refused + "下载地址不在 Modrinth 允许的域名里：https://evil.cdn.modrinth.com/a.jar"},
      {{mr_file("../mods/a.jar")}, refused + "路径不安全（不允许用 .. 跳出目录：../mods/a.jar）"},
      {{mr_file("mods/a.jar"), mr_file("mods/a.jar", {{"hashes", {{"sha1", std::string(40, 'e')}}}})},
       refused + "同名冲突：mods/a.jar 和 mods/a.jar"},
      {{mr_file("mods/A.jar"), mr_file("mods/a.jar")}, refused + "同名冲突：mods/A.jar 和 mods/a.jar"},
  };
  for (const auto& c : cases) EXPECT_EQ(failure(mr_index(c.files).dump()), c.text) << c.files.dump();
  // Scheme and host are compared without regard to case, and neither the user part nor an explicit
  // port 443 stands in the way.
  EXPECT_EQ(failure(mr_index({mr_file("mods/a.jar", {{"downloads", {"HTTPS://User@GITHUB.COM:443/a.jar"}}})}).dump()), "accepted");
  // A download and an override clash as well once their paths differ only in case; the download is
  // named first.
  EXPECT_EQ(failure(mr_index({mr_file("mods/A.jar")}).dump(), {{"overrides/mods/a.jar", "x"}}),
            refused + "同名冲突：mods/A.jar 和 mods/a.jar");
}
