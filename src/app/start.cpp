#include "app/start.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <linux/close_range.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <thread>

#include "app/logging.h"
#include "core/fs/atomic.h"
#include "core/text/unicode.h"
#include "platform/folders.h"
#include "platform/message_box.h"

namespace launcher_app {
namespace stdfs = std::filesystem;
using launcher_core::err;

namespace {

constexpr std::string_view kTarget = "launcher_app_lib::start";
constexpr size_t kConfigStackBytes = 8 * 1024 * 1024;

[[noreturn]] void fatal(const std::string& text) {
  std::fprintf(stderr, "%s\n", text.c_str());
  std::fflush(stderr);
  std::abort();
}

bool iequals_ascii(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  }
  return true;
}

std::string join_args(const std::vector<std::string>& args) {
  std::string out;
  for (size_t i = 0; i < args.size(); ++i) {
    if (i) out.push_back(' ');
    out.append(args[i]);
  }
  return out;
}

void log_second_start(const launcher_platform::SecondStart& s) {
  log_info("launcher_app_lib::start", "收到另一次启动的参数",
           {debug_field("args", join_args(s.args)), debug_field("cwd", s.cwd.string())});
}

// The data folder's lock, held in both modes: two copies on one data folder would write over
// each other's saves.
launcher_core::Result<launcher_platform::FileLock, std::string> lock_data_folder(const stdfs::path& data) {
  auto lock = launcher_platform::FileLock::acquire(data / kLockFileName);
  if (lock) return std::move(*lock);
  using Kind = launcher_platform::FileLockError::Kind;
  switch (lock.error().kind) {
    case Kind::Held: return err("另一个 Orvi 正在使用数据文件夹 " + data.string() + "，请先关闭它");
    case Kind::NotAFile: return err("数据文件夹中的锁文件无效：" + (data / kLockFileName).string());
    default: return err("无法锁定数据文件夹：" + lock.error().text);
  }
}

void log_moves(const std::vector<AppDataMove>& moves) {
  for (const auto& m : moves) {
    switch (m.kind) {
      case AppDataMove::Kind::Moved:
        log_info(kTarget, "定名后搬了应用数据",
                 {debug_field("from", m.source.string()), debug_field("to", m.destination.string())});
        break;
      case AppDataMove::Kind::BothExist:
        log_warn(kTarget, "定名前的应用数据还在，新位置也已经有数据：没有合并，旧的原样留着",
                 {debug_field("old", m.source.string())});
        break;
      case AppDataMove::Kind::MoveFailed:
        log_warn(kTarget, "定名前的应用数据没搬成（可能旧版还开着），这次用新位置",
                 {debug_field("from", m.source.string()), LogField{"error", m.error}});
        break;
    }
  }
}

// ---- wait_for_shutdown ----
int g_shutdown_pipe[2] = {-1, -1};

void on_shutdown_signal(int) {
  int saved = errno;
  char c = 's';
  (void)!::write(g_shutdown_pipe[1], &c, 1);
  errno = saved;
}

// After a self-update: the new executable in place of this process, with the same arguments.
// Returns only when it cannot be started (the launcher then simply ends).
void restart_into(const stdfs::path& exe, const std::vector<std::string>& args) {
  if (exe.empty()) return;
  std::vector<char*> argv;
  std::vector<std::string> copy = args;
  if (copy.empty()) copy.push_back(exe.string());
  for (auto& a : copy) argv.push_back(a.data());
  argv.push_back(nullptr);
  // Nothing of this process but its standard streams passes to the new one (sockets, locks and
  // files opened without close-on-exec would), while a failed exec keeps them all.
  (void)::close_range(3, ~0U, CLOSE_RANGE_CLOEXEC);
  // A process forked by another thread at the moment the new executable was written can still
  // hold it open for writing for a moment (ETXTBSY): try again for up to a second.
  for (int attempt = 0; attempt < 50; ++attempt) {
    ::execv(exe.c_str(), argv.data());
    if (errno != ETXTBSY) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  std::fprintf(stderr, "无法重新启动启动器：%s\n", std::strerror(errno));
}

}  // namespace

std::string content_security_policy() {
  // Custom schemes count both as a scheme and as the local origin the webview gives them.
  return "default-src 'self'; "
         "script-src 'self'; "
         "style-src 'self' 'unsafe-inline'; "
         "font-src 'self' data:; "
         "img-src 'self' data: blob: asset: http://asset.localhost https: qorn-image: "
         "http://qorn-image.localhost; "
         "connect-src 'self' ipc: http://ipc.localhost; "
         "base-uri 'none'; frame-src 'none'; object-src 'none'";
}

std::string window_content_security_policy() {
  return "default-src 'self'; "
         "script-src 'self'; "
         "style-src 'self' 'unsafe-inline'; "
         "font-src 'self' data:; "
         "img-src 'self' data: blob: https: qorn-image:; "
         "connect-src 'self'; "
         "base-uri 'none'; frame-src 'none'; object-src 'none'";
}

launcher_core::Result<ShellConfig, std::string> build_shell_config() {
  ShellConfig c;
  c.content_security_policy = content_security_policy();
  return c;
}

launcher_core::Result<ShellConfig, std::string> build_on_config_thread(
    const std::function<launcher_core::Result<ShellConfig, std::string>()>& build) {
  struct Job {
    const std::function<launcher_core::Result<ShellConfig, std::string>()>* build;
    std::optional<launcher_core::Result<ShellConfig, std::string>> result;
  } job{&build, std::nullopt};

  pthread_attr_t attr;
  if (pthread_attr_init(&attr) != 0 || pthread_attr_setstacksize(&attr, kConfigStackBytes) != 0) {
    fatal("unable to create thread with 8MiB stack");
  }
  pthread_t thread;
  int rc = pthread_create(
      &thread, &attr,
      [](void* p) -> void* {
        auto* j = static_cast<Job*>(p);
        j->result.emplace((*j->build)());
        return nullptr;
      },
      &job);
  pthread_attr_destroy(&attr);
  if (rc != 0) fatal("unable to create thread with 8MiB stack");
  pthread_join(thread, nullptr);
  return std::move(*job.result);
}

launcher_core::Result<DataLocation, std::string> decide_data_location(const stdfs::path& exe) {
  using launcher_platform::os_error_text;
  const stdfs::path dir = exe.parent_path();
  std::error_code ec;
  if (dir.empty() || !dir.is_absolute() || !stdfs::is_directory(dir, ec)) {
    return err(std::string("找不到启动器所在目录"));
  }

  struct stat st;
  const stdfs::path marker = dir / kPortableMarker;
  if (::lstat(marker.c_str(), &st) != 0) {
    if (errno == ENOENT) return DataLocation{};  // installed mode
    return err(os_error_text(errno));
  }
  if (!S_ISREG(st.st_mode)) return err(std::string("Orvi.portable 必须是启动器旁的普通文件"));

  const stdfs::path data = dir / kPortableDataDir;
  if (::mkdir(data.c_str(), 0755) != 0 && errno != EEXIST) return err(os_error_text(errno));
  if (::lstat(data.c_str(), &st) != 0) return err(os_error_text(errno));
  if (!S_ISDIR(st.st_mode)) return err(std::string("OrviData 必须是启动器旁的普通文件夹"));

  auto lock = launcher_platform::FileLock::acquire(data / kLockFileName);
  if (!lock) {
    using Kind = launcher_platform::FileLockError::Kind;
    const auto& e = lock.error();
    switch (e.kind) {
      case Kind::NotAFile: return err(std::string("OrviData 中的锁文件无效"));
      case Kind::Held: return err(std::string("该文件夹里的 Orvi 便携版已经在运行"));
      case Kind::Open:
      case Kind::Inspect:
      case Kind::Lock: return err(e.text);
    }
  }
  DataLocation loc;
  loc.portable = true;
  loc.portable_dir = data;
  loc.lock = std::move(*lock);
  return loc;
}

OwnFiles start_own_files() { return OwnFiles{.data = {kLockFileName}, .local = {kLogFolderName}}; }

launcher_core::Result<AppFolders, std::string> resolve_app_folders(const DataLocation& location) {
  AppFolders f;
  if (location.portable) {
    const stdfs::path& d = location.portable_dir;
    f.config = d;
    f.data = d;
    f.local_data = d / "webview";
    f.cache = d / "caches";
    f.log = d / std::string(kLogFolderName);
    return f;
  }
  const std::string id(kAppIdentifier);
  auto roaming = launcher_platform::roaming_data_dir();
  auto local = launcher_platform::local_data_dir();
  auto cache = launcher_platform::cache_dir();
  if (!roaming || !local || !cache) return err(std::string("找不到用户的应用数据目录"));
  f.config = *roaming / id;
  f.data = *roaming / id;
  f.local_data = *local / id;
  f.cache = *cache / id;
  f.log = *local / id / std::string(kLogFolderName);
  return f;
}

std::optional<stdfs::path> open_mrpack_arg(std::optional<std::string_view> first,
                                        std::optional<std::string_view> second) {
  if (!first || *first != "--open-mrpack" || !second || second->empty()) return std::nullopt;
  stdfs::path p{std::string(*second)};
  if (!p.is_absolute()) return std::nullopt;
  const std::string name = p.filename().string();
  if (name.empty() || name == "..") return std::nullopt;
  const size_t dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0 || !iequals_ascii(std::string_view(name).substr(dot + 1), "mrpack")) {
    return std::nullopt;
  }
  std::error_code ec;
  if (!stdfs::is_regular_file(p, ec)) return std::nullopt;  // follows links
  return p;
}

void SecondStartRelay::deliver(launcher_platform::SecondStart start) {
  std::lock_guard lock(mutex_);
  if (handler_) handler_(std::move(start));
  else waiting_.push_back(std::move(start));
}

void SecondStartRelay::install(Handler handler) {
  std::lock_guard lock(mutex_);
  handler_ = std::move(handler);
  if (!handler_) return;
  for (auto& s : std::exchange(waiting_, {})) handler_(std::move(s));
}

std::optional<std::string> flag_value(const std::vector<std::string>& args, std::string_view flag) {
  for (size_t i = 0; i < args.size(); ++i) {
    if (args[i] != flag) continue;
    if (i + 1 >= args.size()) return std::nullopt;
    std::string_view v = launcher_core::text::trim(args[i + 1]);
    if (v.empty() || v.substr(0, 2) == "--") return std::nullopt;
    return std::string(v);
  }
  return std::nullopt;
}

ShutdownSignals::ShutdownSignals() {
  if (::pipe2(g_shutdown_pipe, O_CLOEXEC) != 0) return;
  armed_ = true;
  struct sigaction sa;
  std::memset(&sa, 0, sizeof sa);
  sa.sa_handler = on_shutdown_signal;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;
  sigaction(SIGINT, &sa, &old_int_);
  sigaction(SIGTERM, &sa, &old_term_);
}

ShutdownSignals::~ShutdownSignals() {
  if (!armed_) return;
  sigaction(SIGINT, &old_int_, nullptr);
  sigaction(SIGTERM, &old_term_, nullptr);
  ::close(g_shutdown_pipe[0]);
  ::close(g_shutdown_pipe[1]);
  g_shutdown_pipe[0] = g_shutdown_pipe[1] = -1;
}

bool ShutdownSignals::asked() const {
  if (!armed_) return false;
  pollfd p{g_shutdown_pipe[0], POLLIN, 0};
  return ::poll(&p, 1, 0) > 0 && (p.revents & POLLIN) != 0;
}

int ShutdownSignals::wait() {
  if (!armed_) return 0;
  pollfd p{g_shutdown_pipe[0], POLLIN, 0};
  while (::poll(&p, 1, -1) < 0 && errno == EINTR) {
  }
  return 0;
}

void request_shutdown() {
  if (g_shutdown_pipe[1] >= 0) on_shutdown_signal(0);
}

int wait_for_shutdown() {
  ShutdownSignals signals;
  return signals.wait();
}

int run_app(const std::vector<std::string>& args, const StartHooks& hooks) {
  // 1-2. Command and event names.
  if (hooks.register_names) {
    if (auto error = hooks.register_names()) fatal(*error);
  }

  // 3. Compiled-in configuration on its own thread.
  auto config = build_on_config_thread(build_shell_config);
  if (!config) {
    std::fprintf(stderr, "无法生成内置配置：%s\n", config.error().c_str());
    return kExitConfigFailed;
  }

  // 4. Portable decision.
  launcher_core::Result<DataLocation, std::string> location = err(std::string());
  auto exe = launcher_platform::executable_path();
  if (!exe) location = err(exe.error());
  else location = decide_data_location(*exe);
  if (!location) {
    const std::string text = "无法打开 Orvi 便携版。" + location.error();
    if (hooks.show_error) hooks.show_error("Orvi", text);
    else launcher_platform::show_message_box("Orvi", text, launcher_platform::MessageIcon::Error);
    return kExitFailure;
  }

  AppContext ctx;
  ctx.args = args;
  ctx.config = std::move(*config);
  ctx.portable = location->portable;

  auto folders = resolve_app_folders(*location);
  if (!folders) {
    std::fprintf(stderr, "启动器无法运行：%s\n", folders.error().c_str());
    return kExitFailure;
  }
  ctx.folders = std::move(*folders);

  // 5. Installed mode: move the earlier identifier's folders once.
  AppDataMoveHolds move_holds;
  if (!ctx.portable) {
    std::vector<stdfs::path> bases;
    if (auto r = launcher_platform::roaming_data_dir()) bases.push_back(*r);
    if (auto l = launcher_platform::local_data_dir()) bases.push_back(*l);
    ctx.moves = move_earlier_app_data(kAppIdentifier, kEarlierAppIdentifier, bases, &move_holds, hooks.own_files);
  }

  // 7. A modpack file named on the command line (first position only).
  auto arg = [&](size_t i) -> std::optional<std::string_view> {
    if (i < args.size()) return std::string_view(args[i]);
    return std::nullopt;
  };
  ctx.shell_pack = std::make_shared<ShellPack>();
  ctx.shell_pack->file = open_mrpack_arg(arg(1), arg(2));

  // 8. Installed mode: one running copy per user; a later start hands over and ends with 0.
  std::unique_ptr<launcher_platform::SingleInstance> guard;
  if (!ctx.portable) {
    auto folder = launcher_platform::SingleInstance::runtime_folder(std::string(kAppIdentifier));
    if (folder) {
      std::error_code ec;
      launcher_platform::SecondStart me{args, stdfs::current_path(ec)};
      auto handler = hooks.on_second_start;
      if (!handler) {
        handler = [relay = ctx.second_starts](launcher_platform::SecondStart s) {
          log_second_start(s);
          relay->deliver(std::move(s));
        };
      }
      auto acquired = launcher_platform::SingleInstance::acquire(
          *folder, me, [handler, note = ctx.handover](launcher_platform::SecondStart s) {
            handler(std::move(s));
            std::lock_guard lock(note->mutex);
            return note->text;
          });
      if (acquired && acquired->handed_over) {
        // The running copy took over; a user who lost its address gets it again here.
        if (!acquired->answer.empty()) std::printf("%s\n", acquired->answer.c_str());
        else std::fprintf(stderr, "Orvi 已经在运行，参数已交给它\n");
        std::fflush(stdout);
        return 0;
      }
      if (acquired) guard = std::move(acquired->guard);
      else std::fprintf(stderr, "单实例检查失败，继续启动：%s\n", acquired.error().c_str());
    } else {
      std::fprintf(stderr, "单实例检查失败，继续启动：%s\n", folder.error().c_str());
    }
  }
  // This start runs: one waiting on the earlier folders now finds them moved and hands over here.
  move_holds.release();

  // The setup step begins with logging; the data folder exists from here on, private when new.
  if (std::error_code ec = launcher_core::fs::atomic::create_private_folders(ctx.folders.data)) {
    std::fprintf(stderr, "启动器无法运行：无法创建数据目录：%s\n", ec.message().c_str());
    return kExitFailure;
  }
  // Installed mode: the hand-over above did not happen (no running copy, or no usable socket
  // folder); the lock decides. Portable mode holds it since the decision.
  launcher_platform::FileLock data_lock;
  if (!ctx.portable) {
    auto locked = lock_data_folder(ctx.folders.data);
    if (!locked) {
      launcher_platform::show_message_box("Orvi", "Orvi 无法启动。" + locked.error(),
                                          launcher_platform::MessageIcon::Error);
      return kExitFailure;
    }
    data_lock = std::move(*locked);
  }
  auto log_guard = init_logging(ctx.folders.log);
  if (!log_guard) {
    std::fprintf(stderr, "启动器无法运行：%s\n", log_guard.error().c_str());
    return kExitFailure;
  }
  log_info(kTarget, "启动器已启动",
           {LogField{"portable", ctx.portable ? "true" : "false"},
            debug_field("data_dir", ctx.folders.data.string())});
  log_moves(ctx.moves);
  // A failed move leaves a note in the new folder, so that a later start moves the data in.
  if (!ctx.portable) ctx.earlier_data = note_unmoved_data(ctx.moves, ctx.folders.data, ctx.folders.local_data);
  // Writes that a crash or a kill interrupted leave their temporary files; nothing else writes
  // into the data folder yet (its lock is ours).
  launcher_core::fs::atomic::sweep_stale_temp_files(ctx.folders.data);
  if (ctx.shell_pack->file) {
    log_info(kTarget, "命令行带有整合包文件", {debug_field("file", ctx.shell_pack->file->string())});
  }

  // 17. The run loop (the shell replaces it).
  int code = hooks.run_loop ? hooks.run_loop(ctx) : wait_for_shutdown();
  log_info(kTarget, "启动器退出", {LogField{"exit_code", std::to_string(code)}});
  guard.reset();
  log_guard->release();
  if (ctx.restart.load()) restart_into(exe ? *exe : stdfs::path(), hooks.restart_args.empty() ? args : hooks.restart_args);
  return code;
}

}  // namespace launcher_app
