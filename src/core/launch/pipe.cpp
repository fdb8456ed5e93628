/*
 * Java is started in two steps: start_game_process prepares the frame, folder and command and
 * spawns the child, then write_launch_frame sends the frame over the child's standard input. Frame
 * and folder come before the authorization test, so a failure there does not use up the
 * authorization. StartedGame owns child, folder and frame together; unless keep was called,
 * destroying it deletes the folder, so it has to live until Java has loaded the bootstrap class.
 */
#include "core/launch/pipe.h"

#include <array>

#include "base/log.h"
#include "core/fs/remove_tree.h"
#include "platform/private_folder.h"

namespace launcher_core::launch {

namespace proc = launcher_platform::process;

namespace {

// Shifting gives big-endian bytes on any machine: 258 becomes 0, 0, 1, 2.
void put_u32(std::string& out, uint32_t v) {
  out += char((v >> 24) & 0xff);
  out += char((v >> 16) & 0xff);
  out += char((v >> 8) & 0xff);
  out += char(v & 0xff);
}

// The components of a path written with either separator.
std::vector<std::string_view> components(std::string_view p) {
  std::vector<std::string_view> out;
  size_t start = 0;
  // The index runs one past the end to close the last component. Empty components are dropped, so
  // "a//b/" gives "a" and "b".
  for (size_t i = 0; i <= p.size(); ++i) {
    if (i == p.size() || p[i] == '/' || p[i] == '\\') {
      if (i > start) out.push_back(p.substr(start, i - start));
      start = i + 1;
    }
  }
  return out;
}

bool ends_with_bootstrap_jar(std::string_view entry) {
  static constexpr std::array<std::string_view, 5> kTail = {"cpw", "mods", "bootstraplauncher", "1.0.0",
                                                            "bootstraplauncher-1.0.0.jar"};
  auto parts = components(entry);
  // std::equal below has no end bound for parts, so a shorter path must be turned away first.
  if (parts.size() < kTail.size()) return false;
  return std::equal(kTail.rbegin(), kTail.rend(), parts.rbegin());
}

}  // namespace

std::optional<AuthorizationFailure> test_authorization(const LaunchAuthorization& auth, uint64_t current_generation,
                                                       const jobs::CancelToken& token, const Clock& clock) {
  // The order decides which failure is reported: a cancelled launch counts as cancelled even if it
  // is also revoked or expired. Reaching valid_until exactly is already expired.
  if (token.is_cancelled()) return AuthorizationFailure::Cancelled;
  if (current_generation != auth.generation) return AuthorizationFailure::Revoked;
  if (clock.now_steady() >= auth.valid_until || (auth.used && auth.used->load())) return AuthorizationFailure::Expired;
  return std::nullopt;
}

std::optional<std::string> build_launch_frame(std::string_view main_class, const std::vector<std::string>& args) {
  if (args.size() > kMaxPipeArguments) return std::nullopt;
  // Main class "A" with the single argument "bc" makes 4 + 4 + 1 + 4 + 2 = 15 bytes. The bound on
  // this sum also keeps the 32-bit length casts below exact.
  uint64_t total = 4 + 4 + uint64_t(main_class.size());
  for (const auto& a : args) {
    total += 4 + uint64_t(a.size());
    if (total > kMaxPipeBytes) return std::nullopt;
  }
  // The loop does not run without arguments, so a long main class alone is caught here.
  if (total > kMaxPipeBytes) return std::nullopt;
  std::string frame;
  frame.reserve(total);
  put_u32(frame, uint32_t(args.size()));
  put_u32(frame, uint32_t(main_class.size()));
  frame += main_class;
  for (const auto& a : args) {
    put_u32(frame, uint32_t(a.size()));
    frame += a;
  }
  return frame;
}

void put_bootstrap_first(std::vector<std::string>& jvm_args, const std::string& folder, char separator) {
  // Searched from the back because Java uses the last class-path option. With folder "/t/b" and
  // separator ":", "-cp a.jar" becomes "-cp /t/b:a.jar".
  for (size_t i = jvm_args.size(); i-- > 0;) {
    std::string& a = jvm_args[i];
    if (a == "--class-path" || a == "-classpath" || a == "-cp") {
      if (i + 1 < jvm_args.size()) jvm_args[i + 1] = folder + separator + jvm_args[i + 1];
      return;
    }
    if (a.starts_with("--class-path=")) {
      a = "--class-path=" + folder + separator + a.substr(13);
      return;
    }
  }
  // Java's default class path is the working directory; the "." keeps it searchable once "-cp"
  // replaces that default.
  jvm_args.push_back("-cp");
  jvm_args.push_back(folder + separator + ".");
}

void add_bootstrap_exports(std::vector<std::string>& jvm_args, std::string_view main_class, char separator) {
  if (main_class != "cpw.mods.bootstraplauncher.BootstrapLauncher") return;
  for (size_t i = 0; i < jvm_args.size(); ++i) {
    std::string_view value;
    const std::string& a = jvm_args[i];
    if ((a == "--module-path" || a == "-p") && i + 1 < jvm_args.size()) {
      value = jvm_args[++i];
    } else if (a.starts_with("--module-path=")) {
      value = std::string_view(a).substr(14);
    } else {
      continue;
    }
    size_t start = 0;
    for (size_t k = 0; k <= value.size(); ++k) {
      if (k == value.size() || value[k] == separator) {
        if (ends_with_bootstrap_jar(value.substr(start, k - start))) {
          jvm_args.push_back("--add-exports=cpw.mods.bootstraplauncher/cpw.mods.bootstraplauncher=ALL-UNNAMED");
          // value points into jvm_args, and push_back may move its strings, so the scan must not
          // go on after the append.
          return;
        }
        start = k + 1;
      }
    }
  }
}

BootstrapFolder& BootstrapFolder::operator=(BootstrapFolder&& o) noexcept {
  if (this != &o) {
    // The folder held so far is deleted before the new path is taken over; the source is left
    // empty, so one object owns each folder.
    remove();
    path_ = std::exchange(o.path_, {});
  }
  return *this;
}

void BootstrapFolder::remove() {
  if (path_.empty()) return;
  // The private folder the system's temporary folder was given it in.
  if (const auto rm = launcher_core::fs::remove_tree(path_, {.within = path_.parent_path(), .stopping = {}}); rm.error)
    launcher_core::log::warn("launcher_core::launch", "删除启动引导文件夹失败", {{"path", path_.string()}, {"error", rm.error.message()}});
  // Cleared even after a failed removal, so the destructor does not try and warn again.
  path_.clear();
}

Result<BootstrapFolder, std::string> write_bootstrap_folder() {
  namespace pf = launcher_platform::private_folder;
  auto made = pf::make_private_temp_folder("orvi-game-");
  if (!made) return err(made.error().message());
  // Ownership starts before anything is written, so the error returns below delete the partly
  // filled folder.
  BootstrapFolder folder(*made);
  // Java finds a class by its package path, so these directories and the file name must match
  // kBootstrapMainClass.
  const auto class_dir = folder.path() / "com" / "devaduzezavo" / "bootstrap";
  std::error_code ec;
  std::filesystem::create_directories(class_dir, ec);
  if (ec) return err(ec.message());
  auto written = pf::write_new_file(class_dir / "SessionPipe.class", bootstrap_class_bytes());
  if (!written) return err(written.error().message());
  return folder;
}

Result<StartedGame, LaunchError> start_game_process(const PreparedLaunch& prepared, const jobs::CancelToken& stop,
                                                    const Clock& clock, char class_path_separator) {
  auto frame = build_launch_frame(prepared.main_class, prepared.game_args);
  if (!frame) return err(process_error("game arguments exceed the launch pipe limit"));
  auto folder = write_bootstrap_folder();
  if (!folder) return err(process_error(folder.error()));

  std::vector<std::string> jvm = prepared.jvm_args;
  put_bootstrap_first(jvm, folder->path().string(), class_path_separator);
  add_bootstrap_exports(jvm, prepared.main_class, class_path_separator);
  // The main class goes last: Java hands whatever follows it to the program, so options added
  // later would not reach the JVM.
  jvm.emplace_back(kBootstrapMainClass);

  proc::Command command;
  command.program = prepared.java.string();
  command.args = jvm;
  command.env = prepared.env;
  // Java runtimes read extra options from these variables, which would add to those in
  // command.args.
  command.env_remove = {"JAVA_TOOL_OPTIONS", "_JAVA_OPTIONS", "JDK_JAVA_OPTIONS", "IBM_JAVA_OPTIONS",
                        "OPENJ9_JAVA_OPTIONS"};
  command.cwd = prepared.game_dir;
  command.stdin_mode = command.stdout_mode = command.stderr_mode = proc::Stdio::Pipe;

  // The last test and the start under the accounts generation's lock.
  std::optional<LaunchError> refused;
  std::optional<Result<proc::Child, proc::ProcessError>> spawned;
  auto test_and_start = [&](uint64_t generation) {
    if (auto failure = test_authorization(prepared.authorization, generation, stop, clock)) {
      refused = auth_error(*failure);
      return;
    }
    // Marked before the spawn, so a start that fails also uses up the authorization and another
    // try with it is Expired.
    prepared.authorization.used->store(true);
    spawned.emplace(proc::spawn(command));
  };
  {
    const auto& generation = *prepared.authorization.account_generation;
    // Held across the test, the mark and the spawn, so the generation cannot change between being
    // compared and the process starting.
    auto lock = generation.lock();
    test_and_start(generation.value_locked());
  }
  if (refused) return err(std::move(*refused));
  if (!spawned || !*spawned) return err(process_error(spawned ? spawned->error().to_string() : "no process"));

  StartedGame game{std::move(**spawned), std::move(folder).value(), std::move(*frame), {}};
  // Holds Java, its options and the bootstrap class; the game arguments are only in the frame.
  game.command_line.push_back(command.program);
  game.command_line.insert(game.command_line.end(), jvm.begin(), jvm.end());
  return game;
}

Result<Unit, FrameWriteFailure> write_launch_frame(StartedGame& game, const jobs::CancelToken& stop,
                                                   std::chrono::milliseconds limit) {
  auto outcome = game.child.write_stdin_and_close(game.frame, limit, [&] { return stop.is_cancelled(); });
  // Freeing alone would leave the arguments' bytes in memory, so they are overwritten first. This
  // happens on every outcome, so a frame can be sent only once.
  std::fill(game.frame.begin(), game.frame.end(), '\0');
  game.frame.clear();
  game.frame.shrink_to_fit();
  std::string error;
  if (!outcome) error = outcome.error().to_string();
  else if (*outcome == proc::Child::WriteOutcome::TimedOut) error = "writing the launch pipe timed out";
  else if (*outcome == proc::Child::WriteOutcome::Stopped) error = "interrupted";
  else return ok_unit();
  (void)game.child.kill();
  (void)game.child.wait();
  // stopped is read from the token here, not from the outcome: a timeout counts as stopped if the
  // cancel arrived by the end of the wait.
  return err(FrameWriteFailure{stop.is_cancelled(), error});
}

}  // namespace launcher_core::launch
