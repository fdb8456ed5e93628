#include "core/launch/policy.h"

#include <gtest/gtest.h>

using namespace launcher_core::launch;
namespace meta = launcher_core::meta;
namespace config = launcher_core::config;
using Args = std::vector<std::string>;

TEST(ArgumentPolicy, SplitsArgumentLines) {
  EXPECT_EQ(split_argument_line(" -Xmx2G  \"-Dfoo=a b\" '' "), (Args{"-Xmx2G", "-Dfoo=a b", ""}));
  EXPECT_EQ(split_argument_line("a\"b c\"d"), (Args{"ab cd"}));
  EXPECT_EQ(split_argument_line("x\u3000y 'it\"s"), (Args{"x", "y", "it\"s"}));
  EXPECT_EQ(split_argument_line("C:\\a\\b"), (Args{"C:\\a\\b"}));
}

TEST(ArgumentPolicy, UserJvmArguments) {
  struct Case {
    Args args;
    bool allowed;
  };
  const std::vector<Case> cases = {
      {{"-Duser.language=en"}, true},
      {{"-Djava.library.path=x"}, true},
      {{"-DJava.Class.Path=x"}, false},
      {{"-Dminecraft.api.env=custom"}, false},
      {{"-DAuthlibInjector=1"}, false},
      {{"-D=x"}, false},
      {{"-D"}, false},
      {{""}, false},
      {{"-DlibraryDirectory=${library_directory}"}, false},
      {{"-XX:+UseG1GC", "-XX:MaxGCPauseMillis=50", "-Xmx4G", "-Xss2M"}, true},
      {{"-XX:+Flags=x"}, false},
      {{"-XX:OnOutOfMemoryError=cmd"}, false},
      {{"-XX:+"}, false},
      {{"-Xbootclasspath/a:x.jar"}, false},
      {{"-Xdebug"}, false},
      {{"--add-opens", "java.base/java.lang=ALL-UNNAMED"}, true},
      {{"--add-opens=java.base/java.lang=ALL-UNNAMED"}, true},
      {{"--add-opens"}, false},
      {{"--add-opens", "-javaagent:x"}, false},
      {{"--add-opens", "@file"}, false},
      {{"-cp", "x.jar"}, false},
      {{"-javaagent:evil.jar"}, false},
      {{"-agentlib:jdwp=transport=dt_socket"}, false},
      {{"@argfile"}, false},
      {{"-ea", "-ea:com.x...", "-verbose:gc", "--enable-preview"}, true},
      {{"-ea=1"}, false},
      {{"hello"}, false},
      {{"-Dx=${auth_access_token}"}, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(!check_user_jvm_arguments(c.args).has_value(), c.allowed) << c.args.front();
  }
}

TEST(ArgumentPolicy, VersionModeValues) {
  EXPECT_TRUE(jvm_arguments_allowed({"-DlibraryDirectory=${library_directory}"}, ArgumentMode::Version));
  EXPECT_FALSE(jvm_arguments_allowed({"-DLibraryDirectory=x"}, ArgumentMode::Version));
  EXPECT_TRUE(jvm_arguments_allowed({"-cp", "${classpath}"}, ArgumentMode::Version));
  EXPECT_FALSE(jvm_arguments_allowed({"-cp", "x.jar"}, ArgumentMode::Version));
  EXPECT_TRUE(jvm_arguments_allowed(
      {"-p", "${library_directory}/cpw/a.jar${classpath_separator}${library_directory}/b/c.jar"}, ArgumentMode::Version));
  for (const char* bad : {"${library_directory}/../x.jar", "${library_directory}/a\\b.jar", "C:/x.jar",
                          "${library_directory}/C:/x.jar", "${library_directory}//x.jar"}) {
    EXPECT_FALSE(jvm_arguments_allowed({"-p", bad}, ArgumentMode::Version)) << bad;
  }
}

TEST(ArgumentPolicy, ReservedGameOptionsAndEnvironment) {
  for (const char* yes : {"--demo", "--DEMO", "--de", "--uuid=x", "--user", "-U", "--acc=x", "--d", "---Session", "--", "-="})
    EXPECT_TRUE(is_reserved_game_option(yes)) << yes;
  for (const char* no : {"--quickPlaySingleplayer", "--server", "--width", "--usernames", "demo", ""})
    EXPECT_FALSE(is_reserved_game_option(no)) << no;
  EXPECT_EQ(check_launch_environment({{" java_tool_options ", "x"}}), ParameterViolation::Environment);
  EXPECT_EQ(check_launch_environment({{"JAVA_HOME", "-javaagent:x"}}), std::nullopt);

  Args game{"--width", "1"};
  EXPECT_EQ(apply_window_mode({config::WindowMode::Custom, 1920, 1080}, game), (Resolution{1920, 1080}));
  apply_window_mode({config::WindowMode::Fullscreen, 0, 0}, game);
  apply_window_mode({config::WindowMode::Fullscreen, 0, 0}, game);
  EXPECT_EQ(game, (Args{"--width", "1", "--fullscreen"}));
}

TEST(ArgumentPolicy, VersionGameArguments) {
  auto version_with = [](Args game) {
    meta::VersionJson v;
    v.main_class = "net.minecraft.client.main.Main";
    v.arguments = meta::Arguments{};
    for (auto& a : game) v.arguments->game.push_back(meta::Argument{a});
    return v;
  };
  struct Case {
    Args game;
    bool allowed;
  };
  const std::vector<Case> cases = {
      {{"--username", "${auth_player_name}", "--accessToken", "${auth_access_token}"}, false},
      {{"--username", "${auth_player_name}", "--accessToken", "${auth_access_token}", "--uuid", "${auth_uuid}"}, true},
      {{"--username=${auth_player_name}", "--session", "${auth_session}"}, true},
      {{"--username", "${auth_player_name}", "--session", "${auth_session}", "--session", "${auth_session}"}, false},
      {{"--username", "${auth_player_name}", "--session", "${auth_session}", "--gameDir", "${auth_access_token}"}, false},
      {{"--username", "${auth_uuid}", "--session", "${auth_session}"}, false},
      {{"--username", "${auth_player_name}", "--session", "${auth_session}", "--demo"}, false},
      {{"--username", "${auth_player_name}", "--session"}, false},
      {{"--gameDir", "${game_directory}"}, false},
  };
  auto env = meta::rule_env_windows();
  for (const auto& c : cases) {
    EXPECT_EQ(!check_version_arguments(version_with(c.game), env, false, {}).has_value(), c.allowed) << c.game.back();
  }
  meta::VersionJson legacy;
  legacy.main_class = "net.minecraft.launchwrapper.Launch";
  legacy.minecraft_arguments = "${auth_player_name} ${auth_session} --gameDir ${game_directory}";
  EXPECT_FALSE(check_version_arguments(legacy, env, false, {}));
  legacy.minecraft_arguments = "${auth_player_name} ${auth_session} --uuid ${auth_uuid}";
  EXPECT_TRUE(check_version_arguments(legacy, env, false, {}));
  for (const char* bad : {"", "a..b", ".a", "a.1b"}) {
    auto v = version_with({"--username", "${auth_player_name}", "--session", "${auth_session}"});
    v.main_class = bad;
    EXPECT_TRUE(check_version_arguments(v, env, false, {})) << bad;
  }
}
