/*
 * Follows instance patches from JSON to the version they change. Parsing checks each patch and can
 * refuse it with a message for the user, writing gives back a fixed key order, and applying merges
 * the patches into a copy of the version, with local library paths built from the game folder. The
 * last test covers the Java major picked from the lists the patches give. The count limit of 64
 * holds both when reading and when applying.
 */
#include "core/instance/patches.h"
#include "orvi_test_paths.h"

#include <gtest/gtest.h>

#include "support/temp_dir.h"

namespace stdfs = std::filesystem;
using namespace launcher_core::instance;
namespace meta = launcher_core::meta;
using orvi_test::read_file;
using orvi_test::write_file;

namespace {

// Read from the fixtures folder as raw text, so that the round trip can be compared byte for byte.
std::string patch_fixture(const std::string& name) { return read_file(stdfs::path(ORVI_FIXTURES_DIR) / "instance" / name); }

MetaPatch patch(std::string uid) {
  MetaPatch p;
  p.uid = std::move(uid);
  return p;
}

PatchLibrary lib(std::string name) {
  PatchLibrary l;
  l.name = std::move(name);
  return l;
}

// Keeps just the arguments that are plain strings and skips those of the other form, so a
// comparison with its result says nothing about skipped ones.
std::vector<std::string> plain_args(const std::vector<meta::Argument>& args) {
  std::vector<std::string> out;
  for (const auto& a : args)
    if (const auto* s = std::get_if<std::string>(&a.form)) out.push_back(*s);
  return out;
}

}  // namespace

// The fixture holds what a rewrite could lose: among others a given but empty `classifiers`.
TEST(InstancePatches, PatchesJsonRoundTripsByteForByte) {
  orvi_test::TempDir tmp;
  write_file(tmp / "Orvi/patches.json", patch_fixture("patches.json"));
  auto read = read_instance_patches(tmp.path());
  ASSERT_TRUE(read.ok()) << read.error().to_string() << " " << read.error().source_text();
  ASSERT_TRUE(read.value());
  const InstancePatches& p = *read.value();
  ASSERT_EQ(p.patches.size(), 2u);
  EXPECT_EQ(p.patches[0].jvm_args, std::vector<std::string>{"-Dfml.ignoreInvalidMinecraftCertificates=true"});
  EXPECT_EQ(p.patches[1].maven_files.size(), 1u);
  ASSERT_TRUE(write_instance_patches(tmp.path(), p).ok());
  EXPECT_EQ(read_file(tmp / "Orvi/patches.json"), patch_fixture("patches.json"));
}

TEST(InstancePatches, ReadingRules) {
  orvi_test::TempDir tmp;
  // A missing file is a success that holds no patches, whereas the empty file below is an error.
  EXPECT_FALSE(read_instance_patches(tmp.path()).value());
  write_file(tmp / "Orvi/patches.json", "");
  auto empty = read_instance_patches(tmp.path());
  ASSERT_FALSE(empty.ok());
  EXPECT_EQ(empty.error().to_string(), "版本 patches.json 的描述文件格式不对");
  // An unknown format number is kept as read and the patch list may be missing, but a list without
  // a format is refused.
  write_file(tmp / "Orvi/patches.json", R"({"format":7})");
  EXPECT_EQ(read_instance_patches(tmp.path()).value()->format, 7u);
  write_file(tmp / "Orvi/patches.json", R"({"patches":[]})");
  EXPECT_FALSE(read_instance_patches(tmp.path()).ok());

  // Each uid here is invalid as well, so the message about the count shows that the count is
  // checked before the patches themselves.
  std::string many = R"({"format":1,"patches":[)";
  for (int i = 0; i < 65; ++i) many += std::string(i ? "," : "") + R"({"uid":"bad uid"})";
  write_file(tmp / "Orvi/patches.json", many + "]}");
  EXPECT_EQ(read_instance_patches(tmp.path()).error().to_string(), "补丁配置不合法：补丁数量过多（65 项，上限 64）");

  // Keys with and without the plus sign, nulls, exact keys.
  auto plain = parse_meta_patch("a.json", R"({"uid":"a","jvmArgs":["-X"],"name":null,"MainClass":"x","mmc-hint":"y"})");
  ASSERT_TRUE(plain.ok());
  EXPECT_EQ(plain->jvm_args, std::vector<std::string>{"-X"});
  // The key without a plus sign is written back with one. The null name is left out, and
  // `MainClass` and `mmc-hint` are ignored because their case does not match.
  EXPECT_EQ(serialize_meta_patch(plain.value()), "{\n  \"uid\": \"a\",\n  \"+jvmArgs\": [\n    \"-X\"\n  ]\n}");
  // Both spellings name the same field, so giving both counts as a duplicate even when the lists
  // are empty.
  EXPECT_EQ(parse_meta_patch("a.json", R"({"uid":"a","jvmArgs":[],"+jvmArgs":[]})").error().kind, meta::MetaError::Kind::Parse);
  // Null is accepted for a name but not for a list.
  EXPECT_FALSE(parse_meta_patch("a.json", R"({"uid":"a","+tweakers":null})").ok());
  // A repeated key is refused even though its first value is null.
  EXPECT_FALSE(parse_meta_patch("a.json", R"({"uid":"a","name":null,"name":"b"})").ok());
  auto trailing = parse_meta_patch("net.x.json", R"({"uid":"a"} x)");
  EXPECT_EQ(trailing.error().to_string(), "版本 net.x.json 的描述文件格式不对");
  // Natives are written in key order.
  auto natives = parse_meta_patch("n", R"({"uid":"n","libraries":[{"name":"g:a:1","natives":{"windows":"w","linux":"l"}}]})");
  const std::string written = serialize_meta_patch(natives.value());
  EXPECT_LT(written.find("linux"), written.find("windows"));
}

TEST(InstancePatches, TheCheckOfAPatch) {
  struct Case {
    std::string json;
    std::string message;  // empty: passes
  } cases[] = {
      {R"({"uid":"org.lwjgl3"})", ""},
      {R"({"uid":"org lwjgl"})", "补丁 uid 不合法：org lwjgl"},
      {R"({"uid":"   "})", "补丁 uid 不合法：   "},
      {R"({"uid":"a","mainClass":"net.minecraft.launchwrapper.Launch"})", ""},
      {R"({"uid":"a","mainClass":"a.b$C_1"})", ""},
      {R"({"uid":"a","mainClass":"net..Launch"})", "补丁 a 的 mainClass 不合法：net..Launch"},
      {R"({"uid":"a","mainClass":".Main"})", "补丁 a 的 mainClass 不合法：.Main"},
      {R"({"uid":"a","mainClass":"Main."})", "补丁 a 的 mainClass 不合法：Main."},
      {R"({"uid":"a","mainClass":"1abc"})", "补丁 a 的 mainClass 不合法：1abc"},
      {R"({"uid":"a","mainClass":""})", "补丁 a 的 mainClass 不合法："},
      {R"({"uid":"a","+tweakers":["a..b"]})", ""},
      {R"({"uid":"a","+tweakers":["a b"]})", "补丁 a 的 tweaker 类名不合法：a b"},
      {R"({"uid":"a","libraries":[{"name":" "}]})", "补丁 a 包含空名称的库条目"},
      {R"({"uid":"a","libraries":[{"name":"g:a:1","url":""}]})", ""},
      {R"({"uid":"a","libraries":[{"name":"g:a:1","url":"http://x/"}]})", "补丁 a 包含非 HTTPS 下载地址：http://x/"},
      {R"({"uid":"a","libraries":[{"name":"g:a:1","url":"HTTPS://x/"}]})", "补丁 a 包含非 HTTPS 下载地址：HTTPS://x/"},
      {R"({"uid":"a","libraries":[{"name":"g:a:1","downloads":{"artifact":{"path":"a/./b.jar","url":""}}}]})", ""},
      {R"({"uid":"a","libraries":[{"name":"g:a:1","downloads":{"artifact":{"path":"","url":""}}}]})",
       "补丁 a 的库路径不安全（：路径为空）"},
      {R"({"uid":"a","mavenFiles":[{"name":"g:a:1","downloads":{"artifact":{"path":"../b.jar","url":""}}}]})",
       "补丁 a 的库路径不安全（../b.jar：不允许用 .. 跳出目录：../b.jar）"},
      {R"({"uid":"a","mainJar":{"name":"g:a:1","downloads":{"classifiers":{"x":{"path":"/b.jar","url":""}}}}})",
       "补丁 a 的本地库路径不安全（/b.jar：不允许绝对路径、盘符或网络路径：/b.jar）"},
      {R"({"uid":"a","libraries":[{"name":"g:a:1","MMC-hint":"LOCAL"}]})", "补丁 a 的本地库 g:a:1 缺少 MMC-filename"},
      {R"({"uid":"a","libraries":[{"name":"g:a:1","MMC-hint":"locals"}]})", ""},
      {R"({"uid":"a","libraries":[{"name":"g:a:1","MMC-hint":"local","MMC-filename":"C:b.jar"}]})",
       "补丁 a 的本地库路径不安全（C:b.jar：不允许绝对路径、盘符或网络路径：C:b.jar）"},
  };
  for (const auto& c : cases) {
    auto parsed = parse_meta_patch("p", c.json);
    if (c.message.empty()) {
      EXPECT_TRUE(parsed.ok()) << c.json << ": " << (parsed.ok() ? "" : parsed.error().to_string());
    } else {
      // Stops the test here, because the next line reads an error that a successful parse does not
      // have.
      ASSERT_FALSE(parsed.ok()) << c.json;
      EXPECT_EQ(parsed.error().to_string(), "补丁配置不合法：" + c.message) << c.json;
    }
  }
}

TEST(InstancePatches, ApplyingPatchesToAVersion) {
  meta::VersionJson v;
  v.id = "1.12.2";
  v.main_class = "net.minecraft.client.main.Main";
  v.minecraft_arguments = "--username ${auth_player_name}";
  v.java_version = meta::JavaVersionReq{std::string("jre-legacy"), 8};
  // The second group starts with a capital on purpose: library groups are compared with case, so
  // this entry survives the LWJGL 2 removal below.
  for (const char* n : {"org.lwjgl.lwjgl:lwjgl:2.9.4", "Org.lwjgl.lwjgl:lwjgl_util:2.9.4", "com.google:guava:21.0"}) {
    meta::Library l;
    l.name = n;
    v.libraries.push_back(l);
  }
  const stdfs::path game = "/games/one";

  InstancePatches none;
  EXPECT_EQ(apply_instance_patches(v, none, game).value(), v);
  // The flag alone drops the one matching LWJGL library and leaves the Java requirement as it was.
  none.replace_lwjgl2 = true;
  auto only_lwjgl = apply_instance_patches(v, none, game).value();
  EXPECT_EQ(only_lwjgl.libraries.size(), 2u);
  EXPECT_EQ(only_lwjgl.java_version, v.java_version);

  InstancePatches p;
  MetaPatch forge = patch("net.minecraftforge");
  forge.main_class = "net.minecraft.launchwrapper.Launch";
  forge.tweakers = {"cpw.mods.fml.common.launcher.FMLTweaker"};
  // Same group and artifact as the version's guava 21.0, so it must take that entry's place
  // instead of standing beside it.
  PatchLibrary guava = lib("com.google:guava:23.0");
  forge.libraries = {guava};
  PatchLibrary local = lib("local:thing:1");
  local.mmc_hint = "Local";
  local.mmc_filename = "thing-1.jar";
  forge.maven_files = {local};
  forge.compatible_java_majors = {8, 17, 21};
  // Unlike library groups, this uid matches in any case. It triggers the LWJGL 2 removal although
  // `replace_lwjgl2` is not set on these patches.
  MetaPatch other = patch("ORG.LWJGL3");
  other.tweakers = {"cpw.mods.fml.common.launcher.FMLTweaker", "b.Tweak"};
  other.jvm_args = {"-Dx=1", "-Dx=1"};
  other.compatible_java_majors = {17, 21};
  p.patches = {forge, other};
  auto applied = apply_instance_patches(v, p, game);
  ASSERT_TRUE(applied.ok());
  const auto& r = applied.value();
  EXPECT_EQ(r.id, "1.12.2");
  EXPECT_EQ(r.main_class, "net.minecraft.launchwrapper.Launch");
  std::vector<std::string> names;
  for (const auto& l : r.libraries) names.push_back(l.name);
  // Patch libraries come before the version's own, which keep their order.
  EXPECT_EQ(names, (std::vector<std::string>{"com.google:guava:23.0", "local:thing:1", "Org.lwjgl.lwjgl:lwjgl_util:2.9.4"}));
  EXPECT_EQ(r.libraries[1].local_file, stdfs::path("/games/one/Orvi/libraries/thing-1.jar"));
  // The maven file is listed with the libraries but must stay off the class path.
  EXPECT_TRUE(r.libraries[1].not_on_classpath);
  // Both patches name the FML tweaker, yet it is added once, in the order of first use.
  EXPECT_EQ(r.minecraft_arguments,
            "--username ${auth_player_name} --tweakClass cpw.mods.fml.common.launcher.FMLTweaker --tweakClass b.Tweak");
  // The version has no argument lists, so adding JVM arguments creates one. It has to begin with
  // the natives path and the class path, which the game could not start without. The repeated
  // `-Dx=1` stays, as JVM arguments are not merged.
  EXPECT_EQ(plain_args(r.arguments->jvm), (std::vector<std::string>{"-Djava.library.path=${natives_directory}", "-cp",
                                                                     "${classpath}", "-Dx=1", "-Dx=1"}));
  EXPECT_TRUE(r.arguments->game.empty());
  // The patches share 17 and 21, and the higher one replaces the version's 8. The component name
  // goes too, since `jre-legacy` belonged to the old major.
  EXPECT_EQ(r.java_version, (meta::JavaVersionReq{std::nullopt, 21}));

  // A tweak class already given is not added twice; the game list is used when it has entries.
  meta::VersionJson modern = v;
  modern.minecraft_arguments.reset();
  modern.arguments = meta::Arguments{{meta::Argument{std::string("--tweakClass")}, meta::Argument{std::string("b.Tweak")}}, {}};
  add_tweak_classes(modern, {"b.Tweak", "c.T"});
  EXPECT_EQ(plain_args(modern.arguments->game), (std::vector<std::string>{"--tweakClass", "b.Tweak", "--tweakClass", "c.T"}));
  // With neither form of arguments present, the old string form is created, without a leading
  // space.
  meta::VersionJson bare = v;
  bare.minecraft_arguments.reset();
  add_tweak_classes(bare, {"c.T"});
  EXPECT_EQ(bare.minecraft_arguments, "--tweakClass c.T");

  InstancePatches too_many;
  too_many.patches.assign(65, patch("bad uid"));
  EXPECT_EQ(apply_instance_patches(v, too_many, game).error().to_string(), "补丁配置不合法：补丁数量过多（65 项，上限 64）");
  too_many.patches.resize(64, patch("ok"));
  // Exactly 64 patches pass, and the same uid may occur more than once.
  too_many.patches.assign(64, patch("ok"));
  EXPECT_TRUE(apply_instance_patches(v, too_many, game).ok());
}

TEST(InstancePatches, JavaMajorsThePatchesShare) {
  auto with = [](std::vector<std::vector<uint32_t>> lists) {
    std::vector<MetaPatch> ps;
    for (auto& l : lists) {
      MetaPatch p = patch("p");
      p.compatible_java_majors = l;
      ps.push_back(p);
    }
    return preferred_java_major_for_patches(ps);
  };
  // Both lists contain 17 and 21, and the highest shared major wins.
  EXPECT_EQ(with({{8, 17, 21}, {17, 21}}), 21u);
  // Lists with nothing in common still give a major instead of none.
  EXPECT_EQ(with({{8}, {17}}), 17u);
  // Majors outside the supported range do not count, so this list gives no preference.
  EXPECT_EQ(with({{7, 100}}), std::nullopt);
  EXPECT_EQ(with({{11, 16}}), 16u);
  EXPECT_EQ(with({}), std::nullopt);
  // The empty list sets no limit, so the other list decides, and its repeated 17 does no harm.
  EXPECT_EQ(with({{17, 17, 8}, {}}), 17u);
  EXPECT_EQ(common_java_majors({}), std::vector<uint32_t>{});
}
