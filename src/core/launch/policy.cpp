/*
 * Judges launch arguments as text and answers allowed or refused, changing nothing except the
 * argument list passed to the window-mode helper. JVM lists go through jvm_arguments_allowed,
 * which walks them with judge_jvm_argument; that hands -D keys and option values on to their own
 * rules, with ArgumentMode deciding whether the player's or the version's wider rules apply. Game
 * arguments of a version are matched against the kIdentity table, which is_reserved_game_option
 * reads too. Placeholders such as ${classpath} are compared literally, so version lists must
 * arrive here before substitution. No state outlives a call but constant lookup sets.
 */
#include "core/launch/policy.h"

#include <array>
#include <set>

#include "core/launch/args.h"
#include "core/launch/text_util.h"

namespace launcher_core::launch {

using detail::ascii_lower;
using detail::contains;

namespace {

// These are the placeholder texts, not the values put in their place; they are searched for
// anywhere inside an argument, so "-Dx=${auth_session}" matches as well.
constexpr std::string_view kToken = "${auth_access_token}";
constexpr std::string_view kSession = "${auth_session}";

struct IdentityOption {
  std::string_view option;
  std::string_view value;
};
// Pairs each identity option with the one value a version may give it. The array size must equal
// the number of rows: a spare empty row would make substr(2) in is_reserved_game_option throw.
constexpr std::array<IdentityOption, 9> kIdentity{{
    {"--username", "${auth_player_name}"},
    {"--uuid", "${auth_uuid}"},
    {"--accessToken", "${auth_access_token}"},
    {"--session", "${auth_session}"},
    {"--userType", "${user_type}"},
    {"--userProperties", "${user_properties}"},
    {"--profileProperties", "${profile_properties}"},
    {"--xuid", "${auth_xuid}"},
    {"--clientId", "${clientid}"},
}};

bool has_token_placeholder(std::string_view s) { return contains(s, kToken) || contains(s, kSession); }
bool has_identity_placeholder(std::string_view s) {
  return has_token_placeholder(s) || contains(s, "${auth_player_name}") || contains(s, "${auth_uuid}");
}

bool starts_with(std::string_view s, std::string_view p) { return s.substr(0, p.size()) == p; }

// The verdict of one argument at `i`; consumes the value of an option that takes the next one.
bool judge_jvm_argument(const std::vector<std::string>& args, size_t& i, ArgumentMode mode) {
  const std::string& a = args[i];
  // Comes before the rules by prefix, since several of them accept an argument without looking at
  // its value.
  if (has_token_placeholder(a)) return false;
  if (a.size() < 2) return false;
  if (starts_with(a, "-D")) return is_allowed_system_property(std::string_view(a).substr(2), mode);
  if (starts_with(a, "-XX:")) {
    // Leading signs are dropped and the name ends at '=', so "-XX:+UseG1GC" is judged as "UseG1GC"
    // and "-XX:OnError=cmd" as "OnError", which is refused.
    std::string_view rest = std::string_view(a).substr(4);
    while (!rest.empty() && (rest[0] == '+' || rest[0] == '-')) rest.remove_prefix(1);
    std::string_view name = rest.substr(0, rest.find('='));
    return !(name.empty() || name == "Flags" || name == "OnError" || name == "VMOptionsFile" ||
             name == "OnOutOfMemoryError");
  }
  // Must follow the -XX: branch, because "-XX:" also begins with "-X". What is not named here
  // passes, for example "-Xmx2G".
  if (starts_with(a, "-X")) {
    return !(starts_with(a, "-Xbootclasspath") || starts_with(a, "-Xrun") ||
             (a.size() > 12 && starts_with(a, "-Xoptionsfile")) || a == "-Xdebug");
  }
  size_t eq = a.find('=');
  // Without '=' eq is npos and key is the whole argument. Only the first '=' splits, so
  // "--add-opens=java.base/java.lang=ALL-UNNAMED" keeps "java.base/java.lang=ALL-UNNAMED" as its
  // value.
  std::string_view key = std::string_view(a).substr(0, eq);
  bool has_value = eq != std::string::npos;
  static const std::set<std::string_view> kBare{"-ea", "-da", "-esa", "-dsa", "-server", "-client", "-verbose",
                                                "--enable-preview", "-enableassertions", "-disableassertions"};
  static const std::set<std::string_view> kValued{"--add-opens", "--add-reads", "--add-exports", "--add-modules",
                                                  "--limit-modules", "--enable-native-access"};
  // Looked up in Version mode only; in User mode these options match nothing further down and are
  // refused.
  static const std::set<std::string_view> kVersionValued{"-cp", "-classpath", "--class-path", "-p", "--module-path"};
  if (!has_value && kBare.count(key)) return true;
  if (kValued.count(key) || (mode == ArgumentMode::Version && kVersionValued.count(key))) {
    if (has_value) return is_allowed_option_value(key, std::string_view(a).substr(eq + 1));
    if (i + 1 >= args.size()) return false;
    // Moves the caller's index onto the value. Otherwise the loop would judge
    // "java.base/java.lang=ALL-UNNAMED" as an argument of its own and refuse it.
    ++i;
    return is_allowed_option_value(key, args[i]);
  }
  // The list ends closed: an unknown option, or a bare word such as a class name, is refused here.
  return starts_with(a, "-ea:") || starts_with(a, "-da:") || starts_with(a, "-verbose:");
}

}  // namespace

std::vector<std::string> split_argument_line(std::string_view line) {
  std::vector<std::string> out;
  std::string current;
  // Tells an empty argument from no argument: blanks in a row add nothing, while a pair of quotes
  // sets it and yields an empty string.
  bool begun = false;
  char32_t quote = 0;
  size_t i = 0;
  while (i < line.size()) {
    size_t at = i;
    char32_t c = detail::next_char(line, i);
    // The original bytes of the character are copied, so decoding serves only to recognise blanks
    // and quotes.
    std::string_view raw = line.substr(at, i - at);
    if (quote) {
      // Only the kind of quote that opened the group closes it, and closing does not end the
      // argument: a"b c"d gives the single argument "ab cd".
      if (c == quote) quote = 0;
      else current.append(raw);
    } else if (detail::is_space(c)) {
      if (begun) out.push_back(std::move(current));
      // A moved-from string has an unspecified value, so it is cleared before the next argument is
      // gathered.
      current.clear();
      begun = false;
    } else if (c == '"' || c == '\'') {
      quote = c;
      begun = true;
    } else {
      current.append(raw);
      begun = true;
    }
  }
  if (begun) out.push_back(std::move(current));
  return out;
}

std::optional<Resolution> apply_window_mode(const config::WindowSettings& window,
                                            std::vector<std::string>& user_game_args) {
  switch (window.mode) {
    case config::WindowMode::Custom: return Resolution{window.width, window.height};
    case config::WindowMode::Fullscreen:
      // The list is changed in place, so the search keeps a repeated call, or a player who typed
      // the option, from adding it twice.
      for (const auto& a : user_game_args)
        if (a == "--fullscreen") return std::nullopt;
      user_game_args.emplace_back("--fullscreen");
      return std::nullopt;
    default: return std::nullopt;
  }
}

bool is_reserved_game_option(std::string_view arg) {
  std::string_view rest = detail::skip_space(arg);
  if (rest.empty() || rest[0] != '-') return false;
  while (!rest.empty() && rest[0] == '-') rest.remove_prefix(1);
  // Dashes alone, and below a name that is empty as in "--=x", count as reserved.
  if (rest.empty()) return true;
  size_t end = 0, i = 0;
  while (i < rest.size()) {
    size_t at = i;
    char32_t c = detail::next_char(rest, i);
    if (c == '=' || detail::is_space(c)) break;
    // Advances only past characters of the name, so the '=' or blank that stops the loop stays out
    // of it.
    end = i;
    (void)at;
  }
  std::string name = ascii_lower(rest.substr(0, end));
  if (name.empty()) return true;
  // Asks whether the typed name begins the reserved word, not the reverse: "--user" matches
  // "username" and is reserved, "--usernamex" is not.
  auto prefix_of = [&](std::string_view word) { return word.substr(0, name.size()) == name && name.size() <= word.size(); };
  if (prefix_of("demo")) return true;
  for (const auto& id : kIdentity)
    if (prefix_of(ascii_lower(id.option.substr(2)))) return true;
  return false;
}

bool is_allowed_system_property(std::string_view after_d, ArgumentMode mode) {
  std::string_view key = after_d.substr(0, after_d.find('='));
  // Any spelling of this key is settled here: only a version may set it, and only with this exact
  // text, upper and lower case included.
  if (ascii_lower(key) == "librarydirectory")
    return mode == ArgumentMode::Version && after_d == "libraryDirectory=${library_directory}";
  if (key.empty()) return false;
  std::string k = ascii_lower(key);
  if (contains(k, "${")) return false;
  // Compared as beginnings of the lowercased key, so "authlib" also covers longer names with no
  // dot after it.
  for (std::string_view p : {"authlib", "yggdrasil", "minecraft.api.", "minecraft.auth.", "minecraft.session.",
                             "minecraft.authlib.", "jdk.module."})
    if (starts_with(k, p)) return false;
  return !(k == "java.class.path" || k == "sun.boot.class.path" || k == "java.system.class.loader" ||
           k == "java.security.properties");
}

bool is_allowed_option_value(std::string_view option, std::string_view value) {
  std::string_view trimmed = text::trim(value);
  // A non-empty trimmed text proves that value has a first character, so value[0] may be read
  // after it. The order of these tests matters.
  if (trimmed.empty() || value[0] == '-' || value[0] == '@' || has_token_placeholder(value)) return false;
  if (option == "-cp" || option == "-classpath" || option == "--class-path") return value == "${classpath}";
  if (option == "-p" || option == "--module-path") {
    constexpr std::string_view kSep = "${classpath_separator}";
    constexpr std::string_view kLib = "${library_directory}/";
    size_t pos = 0;
    // Each piece between separators must lie under the library directory:
    // "${library_directory}/a/b.jar" passes. A trailing separator leaves an empty piece, which is
    // refused.
    while (true) {
      size_t next = value.find(kSep, pos);
      std::string_view piece = value.substr(pos, next == std::string_view::npos ? std::string_view::npos : next - pos);
      if (!starts_with(piece, kLib)) return false;
      std::string_view rest = piece.substr(kLib.size());
      if (contains(rest, "\\") || contains(rest, ":") || contains(rest, ";") || contains(rest, "${")) return false;
      size_t s = 0;
      // Walks the path by segments, so "a/../b.jar" fails at ".." and "a//b.jar" at the empty
      // segment.
      while (true) {
        size_t slash = rest.find('/', s);
        std::string_view seg = rest.substr(s, slash == std::string_view::npos ? std::string_view::npos : slash - s);
        if (seg.empty() || seg == "." || seg == "..") return false;
        if (slash == std::string_view::npos) break;
        s = slash + 1;
      }
      if (next == std::string_view::npos) break;
      pos = next + kSep.size();
    }
  }
  return true;
}

bool jvm_arguments_allowed(const std::vector<std::string>& args, ArgumentMode mode) {
  // The judge may advance i past a consumed value, so it takes i by reference and the loop must
  // stay indexed. An empty list is allowed.
  for (size_t i = 0; i < args.size(); ++i)
    if (!judge_jvm_argument(args, i, mode)) return false;
  return true;
}

std::optional<ParameterViolation> check_user_jvm_arguments(const std::vector<std::string>& args) {
  if (!jvm_arguments_allowed(args, ArgumentMode::User)) return ParameterViolation::CustomJvm;
  return std::nullopt;
}

std::optional<ParameterViolation> check_launch_environment(const std::vector<config::EnvVar>& vars) {
  for (const auto& v : vars) {
    // Names are compared without surrounding blanks or case, and the value plays no part: setting
    // one of these to an empty text is refused too.
    std::string name = ascii_lower(text::trim(v.name));
    for (std::string_view bad : {"java_tool_options", "_java_options", "jdk_java_options", "ibm_java_options",
                                 "openj9_java_options"})
      if (name == bad) return ParameterViolation::Environment;
  }
  return std::nullopt;
}

namespace {

// Accepts dotted ASCII identifiers such as "net.minecraft.client.main.Main"; a missing or empty
// name, a doubled dot or a slash is refused.
bool valid_main_class(const std::optional<std::string>& main_class) {
  if (!main_class) return false;
  std::string_view s = *main_class;
  size_t start = 0;
  while (true) {
    size_t dot = s.find('.', start);
    std::string_view seg = s.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
    if (seg.empty()) return false;
    auto letter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == '$'; };
    if (!letter(seg[0])) return false;
    for (char c : seg.substr(1))
      if (!letter(c) && !(c >= '0' && c <= '9')) return false;
    if (dot == std::string_view::npos) return true;
    start = dot + 1;
  }
}

bool game_templates_allowed(const std::vector<std::string>& t) {
  // The positional form, with name and session as the first two arguments and no option names. The
  // rest may then neither name an identity option nor repeat one of these placeholders.
  if (t.size() >= 2 && t[0] == "${auth_player_name}" && t[1] == "${auth_session}") {
    for (size_t i = 2; i < t.size(); ++i)
      if (is_reserved_game_option(t[i]) || has_identity_placeholder(t[i])) return false;
    return true;
  }
  std::set<std::string_view> seen;
  for (size_t i = 0; i < t.size(); ++i) {
    const std::string& a = t[i];
    if (!is_reserved_game_option(a)) {
      if (has_token_placeholder(a)) return false;
      continue;
    }
    size_t eq = a.find('=');
    std::string_view option = std::string_view(a).substr(0, eq);
    const IdentityOption* id = nullptr;
    for (const auto& o : kIdentity)
      if (o.option == option) id = &o;
    // A reserved argument must be spelled exactly as in the table and appear once. "--demo" and
    // the short "--user" find no row, and a second "--uuid" fails the insert.
    if (!id || !seen.insert(id->option).second) return false;
    std::string_view value;
    if (eq != std::string::npos) {
      value = std::string_view(a).substr(eq + 1);
    } else {
      if (i + 1 >= t.size()) return false;
      // Steps over the value, so the outer loop does not meet "${auth_access_token}" as a stray
      // argument and refuse it.
      value = t[++i];
    }
    if (value != id->value) return false;
  }
  // The list must also sign in completely: a name with either a session, or both a token and a
  // uuid. An empty list is therefore refused.
  return seen.count("--username") && (seen.count("--session") || (seen.count("--accessToken") && seen.count("--uuid")));
}

}  // namespace

std::optional<ParameterViolation> check_version_arguments(const meta::VersionJson& version,
                                                          const meta::RuleEnv& env, bool custom_resolution,
                                                          const QuickPlayTarget& quick_play) {
  constexpr auto kRefused = ParameterViolation::Version;
  if (!valid_main_class(version.main_class)) return kRefused;
  // The same features pick the conditional JVM and game arguments, so both lists are judged for
  // one and the same launch.
  meta::RuleEnv features = launch_features(env, custom_resolution, quick_play);
  if (version.arguments && !jvm_arguments_allowed(evaluate_arguments(version.arguments->jvm, features),
                                                  ArgumentMode::Version))
    return kRefused;
  // Judged as a list of one, so an option that expects its value in the next argument is refused.
  if (version.logging && version.logging->client &&
      !jvm_arguments_allowed({version.logging->client->argument}, ArgumentMode::Version))
    return kRefused;
  if (!game_templates_allowed(game_argument_templates(version, features))) return kRefused;
  return std::nullopt;
}

}  // namespace launcher_core::launch
