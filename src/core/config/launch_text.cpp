/*
 * Repairs the launch texts a player types, passing each through helpers of text::rules that
 * replace, strip, trim and cut. Nothing reports an error: a bad variable is skipped and an
 * overlong text shortened. The functions share no state, so callers may use them in any order.
 */
#include "core/config/launch_text.h"

#include "core/text/rules.h"

namespace launcher_core::config {
namespace {

constexpr std::size_t kArgsMaxChars = 4000;
constexpr std::size_t kEnvNameMaxChars = 256;
constexpr std::size_t kEnvValueMaxChars = 4000;
constexpr std::size_t kMaxEnvVars = 64;
constexpr std::size_t kHookMaxChars = 1000;
constexpr std::size_t kTitleMaxChars = 120;

bool is_nul(char32_t c) { return c == 0; }

std::string normalize_hook(std::string_view hook) {
  std::string s = text::rules::trim(text::rules::line_breaks_to_spaces(hook));
  return text::rules::first_chars(text::rules::remove_chars(s, is_nul), kHookMaxChars);
}

}  // namespace

std::string normalize_args_text(std::string_view text) {
  return text::rules::first_chars(text::rules::trim(text::rules::line_breaks_to_spaces(text)), kArgsMaxChars);
}

std::vector<EnvVar> normalize_env_vars(const std::vector<EnvVar>& vars) {
  std::vector<EnvVar> out;
  for (const EnvVar& var : vars) {
    std::string name = text::rules::trim(var.name);
    // A faulty name drops the whole variable, since a shortened or altered name would set a
    // different one; values are cut instead.
    if (name.empty() || text::rules::char_count(name) > kEnvNameMaxChars ||
        name.find('=') != std::string::npos || text::rules::any_char(name, text::rules::is_control)) {
      continue;
    }
    std::string value = text::rules::first_chars(text::rules::remove_chars(var.value, is_nul), kEnvValueMaxChars);
    // Runs before name is moved from. Path=a, LANG=b, PATH=c ends as LANG=b, PATH=c: the earlier
    // entry goes and the later one is appended.
    std::erase_if(out, [&](const EnvVar& kept) { return text::rules::iequals_ascii(kept.name, name); });
    out.push_back({std::move(name), std::move(value)});
  }
  // Applied after duplicates and bad names are gone, so they use up none of the 64 places; the
  // entries beyond are dropped from the end.
  if (out.size() > kMaxEnvVars) out.resize(kMaxEnvVars);
  return out;
}

LaunchHooks normalize_hooks(LaunchHooks hooks) {
  hooks.pre_launch = normalize_hook(hooks.pre_launch);
  hooks.post_exit = normalize_hook(hooks.post_exit);
  return hooks;
}

std::string sanitize_window_title(std::string_view title) {
  return text::rules::first_chars(text::rules::remove_chars(text::rules::trim(title), text::rules::is_control), kTitleMaxChars);
}

}  // namespace launcher_core::config
