// The Java of a launch and of a loader installer (declared in prepare.h).
#include <array>

#include "base/log.h"
#include "core/java/prefs/prefs.h"
#include "core/java/runtime/ensure.h"
#include "core/launch/prepare.h"

namespace launcher_core::launch {

namespace {
constexpr std::string_view kPrepareTarget = "launcher_core::launch::prepare";
}  // namespace

// A version that names no Java passes two empty values, leaving the default to java_request_for.
java::runtime::RuntimeRequest java_requirement_of(const meta::VersionJson& version) {
  if (!version.java_version) return java::runtime::java_request_for(std::nullopt, std::nullopt);
  return java::runtime::java_request_for(version.java_version->major_version, version.java_version->component);
}

// Copies the launch's directories, network client, cancellation and gate into an install context
// and hands the search or installation to the runtime module, whose error is wrapped as a
// LaunchError.
Result<java::JavaInstall, LaunchError> ensure_java_for_version(const java::runtime::RuntimeRequest& req,
                                                               const LaunchContext& ctx,
                                                               const PrepareProgressFn& progress) {
  java::runtime::InstallContext install;
  install.runtimes_dir = ctx.java_scan.runtimes_dir;
  install.client = ctx.client;
  install.download = ctx.download;
  install.cancel = ctx.cancellation;
  install.index_url = ctx.runtime_index_url;
  install.gate = ctx.java_gate;
  install.on_wait = ctx.on_java_wait;
  // The callback is captured by value, so it does not depend on the caller's reference, and it may
  // be empty, hence the test before the call.
  install.progress = [progress](const net::download::ProgressSnapshot& s) {
    if (progress) progress(PrepareProgress{PrepareProgress::Kind::JavaDownload, "下载 Java", s});
  };
  auto found = java::runtime::ensure_java_for_install(ctx.java_scan, req, install);
  if (!found) return err(launch_error(std::move(found).error()));
  return std::move(found).value();
}

// Settles the Java in three steps: the version's requirement, narrowed by the majors the patches
// have in common, then the Java pinned by the instance, and last the automatic choice. A pinned
// Java that is found overrides the other two.
Result<java::JavaInstall, LaunchError> choose_launch_java(const meta::VersionJson& version,
                                                          const std::optional<instance::InstancePatches>& patches,
                                                          const std::optional<std::string>& java_id,
                                                          const LaunchContext& ctx, const PrepareProgressFn& progress) {
  auto req = java_requirement_of(version);
  std::vector<uint32_t> majors = patches ? instance::common_java_majors(patches->patches) : std::vector<uint32_t>{};
  if (!majors.empty()) {
    // A scan that fails itself (it threw) finds nothing here, silently.
    auto installs = java::runtime::scan_java_step(ctx.java_scan, {});
    auto in_list = [&](uint32_t m) { return std::find(majors.begin(), majors.end(), m) != majors.end(); };
    std::optional<uint32_t> hit;
    // Tries 21, 17 and 8 first, then the list in its own order, and takes a major when an
    // installed Java fits it. With 11, 17 and 21 allowed but just 11 and 17 installed, 17 is
    // chosen; with 11 and 16 both allowed and installed, whichever is listed first.
    for (uint32_t candidate : std::array<uint32_t, 3>{21, 17, 8})
      if (!hit && in_list(candidate) && java::prefs::auto_pick_java(installs, candidate)) hit = candidate;
    for (uint32_t m : majors)
      if (!hit && java::prefs::auto_pick_java(installs, m)) hit = m;
    // Without a hit the version's own requirement stands.
    if (hit) {
      req.major = *hit;
      // The component came from the version's own Java entry and need not belong to the new major,
      // so it is cleared along with the change.
      req.component.reset();
    }
  }
  if (java_id) {
    auto installs = java::runtime::scan_java_step(ctx.java_scan, kPrepareTarget);
    for (const auto& inst : installs) {
      if (java::java_id(inst.home) != *java_id) continue;
      // The required major may be the one picked from the patches above. An older pinned Java is
      // still used, with a warning.
      if (inst.major < req.major) {
        launcher_core::log::warn(kPrepareTarget, "实例固定的 Java 比这个版本要求的旧，照用户选的启动",
                  {{"chosen", std::to_string(inst.major)}, {"required", std::to_string(req.major)}});
      }
      launcher_core::log::info(kPrepareTarget, "用实例固定的 Java", {{"java", inst.version}});
      return inst;
    }
    // A pinned Java that has disappeared does not fail the launch; control falls through to the
    // automatic choice.
    launcher_core::log::warn(kPrepareTarget, "实例固定的 Java 找不到了，改为自动挑选", {{"java_id", *java_id}});
  }
  return ensure_java_for_version(req, ctx, progress);
}

}  // namespace launcher_core::launch
