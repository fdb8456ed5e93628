/*
 * Builds the JVM arguments, main class and game arguments of one launch from a prepared version
 * and the player's settings. The player's and the version's arguments are checked first, before
 * anything is assembled. Rules are then evaluated with the launch features, and the templates they
 * let through are filled from one placeholder map. Further checks look at the filled text, since a
 * value can bring in what its template did not show.
 */
#include "core/launch/args.h"

#include "base/log.h"
#include "core/launch/text_util.h"
#include "core/text/unicode.h"

namespace launcher_core::launch {

namespace {
constexpr std::string_view kTarget = "launcher_core::launch::args";
}

std::string path_text(const std::filesystem::path& p) { return text::from_utf8_lossy(p.native()); }

// Copies the text between placeholders and looks each name up as it goes. With a=1, "x${a}y${b"
// gives "x1y${b". The first '}' closes a name, so "${a${b}" asks for the name "a${b".
std::string substitute_placeholders(std::string_view tmpl, const PlaceholderMap& map) {
  std::string out;
  out.reserve(tmpl.size());
  size_t pos = 0;
  while (true) {
    size_t open = tmpl.find("${", pos);
    if (open == std::string_view::npos) {
      out.append(tmpl.substr(pos));
      return out;
    }
    out.append(tmpl.substr(pos, open - pos));
    size_t close = tmpl.find('}', open + 2);
    if (close == std::string_view::npos) {
      out.append(tmpl.substr(open));
      return out;
    }
    std::string_view name = tmpl.substr(open + 2, close - open - 2);
    if (auto it = map.find(name); it != map.end()) {
      out.append(it->second);
    } else {
      launcher_core::log::warn(kTarget, "启动参数里有不认识的占位符", {{"placeholder", std::string(name)}});
      out.append(tmpl.substr(open, close - open + 1));
    }
    pos = close + 1;
  }
}

std::vector<std::string> evaluate_arguments(const std::vector<meta::Argument>& args, const meta::RuleEnv& env) {
  std::vector<std::string> out;
  for (const auto& arg : args) {
    if (const auto* plain = std::get_if<std::string>(&arg.form)) {
      out.push_back(*plain);
      continue;
    }
    const auto& cond = std::get<meta::ConditionalArgument>(arg.form);
    // Only an entry without rules starts out taken. Each matching rule overwrites the answer, so a
    // matching allow followed by a matching disallow drops the entry.
    bool take = cond.rules.empty();
    for (const auto& rule : cond.rules)
      if (meta::rule_matches(rule, env)) take = rule.action == meta::RuleAction::Allow;
    if (!take) continue;
    // One entry may hold several texts, such as an option and its value; each becomes an argument
    // of its own, in order.
    for (auto& item : cond.value.items()) out.push_back(std::move(item));
  }
  return out;
}

// Works on a copy, so the caller's environment keeps its features. The quick play target has one
// kind, so the singleplayer and multiplayer features are never both true.
meta::RuleEnv launch_features(const meta::RuleEnv& env, bool custom_resolution, const QuickPlayTarget& quick_play) {
  meta::RuleEnv out = env;
  out.features["is_demo_user"] = false;
  out.features["has_custom_resolution"] = custom_resolution;
  // Goes with the empty quickPlayPath in launch_placeholders: set to true, it would let in
  // arguments gated on it, with no path to fill them.
  out.features["has_quick_plays_support"] = false;
  out.features["is_quick_play_singleplayer"] = quick_play.kind == QuickPlayTarget::Kind::World;
  out.features["is_quick_play_multiplayer"] = quick_play.kind == QuickPlayTarget::Kind::Server;
  out.features["is_quick_play_realms"] = false;
  return out;
}

std::vector<std::string> game_argument_templates(const meta::VersionJson& version, const meta::RuleEnv& env) {
  // A list that is present wins even when its rules drop every entry; the older string is not
  // consulted then.
  if (version.arguments && !version.arguments->game.empty()) return evaluate_arguments(version.arguments->game, env);
  std::vector<std::string> out;
  if (!version.minecraft_arguments) return out;
  std::string_view s = *version.minecraft_arguments;
  std::string current;
  size_t i = 0;
  while (i < s.size()) {
    size_t at = i;
    // next_char moves i past one whole character, so the bytes from at to i are copied together
    // and a multi-byte character is not cut.
    char32_t c = detail::next_char(s, i);
    if (detail::is_space(c)) {
      // A run of spaces yields no empty argument: "--a  b" gives "--a" and "b". Quotes have no
      // special meaning here.
      if (!current.empty()) out.push_back(std::move(current));
      current.clear();
    } else {
      current.append(s.substr(at, i - at));
    }
  }
  if (!current.empty()) out.push_back(std::move(current));
  return out;
}

PlaceholderMap launch_placeholders(const LaunchArgumentInputs& in) {
  const auto& v = in.version;
  std::string sep(1, in.path_separator);
  std::string uuid_text = uuid::to_simple(in.uuid);
  std::string classpath;
  for (size_t i = 0; i < v.classpath.size(); ++i) {
    if (i) classpath += sep;
    classpath += path_text(v.classpath[i]);
  }
  std::string assets_root = path_text(in.root_dir / "assets");
  // Gives an empty text for a kind other than the chosen one, so at most one of the two quick play
  // values is filled.
  auto quick = [&](QuickPlayTarget::Kind k) { return in.quick_play.kind == k ? in.quick_play.value : std::string(); };
  // The access token sits in two entries, auth_access_token and auth_session, which is why
  // build_launch_arguments searches the filled JVM arguments for it. Without a chosen resolution
  // the size falls back to 854 by 480.
  return PlaceholderMap{
      {"auth_player_name", in.player_name},
      {"auth_uuid", uuid_text},
      {"auth_access_token", in.access_token},
      {"auth_session", "token:" + in.access_token + ":" + uuid_text},
      {"auth_xuid", "0"},
      {"clientid", ""},
      {"user_type", "msa"},
      {"user_properties", "{}"},
      {"profile_properties", "{}"},
      {"version_name", v.version.id},
      {"version_type", in.launcher_name},
      {"game_directory", path_text(in.game_dir)},
      {"assets_root", assets_root},
      {"assets_index_name", v.asset_index_id.value_or("")},
      {"game_assets", v.legacy_assets_dir ? path_text(*v.legacy_assets_dir) : assets_root},
      {"natives_directory", path_text(v.natives_folder)},
      {"library_directory", path_text(in.root_dir / "libraries")},
      {"classpath_separator", sep},
      {"classpath", classpath},
      {"primary_jar", path_text(v.client_jar)},
      {"launcher_name", in.launcher_name},
      {"launcher_version", in.launcher_version},
      {"resolution_width", std::to_string(in.resolution ? in.resolution->width : 854)},
      {"resolution_height", std::to_string(in.resolution ? in.resolution->height : 480)},
      {"quickPlayPath", ""},
      {"quickPlaySingleplayer", quick(QuickPlayTarget::Kind::World)},
      {"quickPlayMultiplayer", quick(QuickPlayTarget::Kind::Server)},
      {"quickPlayRealms", ""},
  };
}

namespace {

// A module-system loader's ignore list names the game jar by version name; make sure the primary
// jar's real file name is on it.
std::string apply_ignore_list(std::string arg, const std::filesystem::path& primary_jar) {
  constexpr std::string_view kPrefix = "-DignoreList=";
  std::string file = path_text(primary_jar.filename());
  if (arg.size() < kPrefix.size() || arg.compare(0, kPrefix.size(), kPrefix) != 0 || file.empty()) return arg;
  std::string_view items = std::string_view(arg).substr(kPrefix.size());
  size_t pos = 0;
  while (true) {
    size_t comma = items.find(',', pos);
    // Whole items are compared, so "my-client.jar" does not count as "client.jar". With
    // "-DignoreList=a,b" and the jar c.jar the result is "-DignoreList=a,b,c.jar".
    if (items.substr(pos, comma == std::string_view::npos ? std::string_view::npos : comma - pos) == file) return arg;
    if (comma == std::string_view::npos) break;
    pos = comma + 1;
  }
  return arg + "," + file;
}

}  // namespace

Result<LaunchArguments, ParameterViolation> build_launch_arguments(const LaunchArgumentInputs& in,
                                                                   const meta::RuleEnv& env) {
  // The player's game arguments are checked as written, which is enough because they are later
  // appended without filling.
  for (const auto& a : in.user_game_args)
    if (is_reserved_game_option(a)) return err(ParameterViolation::CustomGame);
  if (auto v = check_user_jvm_arguments(in.extra_jvm_args)) return err(*v);
  const auto& version = in.version.version;
  bool custom = in.resolution.has_value();
  if (auto v = check_version_arguments(version, env, custom, in.quick_play)) return err(*v);
  meta::RuleEnv features = launch_features(env, custom, in.quick_play);
  PlaceholderMap map = launch_placeholders(in);

  LaunchArguments out;
  auto& jvm = out.jvm_args;
  jvm.push_back("-Xmx" + std::to_string(in.memory_mb) + "M");
  jvm.insert(jvm.end(), {"-Dfile.encoding=UTF-8", "-Dstdout.encoding=UTF-8", "-Dstderr.encoding=UTF-8"});
  if (version.arguments && !version.arguments->jvm.empty()) {
    // Filling comes first, so that the ignore list is compared in its final form and a jar named
    // there through a placeholder is not added twice.
    for (const auto& t : evaluate_arguments(version.arguments->jvm, features))
      jvm.push_back(apply_ignore_list(substitute_placeholders(t, map), in.version.client_jar));
  } else {
    // A version without a JVM list says nothing of natives or class path, so they are given here.
    // "-cp" and its value stay two separate arguments.
    for (std::string_view t : {"-Djava.library.path=${natives_directory}", "-cp", "${classpath}"})
      jvm.push_back(substitute_placeholders(t, map));
  }
  if (version.logging && version.logging->client && in.version.logging_config) {
    // The "path" name is added to a copy, so it stays unknown to the game templates filled later.
    PlaceholderMap with_path = map;
    with_path["path"] = path_text(*in.version.logging_config);
    jvm.push_back(substitute_placeholders(version.logging->client->argument, with_path));
  }
  jvm.insert(jvm.end(), in.extra_jvm_args.begin(), in.extra_jvm_args.end());
  // This must follow the last addition to the JVM list, so that the extra arguments are searched
  // too. The list goes on the command line, where other processes may read it, so a version whose
  // template puts the token there is refused.
  if (!in.access_token.empty())
    for (const auto& a : jvm)
      if (detail::contains(a, in.access_token)) return err(ParameterViolation::Version);

  for (const auto& t : game_argument_templates(version, features)) {
    std::string filled = substitute_placeholders(t, map);
    // Catches a value, such as a player name, that turns a harmless template into a reserved
    // option. A template that is already reserved as written passes here.
    if (is_reserved_game_option(filled) && !is_reserved_game_option(t)) return err(ParameterViolation::Version);
    out.game_args.push_back(std::move(filled));
  }
  // The same test as in game_argument_templates: only versions without a game list get the size
  // added here, for example "--width 1280 --height 720". A version with a list can ask for it
  // through has_custom_resolution, and adding it again would repeat the options.
  if (custom && !(version.arguments && !version.arguments->game.empty())) {
    out.game_args.insert(out.game_args.end(), {"--width", std::to_string(in.resolution->width), "--height",
                                               std::to_string(in.resolution->height)});
  }
  out.game_args.insert(out.game_args.end(), in.user_game_args.begin(), in.user_game_args.end());
  // A version without a main class gives an empty text, not an error, so a caller has to handle
  // that.
  out.main_class = version.main_class.value_or("");
  return out;
}

}  // namespace launcher_core::launch
