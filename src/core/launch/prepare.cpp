/*
 * Runs launch preparation as a fixed table of steps that share one Preparation object. Each step
 * reads what earlier steps stored there and fills in its own part, so the table's order is a
 * dependency order. The first step that returns an error ends the run with that LaunchError. After
 * the last step the last-played time is stamped and the collected state is turned into the
 * PreparedLaunch. The free functions ahead of the steps hold the decisions and file work that the
 * steps call on.
 */
#include "core/launch/prepare.h"

#include <chrono>
#include <cstdio>
#include <string>
#include <system_error>

#include "base/log.h"
#include "core/barrier.h"
#include "core/install/vanilla/game_files.h"
#include "core/install/vanilla/resolve.h"
#include "core/launch/hooks.h"

namespace launcher_core::launch {

namespace stdfs = std::filesystem;
namespace vanilla = install::vanilla;

namespace {
constexpr std::string_view kTarget = "launcher_core::launch::prepare";
}

std::optional<AuthorizationFailure> job_checkpoint(const LaunchAuthorization& auth, const jobs::CancelToken& cancel,
                                                   const Clock& clock) {
  // The lock is held until return, so the generation is read with value_locked and the cancel,
  // deadline and used tests run under the same lock.
  auto lock = auth.account_generation->lock();
  uint64_t current = auth.account_generation->value_locked();
  if (cancel.is_cancelled()) return AuthorizationFailure::Cancelled;
  if (current != auth.generation) return AuthorizationFailure::Revoked;
  // The deadline itself already counts as expired, because the comparison is >=.
  if (clock.now_steady() >= auth.valid_until || auth.used->load()) return AuthorizationFailure::Expired;
  return std::nullopt;
}

// Without a record the requested id is itself taken as the version id.
std::string launch_version_id(const std::optional<instance::Instance>& record, std::string_view requested) {
  return record ? instance::instance_version_id(record->config) : std::string(requested);
}

stdfs::path launch_root(const std::optional<instance::Instance>& record, const stdfs::path& game_root) {
  if (record && record->config.link) return stdfs::path(record->config.link->root);
  return game_root;
}

bool version_folder_is_game_version(const instance::InstanceConfig& config) {
  return instance::instance_version_id(config) == config.game_version;
}

// A loader named in the record wins. Otherwise the version id is tried by its prefix:
// "neoforge-21.1.77" leaves "21.1.77", which neoforge_game_version can turn into "1.21.1". Nullopt
// means no loader is to be checked or installed.
std::optional<LoaderTarget> loader_install_target(bool considered, const std::optional<instance::Instance>& record,
                                                  std::string_view version_id, const LoaderInstaller& loaders) {
  if (!considered) return std::nullopt;
  if (record && record->config.loader) {
    return LoaderTarget{record->config.game_version, record->config.loader->version, record->config.loader->kind};
  }
  constexpr std::string_view kNeo = "neoforge-";
  // substr clamps its length, so an id shorter than the prefix compares unequal instead of
  // throwing.
  if (version_id.substr(0, kNeo.size()) == kNeo && loaders.neoforge_game_version) {
    std::string rest(version_id.substr(kNeo.size()));
    if (auto game = loaders.neoforge_game_version(rest)) return LoaderTarget{*game, rest, instance::LoaderKind::NeoForge};
  }
  return std::nullopt;
}

// Walks the tree with an explicit stack instead of recursion. Files already in the target that
// have no counterpart in the source are left alone. The first error is returned at once, so a
// failed run can leave a partly filled target that the next run completes.
Status<std::error_code> mirror_resources_folder(const stdfs::path& source, const stdfs::path& target) {
  std::error_code ec;
  // symlink_status does not follow links, so a source that is itself a symbolic link counts as no
  // directory. That case and a missing source both end in success with nothing done.
  if (!stdfs::is_directory(stdfs::symlink_status(source, ec))) return ok_unit();
  std::vector<std::pair<stdfs::path, stdfs::path>> stack{{source, target}};
  while (!stack.empty()) {
    auto [from, to] = std::move(stack.back());
    stack.pop_back();
    stdfs::create_directories(to, ec);
    if (ec) return err(ec);
    stdfs::directory_iterator it(from, ec), end;
    if (ec) return err(ec);
    for (; it != end; it.increment(ec)) {
      if (ec) return err(ec);
      auto st = it->symlink_status(ec);
      if (ec) return err(ec);
      if (stdfs::is_symlink(st)) continue;
      stdfs::path dest = to / it->path().filename();
      if (stdfs::is_directory(st)) {
        stack.emplace_back(it->path(), dest);
        continue;
      }
      std::error_code sec;
      auto dest_st = stdfs::symlink_status(dest, sec);
      // Both error codes are tested after the comparison because file_size returns the same value
      // for each failure, so two failed reads would otherwise look like equal sizes.
      if (!sec && stdfs::is_regular_file(dest_st) &&
          stdfs::file_size(dest, sec) == stdfs::file_size(it->path(), ec) && !sec && !ec)
        continue;
      // Failing to read the source's size is an error; trouble with the destination only leads to
      // replacing it below.
      if (ec) return err(ec);
      // create_hard_link fails when the name exists, so a differing file has to go first. A failed
      // removal is not reported here; it surfaces through the link or the copy.
      stdfs::remove(dest, sec);
      stdfs::create_hard_link(it->path(), dest, sec);
      if (sec) {
        // Hard links cannot cross volumes and some file systems lack them, so a failed link falls
        // back to a copy. Only the copy's failure ends the mirror.
        stdfs::copy_file(it->path(), dest, stdfs::copy_options::overwrite_existing, ec);
        if (ec) return err(ec);
      }
    }
    // A failed increment turns the iterator into the end iterator, which leaves the loop; the
    // error is picked up here.
    if (ec) return err(ec);
  }
  return ok_unit();
}

namespace {

// The state one preparation carries from step to step.
struct Preparation {
  Preparation(const PrepareRequest& r, const LaunchContext& c) : req(r), ctx(c) {}
  const PrepareRequest& req;
  const LaunchContext& ctx;
  std::vector<std::string> user_jvm;
  std::vector<std::string> user_game;
  std::optional<Resolution> resolution;
  std::optional<instance::Instance> record;
  std::string version_id;
  // The link's root for a linked instance, otherwise equal to ctx.game_root.
  stdfs::path root;
  stdfs::path game_dir;
  std::optional<instance::InstancePatches> patches;
  std::optional<LoaderTarget> loader;
  meta::VersionJson version;
  // Empty until install_game_files succeeds. The resources, Java and argument steps dereference it
  // without a test, so they must stay behind that step.
  std::optional<PreparedVersion> files;
  std::optional<java::JavaInstall> java;
  uint32_t memory_mb = 0;
  std::vector<std::string> extra_jvm;
  LaunchArguments arguments;
};

using Step = Status<LaunchError>;

Step checkpoint(const Preparation& p) {
  if (auto f = job_checkpoint(p.ctx.authorization, p.ctx.cancellation, *p.ctx.clock)) return err(launch_error(*f));
  return ok_unit();
}

// Runs before the record is read or anything is installed, so a refused argument or environment
// variable costs no download.
Step check_user_arguments(Preparation& p) {
  const auto& s = p.ctx.settings;
  p.user_jvm = split_argument_line(s.jvm_args);
  p.user_game = split_argument_line(s.game_args);
  if (auto v = check_user_jvm_arguments(p.user_jvm)) return err(launch_error(*v));
  for (const auto& a : p.user_game)
    if (is_reserved_game_option(a)) return err(launch_error(ParameterViolation::CustomGame));
  if (auto v = check_launch_environment(s.env_vars)) return err(launch_error(*v));
  p.resolution = apply_window_mode(s.window, p.user_game);
  return ok_unit();
}

// The record may be absent without this being an error; later steps then treat the requested id as
// a plain version under the game root.
Step load_record(Preparation& p) {
  auto loaded = instance::load_instance_config(p.ctx.game_root, p.req.instance_id);
  if (!loaded) return err(launch_error(std::move(loaded).error()));
  p.record = std::move(loaded).value();
  p.version_id = launch_version_id(p.record, p.req.instance_id);
  p.root = launch_root(p.record, p.ctx.game_root);
  return ok_unit();
}

Step find_game_dir(Preparation& p) {
  if (!p.record) {
    p.game_dir = p.ctx.game_root;
    return ok_unit();
  }
  if (p.record->config.link) {
    std::error_code ec;
    // An error while looking at the linked root counts the same as a missing folder.
    if (!stdfs::is_directory(p.root, ec)) return err(launch_error(LaunchError::LinkedRootMissing{path_text(p.root)}));
  }
  auto dir = instance::instance_game_dir(*p.record, p.root);
  if (!dir) return err(launch_error(std::move(dir).error()));
  p.game_dir = std::move(dir).value();
  return ok_unit();
}

// patches stays empty without a record and for linked instances, which install_loader and
// resolve_version then see as unpatched. Here an unreadable patch file stops the launch.
Step read_patches(Preparation& p) {
  if (!p.record || p.record->config.link) return ok_unit();
  auto read = instance::read_instance_patches(p.game_dir);
  if (!read) return err(launch_error(install::InstallError::from_meta(std::move(read).error())));
  p.patches = std::move(read).value();
  return ok_unit();
}

Step install_loader(Preparation& p) {
  // Without a record a loader is always considered. With one, a linked instance never gets a
  // loader installed, and neither does a patched instance whose version id equals its game
  // version, such as both being "1.20.1".
  bool considered = !p.record || (!p.record->config.link && (!p.patches || !version_folder_is_game_version(p.record->config)));
  p.loader = loader_install_target(considered, p.record, p.version_id, p.ctx.loaders);
  if (!p.loader) return ok_unit();
  const auto& loaders = p.ctx.loaders;
  if (loaders.check) {
    auto checked = loaders.check(*p.loader);
    if (!checked) return err(launch_error(std::move(checked).error()));
  }
  if (!loaders.install) return ok_unit();
  std::optional<java::JavaInstall> installer_java;
  bool installer = p.loader->kind == instance::LoaderKind::Forge || p.loader->kind == instance::LoaderKind::NeoForge;
  if (installer) {
    // Only Forge and NeoForge take this shortcut; the other kinds go on to install on each launch.
    if (loaders.installed && loaders.installed(p.ctx.game_root, *p.loader)) return ok_unit();
    // The installer's Java is chosen from the plain game version's JSON, because this step runs
    // before the loader's own version is resolved.
    auto vanilla = vanilla::resolve_version_json(p.ctx.game_root, p.loader->game_version, *p.ctx.client,
                                                 &p.ctx.cancellation);
    if (!vanilla) return err(launch_error(std::move(vanilla).error()));
    auto java = ensure_java_for_version(java_requirement_of(*vanilla), p.ctx, p.req.progress);
    if (!java) return err(std::move(java).error());
    installer_java = std::move(java).value();
  }
  auto done = loaders.install(*p.loader, installer_java, p.req.progress);
  if (!done) return err(launch_error(std::move(done).error()));
  return ok_unit();
}

// Has to come after install_loader, which may be what puts this version's JSON on disk. Patches go
// on top of the resolved result, so the argument check and the file installation work from the
// patched version.
Step resolve_version(Preparation& p) {
  auto resolved = vanilla::resolve_version_json(p.ctx.game_root, p.version_id, *p.ctx.client, &p.ctx.cancellation);
  if (!resolved) return err(launch_error(std::move(resolved).error()));
  p.version = std::move(resolved).value();
  if (p.patches) {
    auto patched = instance::apply_instance_patches(std::move(p.version), *p.patches, p.game_dir);
    if (!patched) return err(launch_error(install::InstallError::from_meta(std::move(patched).error())));
    p.version = std::move(patched).value();
  }
  return ok_unit();
}

// Tests only cancellation and the accounts generation. An authorisation past its deadline gets
// through here and is stopped by the full checkpoint ahead of the argument step.
Step short_checkpoint(const Preparation& p) {
  if (p.ctx.cancellation.is_cancelled()) return err(launch_error(AuthorizationFailure::Cancelled));
  if (p.ctx.authorization.account_generation->read() != p.ctx.authorization.generation)
    return err(launch_error(AuthorizationFailure::Revoked));
  return ok_unit();
}

// Checks the version's arguments before any game file is fetched for it.
Step check_version(const Preparation& p) {
  if (auto v = check_version_arguments(p.version, p.ctx.rule_env, p.resolution.has_value(), p.req.quick_play))
    return err(launch_error(*v));
  return ok_unit();
}

Step install_game_files(Preparation& p) {
  auto progress = [&p](const vanilla::GameFilesProgress& g) {
    if (p.req.progress) p.req.progress(PrepareProgress{PrepareProgress::Kind::GameFiles, "检查游戏文件", g.figures});
  };
  auto files = vanilla::install_vanilla_files(p.version, p.ctx.game_root, p.ctx.rule_env, p.ctx.download,
                                              p.ctx.cancellation, progress);
  if (!files) return err(launch_error(std::move(files).error()));
  p.files = std::move(files).value();
  return ok_unit();
}

Step mirror_resources(const Preparation& p) {
  const auto& f = *p.files;
  // Nothing to mirror unless the version maps its assets to resources and a legacy assets folder
  // was produced.
  if (!f.map_to_resources || !f.legacy_assets_dir) return ok_unit();
  // An instance that runs directly in the game root is skipped; the paths are compared by key, not
  // by their raw text.
  if (vanilla::path_compare_key(p.game_dir) == vanilla::path_compare_key(p.ctx.game_root)) return ok_unit();
  // A mirror that fails itself (it threw) is an I/O error of the catch-all kind carrying that
  // failure's text.
  auto mirrored = barrier::step("resources-mirror", log::Level::Debug, kTarget, "同步 resources 文件夹的任务异常结束",
                                [&] { return mirror_resources_folder(*f.legacy_assets_dir, p.game_dir / "resources"); });
  if (!mirrored)
    return err(launch_error(ProcessIoError{std::make_error_code(std::errc::io_error), "resources", mirrored.error().what}));
  // Two results are nested: the outer one above tells whether the task threw, this inner one
  // carries the mirror's own error_code, with no extra text.
  if (!*mirrored) return err(launch_error(ProcessIoError{mirrored->error(), "resources", {}}));
  return ok_unit();
}

// Works from files->version, the version handed back by the file installation, not from p.version.
// The memory step needs the Java stored here for its major.
Step choose_java(Preparation& p) {
  auto java = choose_launch_java(p.files->version, p.patches, p.ctx.settings.java_id, p.ctx, p.req.progress);
  if (!java) return err(std::move(java).error());
  p.java = std::move(java).value();
  return ok_unit();
}

Step size_memory(Preparation& p) {
  std::optional<uint32_t> recommended = p.record ? p.record->config.recommended_memory_mb : std::nullopt;
  p.memory_mb = memory::launch_memory_mb(p.ctx.settings.memory, recommended, p.game_dir, p.ctx.memory_reader);
  auto user = split_argument_line(p.ctx.settings.jvm_args);
  p.extra_jvm = memory::gc_flags(p.ctx.settings.gc_preset, user, p.java->major);
  // The player's arguments go after the collector flags. Where a JVM flag is given twice the last
  // one counts, so the player's value holds.
  p.extra_jvm.insert(p.extra_jvm.end(), user.begin(), user.end());
  return ok_unit();
}

// This step hands over the access token, which is why a full checkpoint sits directly before it in
// the table.
Step build_arguments(Preparation& p) {
  LaunchArgumentInputs in;
  in.quick_play = p.req.quick_play;
  in.game_dir = p.game_dir;
  in.extra_jvm_args = p.extra_jvm;
  in.user_game_args = p.user_game;
  in.version = *p.files;
  in.root_dir = p.ctx.game_root;
  in.player_name = p.ctx.authorization.player_name;
  in.access_token = p.ctx.authorization.access_token;
  in.uuid = p.ctx.authorization.uuid;
  in.launcher_name = p.ctx.launcher_name;
  in.launcher_version = p.ctx.launcher_version;
  in.resolution = p.resolution;
  in.memory_mb = p.memory_mb;
  auto built = build_launch_arguments(in, p.ctx.rule_env);
  if (!built) return err(launch_error(built.error()));
  p.arguments = std::move(built).value();
  return ok_unit();
}

// A failed write is only logged; a launch that is otherwise ready does not fail over it.
void stamp_last_played(const Preparation& p) {
  if (!p.record) return;
  auto touched = instance::touch_last_played(p.ctx.game_root, p.req.instance_id, *p.ctx.clock);
  if (!touched) launcher_core::log::warn(kTarget, "记录上次游玩时间失败", {{"error", touched.error().to_string()}});
}

// Moves the argument lists out of p, so it can run only once and must be the last use of them.
PreparedLaunch assemble(Preparation& p) {
  PreparedLaunch out;
  out.java = p.java->java_exe;
  out.java_version = p.java->version;
  out.jvm_args = std::move(p.arguments.jvm_args);
  out.main_class = std::move(p.arguments.main_class);
  out.game_args = std::move(p.arguments.game_args);
  out.game_dir = p.game_dir;
  for (const auto& v : p.ctx.settings.env_vars) out.env.emplace_back(v.name, v.value);
  out.authorization = p.ctx.authorization;
  out.default_language = p.ctx.settings.default_language;
  out.memory_mb = p.memory_mb;
  out.hooks = p.ctx.settings.hooks;
  // With no record to describe, the requested id fills the first two hook fields.
  if (p.record) out.hook_env = hook_env_for(*p.record, p.game_dir);
  else out.hook_env = HookEnv{p.req.instance_id, p.req.instance_id, p.version_id, p.game_dir, std::nullopt};
  return out;
}

}  // namespace

// request.context must not be null. Preparation keeps references to the request and its context,
// so both have to stay alive and unchanged for the whole call.
Result<PreparedLaunch, LaunchError> prepare_launch(const PrepareRequest& request) {
  Preparation p(request, *request.context);
  using StepFn = Step (*)(Preparation&);
  struct Named {
    const char* name;
    StepFn run;
  };
  // Steps that take a const Preparation are wrapped in captureless lambdas, because their own
  // function type does not convert to StepFn. When moving an entry, check which Preparation fields
  // it reads: "java" needs "game files", "memory" needs "java", and "arguments" needs both.
  static constexpr Named kSteps[] = {
      {"checkpoint", [](Preparation& p) { return checkpoint(p); }},
      {"user arguments", check_user_arguments},
      {"record", load_record},
      {"game dir", find_game_dir},
      {"patches", read_patches},
      {"loader", install_loader},
      {"version", resolve_version},
      {"short checkpoint", [](Preparation& p) { return short_checkpoint(p); }},
      {"version check", [](Preparation& p) { return check_version(p); }},
      {"game files", install_game_files},
      {"resources", [](Preparation& p) { return mirror_resources(p); }},
      {"java", choose_java},
      {"memory", size_memory},
      {"checkpoint", [](Preparation& p) { return checkpoint(p); }},
      {"arguments", build_arguments},
  };
  // Each step's milliseconds, for the debug log: where a slow preparation spends its time.
  std::string times;
  for (const auto& step : kSteps) {
    const auto started = std::chrono::steady_clock::now();
    auto done = step.run(p);
    char buf[64];
    // Builds text such as "checkpoint=0.02;user arguments=0.11"; the separator is left out for the
    // first entry. snprintf cuts an overlong entry instead of running past buf.
    std::snprintf(buf, sizeof buf, "%s%s=%.2f", times.empty() ? "" : ";", step.name,
                  std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count());
    times += buf;
    // A failing step returns before the stamp and the timing log, so neither happens for a launch
    // that was not prepared.
    if (!done) return err(std::move(done).error());
  }
  stamp_last_played(p);
  launcher_core::log::debug(kTarget, "启动准备用时", {{"steps", times}});
  return assemble(p);
}

}  // namespace launcher_core::launch
