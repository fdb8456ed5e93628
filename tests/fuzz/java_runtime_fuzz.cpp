// Fuzz target for the Java inputs that come from outside: runtime file manifests and the runtime
// index (downloaded), `release` files of Java folders, and java.json. Checks that a manifest's
// paths and link targets never leave the runtime folder once accepted, that a release file's
// value is one line, and that java.json survives its written form.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <string>

#include "core/java/prefs/prefs.h"
#include "core/java/runtime/discovery.h"
#include "core/java/runtime/index.h"
#include "core/java/runtime/install.h"
#include "core/json/json.h"
#include "core/paths.h"

namespace {

const std::string* current_input = nullptr;

void check(bool condition) {
  if (condition) return;
  std::fputs("failing input: \"", stderr);
  for (unsigned char c : *current_input) {
    if (c >= 0x20 && c < 0x7f && c != '\\' && c != '"') std::fputc(c, stderr);
    else std::fprintf(stderr, "\\x%02x", c);
  }
  std::fputs("\"\n", stderr);
  std::abort();
}

// How deep the resolved target of a link stays below the runtime folder (-1: above it).
int resolved_depth(const std::string& link, const std::string& target) {
  int depth = -1;  // the link's own name does not count
  for (char c : link) depth += c == '/' || c == '\\';
  depth += 1;
  size_t start = 0;
  for (size_t i = 0; i <= target.size(); ++i) {
    if (i < target.size() && target[i] != '/') continue;
    const std::string part = target.substr(start, i - start);
    if (part == "..") --depth;
    else if (!part.empty() && part != ".") ++depth;
    if (depth < 0) return -1;
    start = i + 1;
  }
  return depth;
}

void fuzz_manifest(const std::string& text) {
  namespace runtime = launcher_core::java::runtime;
  auto manifest = runtime::read_runtime_manifest(text);
  if (!manifest) return;
  for (const auto& [path, entry] : manifest->files) {
    if (auto joined = launcher_core::paths::join_relative_safe("/rt", path)) {
      check(joined->native().rfind("/rt/", 0) == 0);
    }
    if (entry.target) {
      if (auto written = runtime::confined_link_target(path, *entry.target)) {
        check(!written->empty() && written->front() != '/');
        check(resolved_depth(path, *written) >= 0);
      }
    }
  }
}

void fuzz_index(const std::string& text) {
  auto value = launcher_core::json::from_json<nlohmann::json>(text);
  if (!value || !value->is_object()) return;
  for (const auto& [key, platform] : value->items()) {
    auto table = launcher_core::java::runtime::read_runtime_components(&platform);
    if (table && *table) (void)launcher_core::java::runtime::pick_runtime_component(**table, {std::nullopt, 17});
  }
}

void fuzz_release(const std::string& text) {
  namespace runtime = launcher_core::java::runtime;
  auto version = runtime::read_release_value(text, "JAVA_VERSION");
  if (!version) return;
  check(version->find('\n') == std::string::npos);
  (void)runtime::java_major_of(*version);
  check(launcher_core::java::compare_java_versions(*version, *version) == 0);
}

void fuzz_prefs(const std::string& text) {
  namespace prefs = launcher_core::java::prefs;
  auto read = prefs::parse_java_prefs(text);
  if (!read) return;
  auto written = prefs::serialize_java_prefs(*read);
  if (!written) return;  // a path that is not UTF-8
  auto again = prefs::parse_java_prefs(*written);
  check(again.ok() && prefs::java_prefs_eq(*again, *read));
  check(prefs::serialize_java_prefs(*again).value() == *written);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  current_input = &text;
  fuzz_manifest(text);
  fuzz_index(text);
  fuzz_release(text);
  fuzz_prefs(text);
  return 0;
}
