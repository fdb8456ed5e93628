#include "core/launch/args.h"

#include <gtest/gtest.h>

#include "core/install/vanilla/merge.h"
#include "core/meta/version.h"

using namespace launcher_core::launch;
namespace meta = launcher_core::meta;
namespace stdfs = std::filesystem;
using Args = std::vector<std::string>;

namespace {

// Shaped like the official 1.20.1 document (abridged to its argument-bearing parts).
constexpr std::string_view kModern = R"({
  "id": "1.20.1", "type": "release", "mainClass": "net.minecraft.client.main.Main",
  "arguments": {
    "game": ["--username", "${auth_player_name}", "--version", "${version_name}", "--gameDir", "${game_directory}",
      "--assetsDir", "${assets_root}", "--assetIndex", "${assets_index_name}", "--uuid", "${auth_uuid}",
      "--accessToken", "${auth_access_token}", "--clientId", "${clientid}", "--xuid", "${auth_xuid}",
      "--userType", "${user_type}", "--versionType", "${version_type}",
      {"rules": [{"action": "allow", "features": {"is_demo_user": true}}], "value": "--demo"},
      {"rules": [{"action": "allow", "features": {"has_custom_resolution": true}}],
       "value": ["--width", "${resolution_width}", "--height", "${resolution_height}"]},
      {"rules": [{"action": "allow", "features": {"is_quick_play_singleplayer": true}}],
       "value": ["--quickPlaySingleplayer", "${quickPlaySingleplayer}"]}],
    "jvm": [
      {"rules": [{"action": "allow", "os": {"name": "osx"}}], "value": ["-XstartOnFirstThread"]},
      {"rules": [{"action": "allow", "os": {"name": "windows"}}],
       "value": "-XX:HeapDumpPath=MojangTricksIntelDriversForPerformance_javaw.exe_minecraft.exe.heapdump"},
      {"rules": [{"action": "allow", "os": {"name": "windows", "version": "^10\\."}}],
       "value": ["-Dos.name=Windows 10", "-Dos.version=10.0"]},
      {"rules": [{"action": "allow", "os": {"arch": "x86"}}], "value": "-Xss1M"},
      "-Djava.library.path=${natives_directory}", "-Dminecraft.launcher.brand=${launcher_name}",
      "-Dminecraft.launcher.version=${launcher_version}", "-cp", "${classpath}"]
  },
  "logging": {"client": {"argument": "-Dlog4j.configurationFile=${path}", "type": "log4j2-xml",
    "file": {"id": "client-1.12.xml", "url": "https://piston-data.mojang.com/v1/objects/bd65/client-1.12.xml"}}},
  "javaVersion": {"component": "java-runtime-gamma", "majorVersion": 17}
})";

// Shaped like 1.7.10: one `minecraftArguments` line, no `arguments`.
constexpr std::string_view kLegacy = R"({
  "id": "1.7.10", "type": "release", "mainClass": "net.minecraft.client.main.Main",
  "minecraftArguments": "--username ${auth_player_name} --version ${version_name} --gameDir ${game_directory} --assetsDir ${assets_root} --assetIndex ${assets_index_name} --uuid ${auth_uuid} --accessToken ${auth_access_token} --userProperties ${user_properties} --userType ${user_type}"
})";

// A loader profile that inherits the modern version, as a loader installer leaves it.
constexpr std::string_view kLoader = R"({
  "id": "fabric-loader-0.15.0-1.20.1", "inheritsFrom": "1.20.1", "type": "release",
  "mainClass": "net.fabricmc.loader.impl.launch.knot.KnotClient",
  "arguments": {"game": [], "jvm": ["-DFabricMcEmu= net.minecraft.client.main.Main "]}
})";

meta::VersionJson parse(std::string_view text) {
  auto v = meta::parse_version_json("fixture", text);
  EXPECT_TRUE(v) << v.error().to_string();
  return *v;
}

const launcher_core::uuid::Bytes kUuid = *launcher_core::uuid::parse("0123456789abcdef0123456789abcdef");

LaunchArgumentInputs inputs(meta::VersionJson version, char sep = ':') {
  LaunchArgumentInputs in;
  in.game_dir = "/games/.orvi/instances/pack";
  in.root_dir = "/games/.orvi";
  in.player_name = "Steve";
  in.access_token = "tok.SECRET";
  in.uuid = kUuid;
  in.launcher_version = "0.7.0";
  in.memory_mb = 4096;
  in.path_separator = sep;
  in.version.version = std::move(version);
  in.version.classpath = {"/games/.orvi/libraries/a.jar", "/games/.orvi/libraries/b.jar",
                          "/games/.orvi/libraries/a.jar", "/games/.orvi/versions/1.20.1/1.20.1.jar"};
  in.version.client_jar = "/games/.orvi/versions/1.20.1/1.20.1.jar";
  in.version.natives_folder = "/games/.orvi/versions/1.20.1/natives-linux-x86_64";
  in.version.asset_index_id = "5";
  in.version.logging_config = "/games/.orvi/assets/log_configs/client-1.12.xml";
  return in;
}

const Args kEncodings = {"-Dfile.encoding=UTF-8", "-Dstdout.encoding=UTF-8", "-Dstderr.encoding=UTF-8"};
constexpr const char* kClasspath =
    "/games/.orvi/libraries/a.jar:/games/.orvi/libraries/b.jar:/games/.orvi/libraries/a.jar:"
    "/games/.orvi/versions/1.20.1/1.20.1.jar";

Args concat(std::initializer_list<Args> parts) {
  Args out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

bool any_unfilled(const Args& args) {
  for (const auto& a : args)
    if (a.find("${") != std::string::npos) return true;
  return false;
}

}  // namespace

TEST(LaunchArguments, ModernVersionWithRulesOnLinux) {
  auto in = inputs(parse(kModern));
  in.extra_jvm_args = {"-XX:+UseG1GC", "-Dfoo=${auth_player_name}"};
  in.user_game_args = {"--fullscreen"};
  auto built = build_launch_arguments(in, meta::rule_env_for(launcher_core::HostProfile::linux()));
  ASSERT_TRUE(built);
  EXPECT_EQ(built->main_class, "net.minecraft.client.main.Main");
  EXPECT_EQ(built->jvm_args,
            concat({{"-Xmx4096M"}, kEncodings,
                    {"-Djava.library.path=/games/.orvi/versions/1.20.1/natives-linux-x86_64",
                     "-Dminecraft.launcher.brand=Orvi", "-Dminecraft.launcher.version=0.7.0", "-cp", kClasspath,
                     "-Dlog4j.configurationFile=/games/.orvi/assets/log_configs/client-1.12.xml",
                     // the player's arguments stay as typed, placeholders included
                     "-XX:+UseG1GC", "-Dfoo=${auth_player_name}"}}));
  EXPECT_EQ(built->game_args,
            (Args{"--username", "Steve", "--version", "1.20.1", "--gameDir", "/games/.orvi/instances/pack",
                  "--assetsDir", "/games/.orvi/assets", "--assetIndex", "5", "--uuid",
                  "0123456789abcdef0123456789abcdef", "--accessToken", "tok.SECRET", "--clientId", "", "--xuid", "0",
                  "--userType", "msa", "--versionType", "Orvi", "--fullscreen"}));
}

TEST(LaunchArguments, WindowsRulesCustomResolutionAndQuickPlay) {
  auto in = inputs(parse(kModern), ';');
  in.resolution = Resolution{1920, 1080};
  in.quick_play = QuickPlayTarget{QuickPlayTarget::Kind::World, "My World"};
  auto built = build_launch_arguments(in, meta::rule_env_windows());
  ASSERT_TRUE(built);
  const Args& jvm = built->jvm_args;
  EXPECT_EQ(Args(jvm.begin() + 4, jvm.begin() + 7),
            (Args{"-XX:HeapDumpPath=MojangTricksIntelDriversForPerformance_javaw.exe_minecraft.exe.heapdump",
                  "-Dos.name=Windows 10", "-Dos.version=10.0"}));
  auto cp = std::find(jvm.begin(), jvm.end(), "-cp");
  ASSERT_NE(cp, jvm.end());
  EXPECT_EQ(cp[1].find(".jar;/games"), std::string("/games/.orvi/libraries/a").size());
  const Args tail(built->game_args.end() - 6, built->game_args.end());
  EXPECT_EQ(tail, (Args{"--width", "1920", "--height", "1080", "--quickPlaySingleplayer", "My World"}));
  EXPECT_FALSE(any_unfilled(jvm));
  EXPECT_FALSE(any_unfilled(built->game_args));
}

TEST(LaunchArguments, LegacyVersionUsesFallbackJvmArgumentsAndAppendsTheResolution) {
  auto in = inputs(parse(kLegacy));
  in.resolution = Resolution{800, 600};
  in.version.logging_config.reset();
  auto built = build_launch_arguments(in, meta::rule_env_for(launcher_core::HostProfile::linux()));
  ASSERT_TRUE(built);
  EXPECT_EQ(built->jvm_args, concat({{"-Xmx4096M"}, kEncodings,
                                     {"-Djava.library.path=/games/.orvi/versions/1.20.1/natives-linux-x86_64", "-cp",
                                      kClasspath}}));
  EXPECT_EQ(built->game_args,
            (Args{"--username", "Steve", "--version", "1.7.10", "--gameDir", "/games/.orvi/instances/pack",
                  "--assetsDir", "/games/.orvi/assets", "--assetIndex", "5", "--uuid",
                  "0123456789abcdef0123456789abcdef", "--accessToken", "tok.SECRET", "--userProperties", "{}",
                  "--userType", "msa", "--width", "800", "--height", "600"}));
}

TEST(LaunchArguments, InheritedLoaderVersionTakesTheParentsGameArguments) {
  auto merged = launcher_core::install::vanilla::merge_version_json(parse(kLoader), parse(kModern));
  auto in = inputs(merged);
  auto built = build_launch_arguments(in, meta::rule_env_for(launcher_core::HostProfile::linux()));
  ASSERT_TRUE(built);
  EXPECT_EQ(built->main_class, "net.fabricmc.loader.impl.launch.knot.KnotClient");
  // parent's JVM list first, then the loader's
  auto emu = std::find(built->jvm_args.begin(), built->jvm_args.end(), "-DFabricMcEmu= net.minecraft.client.main.Main ");
  auto cp = std::find(built->jvm_args.begin(), built->jvm_args.end(), "-cp");
  EXPECT_TRUE(cp < emu && emu != built->jvm_args.end());
  EXPECT_EQ(built->game_args[3], "fabric-loader-0.15.0-1.20.1");  // --version names the loader profile
  EXPECT_EQ(built->game_args.size(), 22u);
}

TEST(LaunchArguments, Refusals) {
  struct Case {
    const char* name;
    std::function<void(LaunchArgumentInputs&)> change;
    ParameterViolation expected;
  };
  const std::vector<Case> cases = {
      {"user game option", [](auto& in) { in.user_game_args = {"--uuid=x"}; }, ParameterViolation::CustomGame},
      {"user agent", [](auto& in) { in.extra_jvm_args = {"-javaagent:x.jar"}; }, ParameterViolation::CustomJvm},
      {"token inside a user JVM argument",
       [](auto& in) { in.extra_jvm_args = {"-Dx=tok.SECRET"}; }, ParameterViolation::Version},
      {"player name becomes an option",
       [](auto& in) { in.player_name = "--demo"; }, ParameterViolation::Version},
      {"version without a main class", [](auto& in) { in.version.version.main_class.reset(); },
       ParameterViolation::Version},
  };
  for (const auto& c : cases) {
    auto in = inputs(parse(kModern));
    c.change(in);
    auto built = build_launch_arguments(in, meta::rule_env_windows());
    ASSERT_FALSE(built) << c.name;
    EXPECT_EQ(built.error(), c.expected) << c.name;
  }
}

TEST(LaunchArguments, PlaceholdersAndTheIgnoreList) {
  PlaceholderMap map{{"version_name", "1.20.1"}, {"x", "${version_name}"}};
  EXPECT_EQ(substitute_placeholders("${a}b${", {}), "${a}b${");
  EXPECT_EQ(substitute_placeholders("${version_name}-${version_name}", map), "1.20.1-1.20.1");
  EXPECT_EQ(substitute_placeholders("${x}", map), "${version_name}");

  auto in = inputs(parse(kModern));
  in.version.client_jar = "/v/x.jar";
  in.version.version.arguments->jvm = {meta::Argument{std::string("-DignoreList=a,b")},
                                       meta::Argument{std::string("-DignoreList=a,x.jar,b")}};
  auto built = build_launch_arguments(in, meta::rule_env_windows());
  ASSERT_TRUE(built);
  EXPECT_EQ(built->jvm_args[4], "-DignoreList=a,b,x.jar");
  EXPECT_EQ(built->jvm_args[5], "-DignoreList=a,x.jar,b");
  EXPECT_EQ(launch_placeholders(in).size(), 28u);
}
