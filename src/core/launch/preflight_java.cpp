// The pinned-Java part of the launch preflight and the whole check's order and timing.
#include <algorithm>
#include <chrono>
#include <set>
#include <stdexcept>

#include "core/install/vanilla/merge.h"
#include "core/instance/patches.h"
#include "core/java/java.h"
#include "core/launch/preflight.h"

namespace launcher_core::launch::preflight {

namespace stdfs = std::filesystem;

// Reads the version JSON and its ancestors from disk, merges them and applies the instance's
// patches to find the Java major the game asks for. An unreadable JSON, an id that repeats or a
// chain that is too long gives nullopt, and run_launch_preflight then reports no Java issue.
std::optional<uint32_t> required_java_major(const instance::InstanceConfig& config, const stdfs::path& version_root,
                                            const stdfs::path& game_dir) {
  constexpr size_t kMaxChain = 8;
  std::vector<meta::VersionJson> chain;
  std::set<std::string> seen;
  std::string id = instance::instance_version_id(config);
  for (;;) {
    // Eight JSONs are allowed; if the eighth still inherits from another, the walk gives up. The
    // set stops a version that inherits from itself through others.
    if (chain.size() == kMaxChain || !seen.insert(id).second) return std::nullopt;
    auto version = install::vanilla::read_version_json(version_root, id);
    if (!version) return std::nullopt;
    chain.push_back(std::move(version).value());
    if (!chain.back().inherits_from) break;
    id = *chain.back().inherits_from;
  }
  meta::VersionJson merged = std::move(chain.back());
  // Merges from the root ancestor down to the instance's own version. With three entries, merged
  // starts as chain[2], then takes chain[1] and chain[0]; with one entry the loop body does not
  // run.
  for (size_t i = chain.size() - 1; i-- > 0;) merged = install::vanilla::merge_version_json(std::move(chain[i]), std::move(merged));
  auto patches = instance::read_instance_patches(game_dir);
  if (patches && patches.value() && !patches.value()->patches.empty()) {
    // merged is passed without a move because it is still needed when patching fails: the major
    // then comes from the unpatched JSON.
    auto patched = instance::apply_instance_patches(merged, *patches.value(), game_dir);
    if (patched) merged = std::move(patched).value();
  }
  return merged.java_version ? merged.java_version->major_version : 8u;
}

// An equal or newer pinned Java passes. Pinned 17 with 21 required yields an issue holding "Java
// 21" and "Java 17"; pinned 21 with 17 required yields none.
std::optional<PreflightIssue> java_too_old(uint32_t pinned_major, uint32_t required_major) {
  if (pinned_major >= required_major) return std::nullopt;
  return PreflightIssue{PreflightIssueKind::JavaTooOld, std::nullopt, "Java " + std::to_string(required_major),
                        "Java " + std::to_string(pinned_major)};
}

Result<PreflightReport, std::string> run_launch_preflight(const PreflightInput& input) {
  std::optional<uint32_t> pinned_major;
  if (input.pinned_java_id) {
    // If no scanned installation has the pinned id, pinned_major stays empty and the Java
    // comparison is skipped.
    for (const auto& install : java::runtime::scan_java_installations(input.java_scan)) {
      if (java::java_id(install.home) == *input.pinned_java_id) {
        pinned_major = install.major;
        break;
      }
    }
  }
  // Timing starts here, so elapsed_ms leaves out the Java scan above.
  const auto start = std::chrono::steady_clock::now();
  const auto& config = input.instance.config;
  stdfs::path version_root = input.game_root;
  stdfs::path game_dir;
  if (config.link) {
    version_root = config.link->root;
    game_dir = stdfs::path(config.link->game_dir);
  } else {
    auto dir = instance::instance_game_dir(input.instance, input.game_root);
    if (!dir) return err(dir.error().to_string());
    game_dir = dir.value();
  }
  PreflightReport report;
  if (pinned_major) {
    if (auto required = required_java_major(config, version_root, game_dir)) {
      if (auto issue = java_too_old(*pinned_major, *required)) report.issues.push_back(std::move(*issue));
    }
  }
  std::optional<instance::LoaderKind> loader;
  if (config.loader) loader = config.loader->kind;
  auto scan = scan_jar_metadata(game_dir / "mods", loader, input.stopping);
  report.checked_mods = scan.checked;
  for (auto& issue : scan.issues) report.issues.push_back(std::move(issue));
  report.unlisted_issues = scan.unlisted;
  report.reading_cut = scan.cut;
  report.unread_mods = scan.unread;
  report.ids_cut = scan.ids_cut;
  // Must follow the lines that fill issues and unlisted_issues, since both decide the answer.
  report.has_problems = has_problems(report);
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
  report.elapsed_ms = static_cast<uint32_t>(std::clamp<long long>(ms, 0, 4294967295LL));
  return report;
}

bool has_problems(const PreflightReport& report) { return !report.issues.empty() || report.unlisted_issues > 0; }

}  // namespace launcher_core::launch::preflight
