/*
 * Expands an installer profile's argument templates into concrete command lines, runs them as
 * child processes and checks what they wrote. build_processor_variables has to run first, because
 * arguments, output paths and expected hashes are all expanded against its table by
 * resolve_processor_arg. run_processor then settles class path and arguments, takes the output
 * locks, runs the child while holding them, and moves staged files into place only after the exit
 * code and hashes pass. Failures travel as InstallError values and end the run at the first one.
 * download_mojmaps serves one task with a plain download and no child.
 */
#include "core/loaders/processors.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <algorithm>
#include <cctype>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>

#include "base/log.h"
#include "core/fs/atomic.h"
#include "core/fs/held_text.h"
#include "core/fs/sha1.h"
#include "core/install/file_step.h"
#include "core/loaders/archive.h"
#include "core/loaders/staged_outputs.h"
#include "core/net/async_semaphore.h"
#include "core/net/download/batch.h"
#include "core/net/download/part_file.h"
#include "core/net/download/services.h"
#include "core/paths.h"
#include "core/process.h"
#include "core/text/unicode.h"

namespace launcher_core::loaders {

namespace stdfs = std::filesystem;
namespace proc = launcher_platform::process;
using install::InstallError;

namespace {

constexpr std::string_view kProcessorsTarget = "launcher_core::install::processors";

// The length test keeps a lone "[" from counting as both ends. "[]" does pass, so the coordinate
// parser receives an empty string.
bool bracketed(std::string_view v) { return v.size() >= 2 && v.front() == '[' && v.back() == ']'; }
bool single_quoted(std::string_view v) { return v.size() >= 2 && v.front() == '\'' && v.back() == '\''; }

// A final newline adds no empty line, but blank lines in the middle are kept: "a\r\n\nb\n" gives
// "a", "" and "b". A carriage return is dropped only in front of a newline, so an unterminated
// last line keeps its own.
std::vector<std::string> split_lines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t nl = text.find('\n', start);
    std::string line = text.substr(start, nl == std::string::npos ? std::string::npos : nl - start);
    if (nl != std::string::npos && !line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(std::move(line));
    if (nl == std::string::npos) break;
    start = nl + 1;
  }
  return lines;
}

// Where a processor may write: inside the game directory or the install's work folder. A
// relative path counts from the work folder (the child's working directory).
Status<InstallError> confine_output(const std::string& name, const std::string& resolved, const stdfs::path& game_dir,
                                    const stdfs::path& work) {
  // With work at /g/w, "out/x.jar" is judged as /g/w/out/x.jar. "../x.jar" leaves the work folder
  // and passes only if the game directory contains the result.
  stdfs::path p(resolved);
  if (p.is_relative()) p = work / p;
  if (path_within(p, game_dir) || path_within(p, work)) return ok_unit();
  return err(InstallError::installer("处理器 " + name + " 要写到游戏目录以外：" + resolved, ""));
}

enum class Output { None, File, Folder };

// What the argument `value` (after `flag`, the argument before it or empty) makes the processor
// write: a flag "--out…" names a file, or a folder when the value ends in a separator or is one;
// a flag "--…-to" ("--extract-libraries-to") names a folder; any other argument naming one of the
// declared outputs ("--slim", "--extra") names that file.
Output output_named(std::string_view flag, const std::string& value, const std::vector<stdfs::path>& declared) {
  // Flags compare without regard to case. The cast to unsigned char is needed because tolower is
  // undefined for negative char values.
  std::string lower(flag);
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  // Tested before the "--out" prefix, so a flag matching both, such as "--output-to", names a
  // folder.
  if (lower.starts_with("--") && lower.ends_with("-to")) return Output::Folder;
  if (lower.starts_with("--out")) {
    std::error_code ec;
    // The error_code overload turns a path that does not exist into plain false, so a new folder
    // counts as one only when the value ends in a slash.
    return value.ends_with('/') || stdfs::is_directory(value, ec) ? Output::Folder : Output::File;
  }
  // The declared paths arrive normalised, so the value must be too: "/g/a/../b.jar" then equals
  // "/g/b.jar".
  const stdfs::path place = stdfs::path(value).lexically_normal();
  return std::find(declared.begin(), declared.end(), place) != declared.end() ? Output::File : Output::None;
}

// After a cancelled run, code is still 0 and the text is partial, so the cancelled flag must be
// looked at before code.
struct ChildResult {
  std::string out, err;
  int code = 0;
};

// Reads both pipes in one loop. Draining one to its end first could hang, since a child blocks
// once the other pipe is full. Cancellation comes back as a successful Result with `cancelled`
// set; err is kept for failures to start, poll or wait.
Result<ChildResult, InstallError> run_child(proc::Command command, const InstallContext& ctx, const std::string& name,
                                            bool& cancelled) {
  auto spawned = proc::spawn(command);
  if (!spawned) return err(InstallError::io_error(ctx.java, spawned.error().code, spawned.error().to_string()));
  proc::Child child = std::move(spawned).value();
  ChildResult result;
  int fds[2] = {child.stdout_fd(), child.stderr_fd()};
  std::string* sinks[2] = {&result.out, &result.err};
  // A negative descriptor means there is no such pipe, and the loop leaves that stream out from
  // the start.
  bool open[2] = {fds[0] >= 0, fds[1] >= 0};
  // No timer: a processor runs as long as it takes; only the job's cancellation ends it early.
  while (open[0] || open[1]) {
    if (ctx.cancel.is_cancelled()) {
      cancelled = true;
      (void)child.kill();
      return result;  // the handle goes: the child is reaped
    }
    // Only open streams are packed into pfds, and which[] maps a slot back to its stream. Once
    // stdout has ended, slot 0 holds stderr and which[0] is 1.
    pollfd pfds[2];
    nfds_t n = 0;
    int which[2];
    for (int i = 0; i < 2; ++i)
      if (open[i]) {
        pfds[n] = {fds[i], POLLIN, 0};
        which[n++] = i;
      }
    // The 100 ms limit is there for the cancellation check at the top of the loop: a silent child
    // would otherwise keep this thread in poll. On a timeout no revents are set and the loop
    // simply goes round.
    int ready = ::poll(pfds, n, 100);
    if (ready < 0) {
      if (errno == EINTR) continue;
      return err(InstallError::io_error(ctx.java, std::error_code(errno, std::generic_category())));
    }
    for (nfds_t k = 0; k < n; ++k) {
      // A hang-up still leads to a read, because the pipe can hold unread bytes after the child
      // has closed its end.
      if (!(pfds[k].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      char buffer[16384];
      ssize_t got = ::read(pfds[k].fd, buffer, sizeof buffer);
      // End of file or a real error closes the stream. An interrupted read leaves it open, and the
      // next poll offers the same data again.
      if (got > 0) sinks[which[k]]->append(buffer, static_cast<size_t>(got));
      else if (got == 0 || errno != EINTR) open[which[k]] = false;
    }
  }
  (void)name;
  auto status = child.wait();
  if (!status) return err(InstallError::io_error(ctx.java, status.error().code, status.error().to_string()));
  // A status without an exit code becomes -1, which the caller's test for non-zero treats as a
  // failure.
  result.code = status.value().code ? *status.value().code : -1;
  return result;
}

// Takes one file's transfer turn (the lock its downloads take), waiting as long as another writer
// holds it; none when `cancel` fires first.
std::optional<net::Permit> take_file_turn(const std::shared_ptr<net::AsyncSemaphore>& lock, const jobs::CancelToken& cancel) {
  // An uncontended lock is taken at once; the Permit wraps the unit that try_acquire has already
  // obtained.
  if (lock->try_acquire()) return net::Permit(lock, 1);
  struct Wait {
    std::mutex m;  // guards: done, granted
    std::condition_variable cv;
    bool done = false, granted = false;
  };
  // The callback holds its own reference to this state, so it does not depend on this function's
  // stack frame still being there.
  auto w = std::make_shared<Wait>();
  const uint64_t ticket = lock->acquire_async(1, [w](bool granted) {
    {
      std::lock_guard l(w->m);
      w->done = true;
      w->granted = granted;
    }
    w->cv.notify_all();
  });
  // The predicate also covers a callback that ran before the wait began, whose notification would
  // otherwise be missed. Waiting in 100 ms slices lets the cancel token be checked in between.
  std::unique_lock l(w->m);
  while (!w->cv.wait_for(l, std::chrono::milliseconds(100), [&] { return w->done; })) {
    if (!cancel.is_cancelled()) continue;
    // The callback locks this same mutex, so it is released before calling into the semaphore; a
    // grant in progress can then finish.
    l.unlock();
    // A successful withdrawal means no grant will follow and there is nothing to give back. If it
    // fails, the answer is already on its way, and the loop must wait for it or the granted unit
    // would be lost.
    if (lock->withdraw(ticket)) return std::nullopt;
    l.lock();  // granted meanwhile: taken, then given back below
  }
  if (!w->granted) return std::nullopt;
  // The permit is built before the last cancellation check, so that returning early there gives
  // the unit back.
  net::Permit permit(lock, 1);
  if (cancel.is_cancelled()) return std::nullopt;
  return permit;
}

// The files a processor run rewrites in place (its output arguments and declared outputs) can be
// shared with another install of the same game version, or be downloaded by a launch's check:
// their transfer turns are taken, in path order so that two takers never wait on each other.
Result<std::vector<net::Permit>, InstallError> take_output_turns(const InstallContext& ctx, std::vector<std::string> outputs) {
  std::vector<net::Permit> held;
  auto* services = ctx.downloads.net.get();
  // Without shared network state there are no locks to take, and the run goes on with an empty
  // list.
  if (!services) return held;
  std::vector<stdfs::path> files;
  for (const auto& o : outputs) {
    stdfs::path p(o);
    // Relative paths are left out; they count from the work folder.
    if (p.is_absolute()) files.push_back(p.lexically_normal());
  }
  // Sorting gives the common order, and removing duplicates is just as necessary: a declared
  // output that is also an argument appears twice, and the second attempt would wait for the lock
  // this call already holds. "/g/b", "/g/a", "/g/b" becomes "/g/a", "/g/b".
  std::sort(files.begin(), files.end());
  files.erase(std::unique(files.begin(), files.end()), files.end());
  for (const auto& f : files) {
    // The lock is looked up by the path of the file's download part, not by the file's own path.
    auto turn = take_file_turn(services->file_lock_for(net::download::part_path(f)), ctx.cancel);
    // Returning here destroys `held`, which gives back the turns taken so far.
    if (!turn) return err(InstallError::from_download({install::DownloadFailure::Kind::Cancelled, {}}));
    held.push_back(std::move(*turn));
  }
  return held;
}

}  // namespace

// Compares whole path components, not characters, so /g/libs2 is not inside /g/libs. A path equal
// to the root counts as inside.
bool path_within(const stdfs::path& path, const stdfs::path& root) {
  const stdfs::path p = path.lexically_normal();
  const stdfs::path r = root.lexically_normal();
  auto pit = p.begin();
  for (auto rit = r.begin(); rit != r.end(); ++rit) {
    // A root written with a trailing slash ends in an empty component. It is skipped, or "/g/"
    // would not match "/g/a".
    if (rit->empty() && std::next(rit) == r.end()) break;
    if (pit == p.end() || *pit != *rit) return false;
    ++pit;
  }
  // Normalising leaves ".." only at the front of a relative path. With root ".." and path
  // "../../x", the first component matches and the remaining ".." still leads out of the root.
  for (; pit != p.end(); ++pit)
    if (*pit == "..") return false;
  return true;
}

// An unreadable coordinate gives an installer error, while a coordinate whose path library_path
// refuses gives the unsafe-path error.
Result<stdfs::path, InstallError> coordinate_library_path(const stdfs::path& game_dir, std::string_view coordinate) {
  auto coord = paths::MavenCoord::parse(coordinate);
  if (!coord) return err(InstallError::installer("无法识别的库坐标：" + std::string(coordinate), ""));
  auto joined = paths::library_path(game_dir, coord->relative_path());
  if (!joined) return err(InstallError::from_unsafe_path(joined.error()));
  return joined.value();
}

// A data value takes one of three forms: "[group:artifact:version]" becomes a library path,
// "'text'" becomes text, and anything else names an archive entry. "data/client.lzma" maps to
// work/data/data/client.lzma. Nothing is unpacked here: the table already holds the target path,
// so the caller must extract the listed entries before a processor reads them.
Result<ProcessorVariables, InstallError> build_processor_variables(const std::map<std::string, DataEntry>& data,
                                                                   const stdfs::path& game_dir, const stdfs::path& work,
                                                                   const stdfs::path& client_jar,
                                                                   const stdfs::path& installer,
                                                                   std::string_view game_version) {
  ProcessorVariables out;
  for (const auto& [key, entry] : data) {
    const std::string& v = entry.client;
    if (bracketed(v)) {
      ORVI_TRY(path, coordinate_library_path(game_dir, std::string_view(v).substr(1, v.size() - 2)));
      out.table[key] = path.string();
    } else if (single_quoted(v)) {
      out.table[key] = v.substr(1, v.size() - 2);
    } else {
      const std::string name(strip_leading_slashes(v));
      auto target = paths::join_relative_safe(work / "data", name);
      if (!target) return err(InstallError::from_unsafe_path(target.error()));
      out.extract.emplace_back(name, target.value());
      out.table[key] = target.value().string();
    }
  }
  // The built-in names are set after the profile's data, so they replace profile entries with the
  // same key.
  out.table["SIDE"] = "client";
  out.table["MINECRAFT_JAR"] = client_jar.string();
  out.table["MINECRAFT_VERSION"] = std::string(game_version);
  out.table["INSTALLER"] = installer.string();
  out.table["LIBRARY_DIR"] = (game_dir / "libraries").string();
  out.table["ROOT"] = game_dir.string();
  return out;
}

// A processor without a sides list runs everywhere, but one with an empty list is dropped. The
// profile's order is kept.
std::vector<Processor> client_side_processors(const std::vector<Processor>& processors) {
  std::vector<Processor> out;
  for (const auto& p : processors)
    if (!p.sides || std::find(p.sides->begin(), p.sides->end(), "client") != p.sides->end()) out.push_back(p);
  return out;
}

// Prefers the value after "--task", then the artifact part of the jar's coordinate, then the raw
// jar text. Writing the bound as i + 1 < size ignores a trailing "--task" without a value and
// copes with an empty list.
std::string processor_name(const Processor& p) {
  for (size_t i = 0; i + 1 < p.args.size(); ++i)
    if (p.args[i] == "--task") return p.args[i + 1];
  if (auto c = paths::MavenCoord::parse(p.jar)) return c->artifact;
  return p.jar;
}

// An entry counts whether an argument reads or writes it, and "{KEY}" may stand inside a longer
// argument. Coordinates that cannot be resolved are skipped without an error, unlike in
// build_processor_variables.
std::vector<stdfs::path> processor_library_outputs(const std::vector<Processor>& processors,
                                                   const std::map<std::string, DataEntry>& data,
                                                   const stdfs::path& game_dir) {
  std::vector<stdfs::path> out;
  for (const auto& [key, entry] : data) {
    if (!bracketed(entry.client)) continue;
    const std::string ref = "{" + key + "}";
    bool named = false;
    for (const auto& p : processors)
      for (const auto& a : p.args)
        if (a.find(ref) != std::string::npos) named = true;
    if (!named) continue;
    auto path = coordinate_library_path(game_dir, std::string_view(entry.client).substr(1, entry.client.size() - 2));
    if (path) out.push_back(path.value());
  }
  return out;
}

// Expands a template in one pass. With ROOT set to /g, "{ROOT}/libraries" gives /g/libraries,
// while "'{ROOT}'" gives the literal {ROOT}. Substituted text is not scanned again, so braces or
// quotes inside a variable's value stay as they are.
Result<std::string, InstallError> resolve_processor_arg(std::string_view t, const VariableTable& vars,
                                                        const stdfs::path& game_dir) {
  // The coordinate form applies only when brackets enclose the whole argument; elsewhere a bracket
  // is an ordinary character.
  if (bracketed(t)) {
    ORVI_TRY(path, coordinate_library_path(game_dir, t.substr(1, t.size() - 2)));
    return path.string();
  }
  std::string out;
  for (size_t i = 0; i < t.size(); ++i) {
    char c = t[i];
    if (c == '\\') {
      // A backslash makes the next character literal, so "\{A}" gives "{A}". With nothing after
      // it, the template is refused.
      if (i + 1 >= t.size()) return err(InstallError::installer("处理器参数格式不对：" + std::string(t), ""));
      out += t[++i];
    } else if (c == '\'') {
      size_t end = t.find('\'', i + 1);
      // An unclosed quote runs to the end of the argument. Setting i to the closing quote lets the
      // loop's own increment step past it.
      if (end == std::string_view::npos) end = t.size();
      out.append(t.substr(i + 1, end - i - 1));
      i = end;
    } else if (c == '{') {
      size_t end = t.find('}', i + 1);
      // A brace that is never closed is kept as text, and scanning goes on with the character
      // after it.
      if (end == std::string_view::npos) {
        out += c;
        continue;
      }
      const std::string key(t.substr(i + 1, end - i - 1));
      auto it = vars.find(key);
      if (it == vars.end()) return err(InstallError::installer("处理器参数引用了未知数据 {" + key + "}", ""));
      out += it->second;
      i = end;
    } else {
      out += c;
    }
  }
  return out;
}

// Class path, main class and arguments are settled before any lock is taken, so a mistake in them
// is reported without waiting for another writer.
Status<InstallError> run_processor(const InstallContext& ctx, const stdfs::path& work, const Processor& processor,
                                   const std::string& name, const VariableTable& vars) {
  ORVI_TRY(jar, coordinate_library_path(ctx.game_dir, processor.jar));
  std::vector<stdfs::path> classpath{jar};
  for (const auto& c : processor.classpath) {
    ORVI_TRY(p, coordinate_library_path(ctx.game_dir, c));
    classpath.push_back(p);
  }
  // Checking each file first lets the error name the missing one, rather than leaving Java to fail
  // on a class it cannot find.
  for (const auto& p : classpath) {
    std::error_code ec;
    if (!stdfs::is_regular_file(p, ec))
      return err(InstallError::installer("处理器 " + name + " 缺少文件 " + p.string(), ""));
  }
  ORVI_TRY(main_class, install::file_step("processor-main-class", [&] { return jar_main_class(jar); }));
  std::string cp;
  for (size_t i = 0; i < classpath.size(); ++i) {
    const std::string entry = classpath[i].string();
    if (entry.find('"') != std::string::npos)
      return err(InstallError::installer("处理器类路径无效：path segment contains `\"`", ""));
    if (i) cp += ':';
    cp += entry;
  }
  std::vector<std::string> args, written;
  std::vector<stdfs::path> declared;
  // Declared outputs are resolved before the arguments because output_named needs the finished
  // list. `declared` is normalised for that comparison; `written` collects the paths to lock.
  for (const auto& output : processor.outputs) {
    ORVI_TRY(path, resolve_processor_arg(output.first, vars, ctx.game_dir));
    declared.push_back(stdfs::path(path).lexically_normal());
    written.push_back(std::move(path));
  }
  StagedOutputs staged(ctx.stopping, ctx.own_work.get());
  for (size_t i = 0; i < processor.args.size(); ++i) {
    ORVI_TRY(v, resolve_processor_arg(processor.args[i], vars, ctx.game_dir));
    // The flag is the previous argument as the profile writes it, before expansion. The first
    // argument has no flag.
    const Output output = output_named(i > 0 ? std::string_view(processor.args[i - 1]) : "", v, declared);
    if (output != Output::None) {
      // The check and the entry in `written` use the real destination. Both must come before v is
      // replaced by the staged name, which is what the child is told.
      if (auto checked = confine_output(name, v, ctx.game_dir, work); !checked) return err(std::move(checked).error());
      written.push_back(v);
      if (output == Output::File) {
        v = staged.told_file(v, work);
      } else {
        ORVI_TRY(folder, staged.told_folder(v, work));
        v = std::move(folder);
      }
    }
    args.push_back(std::move(v));
  }
  // Held until the outputs are checked: nobody else writes them meanwhile.
  ORVI_TRY(turns, take_output_turns(ctx, std::move(written)));
  log::info(kProcessorsTarget, "运行安装处理器", {{"task", name}, {"main_class", main_class}});
  proc::Command command = process::command_without_window(ctx.java.string());
  command.args = {"-cp", cp, main_class};
  command.args.insert(command.args.end(), args.begin(), args.end());
  // This is what makes relative output paths count from the work folder, as confine_output
  // assumes.
  command.cwd = work;
  // The work folder is reached through the held stage folder: the child keeps its descriptor, so
  // the paths it is told name the same folder there.
  if (ctx.stage_fd >= 0) command.keep_fds = {ctx.stage_fd};
  // A processor that tries to read input gets end of file at once instead of waiting.
  command.stdin_mode = proc::Stdio::Null;
  command.stdout_mode = proc::Stdio::Pipe;
  command.stderr_mode = proc::Stdio::Pipe;
  // Its output means nothing once the launcher is gone (the next start settles what it staged):
  // it ends with the launcher, a kill included. This thread waits for it below.
  command.ends_with_launcher = true;
  bool cancelled = false;
  ORVI_TRY(child, run_child(std::move(command), ctx, name, cancelled));
  if (cancelled) return err(InstallError::from_download({install::DownloadFailure::Kind::Cancelled, {}}));
  // What the processor prints names the work folder as it was told it: by its real path here.
  const std::string combined = fs::named_text(
      launcher_core::text::from_utf8_lossy(child.out) + launcher_core::text::from_utf8_lossy(child.err), ctx.stage_fd);
  // All of stdout comes before all of stderr, so these lines do not show the order in which the
  // two streams were printed.
  const auto lines = split_lines(combined);
  for (const auto& line : lines) log::debug(kProcessorsTarget, line, {{"task", name}});
  auto tail = [&] {
    // Keeps the last 40 lines: of 100, those from index 60 to 99. The comparison avoids an
    // unsigned wrap when there are fewer.
    const size_t first = lines.size() > 40 ? lines.size() - 40 : 0;
    std::string t;
    for (size_t i = first; i < lines.size(); ++i) {
      if (i > first) t += '\n';
      t += lines[i];
    }
    return t;
  };
  // Tested before the hashes, so a failed run is reported with its own output and not as a
  // checksum mismatch.
  if (child.code != 0) return err(InstallError::processor(name, child.code, tail()));
  for (const auto& [key, value] : processor.outputs) {
    ORVI_TRY(path, resolve_processor_arg(key, vars, ctx.game_dir));
    // A declared output that no argument names has not been through this check yet.
    if (auto checked = confine_output(name, path, ctx.game_dir, work); !checked) return err(std::move(checked).error());
    ORVI_TRY(expected, resolve_processor_arg(value, vars, ctx.game_dir));
    // The hashes are compared as text, so the expected one is brought to lower case first.
    for (char& c : expected)
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    // Hashes the copy the child wrote; at the final path there may still be the file from before
    // the run.
    auto actual = fs::sha1_file(staged.written(path));
    if (!actual) return err(InstallError::io_error(path, actual.error()));
    if (actual.value() != expected)
      return err(InstallError::installer("处理器 " + name + " 生成的 " + path + " 校验不通过", ""));
  }
  // Reached only when every declared hash matched. The turns are still held while the files move.
  return staged.move_into_place(name);
}

Status<InstallError> download_mojmaps(const InstallContext& ctx, const stdfs::path& work,
                                      const meta::VersionJson& version, const Processor& processor,
                                      const VariableTable& vars) {
  // Only the first "--output" counts, and it must have a value after it. Testing for the end first
  // keeps std::next within the list.
  auto it = std::find(processor.args.begin(), processor.args.end(), "--output");
  if (it == processor.args.end() || std::next(it) == processor.args.end())
    return err(InstallError::installer("映射表处理器缺少 --output 参数", ""));
  ORVI_TRY(target, resolve_processor_arg(*std::next(it), vars, ctx.game_dir));
  if (auto checked = confine_output("DOWNLOAD_MOJMAPS", target, ctx.game_dir, work); !checked) return err(std::move(checked).error());
  if (!version.downloads || !version.downloads->client_mappings)
    return err(InstallError::installer(version.id + " 没有提供映射表下载信息", ""));
  const auto& m = *version.downloads->client_mappings;
  // The expected hash and size go along with the item. No turn is taken here, because downloads
  // take the per-file lock themselves.
  net::download::DownloadItem item{{m.url}, stdfs::path(target), m.sha1, m.size};
  auto done = net::download::download_all({item}, ctx.downloads, ctx.cancel, {});
  if (!done) return err(InstallError::from_download(std::move(done).error()));
  return ok_unit();
}

}  // namespace launcher_core::loaders
