#include "core/redact.h"

#include "core/text/rules.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <vector>

#include "core/text/regex.h"

namespace launcher_core::redact {
namespace {

struct Rule {
  text::Regex regex;
  std::string_view replacement;
};

struct RuleSource {
  std::string_view pattern;
  std::string_view replacement;
};

// Order matters: each rule sees the output of the rules before it. The loops over quoted values
// are possessive ("*+", "++"): they match exactly what the plain loops would (a quote can only
// follow where the loop stops), but a long value needs no backtracking frames.
constexpr RuleSource kRuleSources[] = {
    // JSON string members whose key is a credential.
    {R"re((?i)("(?:access_?token|refresh_?token|id_?token|identity_?token|rps_?ticket|user_?tokens|code_?verifier|client_?secret|password|api[-_]?key|x-api-key|authorization|xuid)"\s*:\s*")(?:[^"\\]++|\\.)*+("))re",
     "${1}<redacted>${2}"},
    // Query and form parameters.
    {R"re((?i)(^|[?&\s])(access_?token|refresh_?token|id_?token|code_?verifier|client_?secret|password|api[-_]?key|code|state)=([^&\s]+))re",
     "${1}${2}=<redacted>"},
    // Authorization headers: the rest of the line.
    {R"re((?i)\b(authorization[^\S\r\n]*:[^\S\r\n]*)[^\r\n]+)re", "${1}<redacted>"},
    // API-key headers.
    {R"re((?i)\b(x-api-key\s*:\s*)\S+)re", "${1}<redacted>"},
    // Bearer tokens.
    {R"re((?i)\b(bearer\s+)[A-Za-z0-9._~+/=-]+)re", "${1}<redacted>"},
    // Xbox Live authorization values.
    {R"re((?i)\b(XBL3\.0\s+x=)[^\s"']+)re", "${1}<redacted>"},
    // Secret switches of a command line, plain or as a printed argument list.
    {R"re((?i)(--(?:access_?token|session|xuid|client_?secret)["']?(?:\s*[,=]\s*|\s+))(?:"(?:[^"\\]++|\\.)*+"|'[^']*'|[^,\s\]]+))re",
     "${1}<redacted>"},
    // JSON Web Tokens (case-sensitive).
    {R"re(\beyJ[A-Za-z0-9_-]{6,}\.[A-Za-z0-9_-]{6,}\.[A-Za-z0-9_-]{6,})re", "<redacted-jwt>"},
};

std::vector<Rule> build_redaction_rules() {
  std::vector<Rule> rules;
  for (const auto& src : kRuleSources) {
    // Redaction must work on any log line, so its own patterns get generous limits.
    text::RegexOptions opts;
    opts.match_limit = 50'000'000;
    opts.depth_limit = 1'000'000;
    auto re = text::Regex::compile(src.pattern, opts);
    if (!re) {
      std::fputs("脱敏规则必须是合法正则\n", stderr);
      std::abort();
    }
    rules.push_back(Rule{std::move(*re), src.replacement});
  }
  return rules;
}

const std::vector<Rule>& rules() {
  static const std::vector<Rule> r = build_redaction_rules();  // thread-safe once-only build
  return r;
}

using SecretList = std::vector<std::string>;

struct SecretRegistry {
  std::mutex mutex;  // guards: list (replaced whole, so readers keep the copy they took)
  std::shared_ptr<const SecretList> list = std::make_shared<const SecretList>();
};

SecretRegistry& secret_registry() {
  static SecretRegistry registry;
  return registry;
}

std::shared_ptr<const SecretList> registered_secrets() {
  auto& registry = secret_registry();
  std::lock_guard lock(registry.mutex);
  return registry.list;
}

// Every occurrence of `secret` replaced by the marker; nullopt when there is none.
std::optional<std::string> blank_secret(std::string_view secret, std::string_view text) {
  if (secret.empty() || text.find(secret) == std::string_view::npos) return std::nullopt;
  std::string replaced;
  size_t pos = 0;
  for (size_t hit; (hit = text.find(secret, pos)) != std::string_view::npos; pos = hit + secret.size()) {
    replaced.append(text.substr(pos, hit - pos));
    replaced.append(kMarker);
  }
  replaced.append(text.substr(pos));
  return replaced;
}

}  // namespace

void register_secret(std::string secret) {
  if (secret.empty()) return;
  auto& registry = secret_registry();
  std::lock_guard lock(registry.mutex);
  if (std::find(registry.list->begin(), registry.list->end(), secret) != registry.list->end()) return;
  auto next = std::make_shared<SecretList>(*registry.list);
  next->push_back(std::move(secret));
  registry.list = std::move(next);
}

std::optional<std::string> try_redact(std::string_view text) {
  std::optional<std::string> current;
  for (const auto& secret : *registered_secrets()) {
    if (auto blanked = blank_secret(secret, current ? std::string_view(*current) : text)) current = std::move(*blanked);
  }
  for (const auto& rule : rules()) {
    std::string_view view = current ? std::string_view(*current) : text;
    auto replaced = rule.regex.replace_all(view, rule.replacement);
    // A search that runs out of its limits cannot tell whether a secret is there: blank the
    // whole text rather than let it through.
    if (!replaced) return std::string(kMarker);
    if (*replaced) current = std::move(**replaced);
  }
  return current;
}

std::string redact(std::string_view text) {
  auto r = try_redact(text);
  return r ? std::move(*r) : std::string(text);
}

std::string redact_with_secret(std::string_view secret, std::string_view text) {
  auto blanked = blank_secret(secret, text);
  if (!blanked) return redact(text);
  auto r = try_redact(*blanked);
  return r ? std::move(*r) : std::move(*blanked);
}

std::string take_chars(std::string_view text, size_t count) { return text::rules::first_chars(text, count); }

uint64_t now_unix_ms() {
  auto since = std::chrono::system_clock::now().time_since_epoch();
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(since).count();
  return ms < 0 ? 0 : static_cast<uint64_t>(ms);
}

}  // namespace launcher_core::redact
