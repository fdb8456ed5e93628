/*
 * Lays out a private folder tree, runs a copy of the launcher in it as a child process and talks
 * to it over its HTTP bridge. start() spawns the stored command, reads the address and token from
 * the child's stdout, then polls the log files until the start's closing message has been counted
 * once more. Restarts reuse the same command, so changes to its environment last. EventStream
 * reads the bridge's events on a thread of its own, and the free functions poll jobs, logs and
 * folders against deadlines.
 */
#include "support/running_launcher.h"
#include "orvi_test_paths.h"

#include "fakes/test_ca.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>

#include <regex>
#include <stdexcept>
#include <tuple>

#include "core/net/client_pool.h"
#include "support/processor_waits.h"

namespace orvi_test {

namespace stdfs = std::filesystem;
namespace proc = launcher_platform::process;
using namespace std::chrono_literals;

std::pair<std::string, std::string> read_bridge_address(int fd, std::chrono::milliseconds timeout) {
  // The printed address: http://127.x.y.z:<port>/#token=<token>
  const std::regex address(R"((http://127\.\d{1,3}\.\d{1,3}\.\d{1,3}:\d+)/#token=([0-9A-Za-z_-]+))");
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  std::string out;
  std::smatch m;
  // The search comes before the clock check, so an address that came with the last read still
  // counts. Each poll waits at most 100 ms, which keeps the deadline checked while the child
  // prints nothing.
  while (!std::regex_search(out, m, address) && std::chrono::steady_clock::now() < deadline) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 100) > 0) {
      char buf[1024];
      ssize_t n = ::read(fd, buf, sizeof buf);
      if (n <= 0) break;
      out.append(buf, static_cast<size_t>(n));
    }
  }
  if (m.empty()) throw std::runtime_error("the launcher printed no address: " + out);
  return {m[1], m[2]};
}

RunningLauncher::RunningLauncher(Env env, const std::function<void(const stdfs::path&)>& prepare)
    : RunningLauncher(Mode::Portable, std::move(env), prepare) {}

RunningLauncher::RunningLauncher(Mode mode, Env env, const std::function<void(const stdfs::path&)>& prepare) : mode_(mode) {
  const stdfs::path app = tmp_ / "app";
  stdfs::create_directories(app);
  stdfs::create_directories(data_dir());
  stdfs::create_directories(tmp_ / "home" / "data");
  stdfs::create_directories(tmp_ / "run");
  stdfs::create_directories(tmp_ / "home");
  ::chmod((tmp_ / "run").c_str(), 0700);
  stdfs::copy_file(ORVI_LAUNCHER_EXE, app / "orvi-launcher");
  if (mode == Mode::Portable) write_file(app / "Orvi.portable", "");
  if (prepare) prepare(data_dir());
  proc::Command c;
  c.program = (app / "orvi-launcher").string();
  c.args = {"--browser"};  // the bridge, even where the test run has a display (window.* tests)
  c.env = {{"HOME", (tmp_ / "home").string()},
           {"XDG_RUNTIME_DIR", (tmp_ / "run").string()},
           {"XDG_DATA_HOME", (tmp_ / "home" / "data").string()},
           {"XDG_STATE_HOME", (tmp_ / "home" / "state").string()},
           {"ORVI_BRIDGE_OPEN", "0"}};
  bool own_mounts = false;
  for (auto& [name, value] : env) {
    if (name == kOwnMounts) {
      own_mounts = true;
      continue;
    }
    if (name == kDuringStartWork) {
      during_start_work_ = true;
      continue;
    }
    if (name == kRefuseOpenat2 || name == kRefuseCalls) {
      // Both forms become an errno, a blank and the calls: "ENOSYS" under kRefuseOpenat2 turns
      // into "ENOSYS openat2", split at the first blank into the wrapper's first two arguments.
      const std::string words = name == kRefuseOpenat2 ? value + " openat2" : value;
      const size_t blank = words.find(' ');
      // Built while c.program still names the launcher; the wrapper takes its place on the next
      // line.
      c.args = {words.substr(0, blank), blank == std::string::npos ? "" : words.substr(blank + 1), c.program, "--browser"};
      c.program = ORVI_REFUSE_CALLS_EXE;
      continue;
    }
    // Drops a default of the same name first, so the variable stands once, with the caller's
    // value.
    std::erase_if(c.env, [&](const auto& e) { return e.first == name; });
    c.env.emplace_back(name, value);
  }
  // Applied after the loop, so that unshare goes around whatever the loop left: with refused calls
  // too, the order is unshare, the refusing wrapper, the launcher.
  if (own_mounts) {
    // unshare(1) makes the namespace and runs the program in its place (the same process).
    c.args.insert(c.args.begin(), {"--mount", "--propagation", "private", "--", c.program});
    c.program = "/usr/bin/unshare";
  }
  c.cwd = app;
  c.stdin_mode = proc::Stdio::Null;
  // The only stream that is piped: start() reads the bridge's address from it.
  c.stdout_mode = proc::Stdio::Pipe;
  c.stderr_mode = proc::Stdio::Null;
  command_ = std::move(c);
  // Uses the child's stdout, its state and the log files but no HTTP, so it can run before client_
  // is built.
  start();

  launcher_core::net::ClientConfig config = launcher_core::net::base_client_builder();
  launcher_core::net::clear_proxies(config);
  client_ = launcher_core::net::HttpClient::build(config).value();
}

namespace {

// Searched for in the logs as exactly these bytes: if the program words it differently, a waiting
// start runs into its 600 s limit.
constexpr std::string_view kStartWorkDone = "启动后的收尾做完了";

}  // namespace

stdfs::path RunningLauncher::logs_dir() const {
  // As the program decides it: by the portable marker beside it (a test may take it away).
  if (stdfs::exists(app_dir() / "Orvi.portable")) return tmp_ / "app" / "OrviData" / "logs";
  // Begins with the constructor's default and takes the value in the command, so a test that moved
  // XDG_STATE_HOME is followed.
  stdfs::path state = tmp_ / "home" / "state";
  for (const auto& [name, value] : command_.env)
    if (name == "XDG_STATE_HOME") state = value;
  return state / "orvi-launcher" / "logs";
}

// Counts occurrences, not lines, going on after the end of each match, so `message` must not be
// empty. A log folder that does not exist yet gives 0 through `ec`.
size_t RunningLauncher::logged_count(std::string_view message) const {
  size_t n = 0;
  std::error_code ec;
  for (stdfs::directory_iterator it(logs_dir(), ec), end; !ec && it != end; it.increment(ec)) {
    const std::string text = read_file(it->path());
    for (size_t at = text.find(message); at != std::string::npos; at = text.find(message, at + message.size())) ++n;
  }
  return n;
}

void RunningLauncher::wait_start_work(size_t ends_before) {
  if (during_start_work_) return;
  // Looks at the command's present environment, so a gate set or emptied by change_env() counts
  // from that start on.
  for (const auto& [name, value] : command_.env)
    // A gate holds that work, or a pause slows it: the test acts during it.
    if ((name.starts_with("ORVI_TEST_HOLD_") || name.ends_with("_PAUSE_MS")) && !value.empty()) return;
  const auto deadline = std::chrono::steady_clock::now() + 600s;
  // The logs of earlier runs stay in the folder, so only growth counts: with 2 messages before the
  // spawn, the wait ends at the third.
  while (logged_count(kStartWorkDone) <= ends_before) {
    auto ended = child_->try_wait();
    if (!ended.ok() || *ended) return;  // the program ended first: the test sees that
    if (std::chrono::steady_clock::now() >= deadline) {
      ADD_FAILURE() << "the launcher did not end its start's work within 600 s";
      return;
    }
    std::this_thread::sleep_for(20ms);
  }
}

void RunningLauncher::start() {
  // Taken before the spawn: afterwards, a quick program's message could already be in the count,
  // and the wait would go on for one that does not come.
  const size_t ends_before = logged_count(kStartWorkDone);
  const auto began = std::chrono::steady_clock::now();
  auto child = proc::spawn(command_);
  if (!child) throw std::runtime_error(child.error().to_string());
  child_.emplace(std::move(child).value());
  std::tie(base_, token_) = read_bridge_address(child_->stdout_fd(), 120s);
  const int pid = static_cast<int>(child_->pid());
  // The main thread's id is the process id, hence `pid` twice. Its wait counts from its birth,
  // after `began`, so all of it can be taken off: 900 ms on the clock with 300 ms waited give 600
  // ms.
  address_took_ = std::chrono::steady_clock::now() - began - thread_waited_for_cpu(pid, pid);
  // Comes after address_took_ is set, which keeps the work on the folders out of that figure.
  wait_start_work(ends_before);
}

bool RunningLauncher::terminate() {
  send_term();
  // Uses the default limit of 120 s; a program still running then is killed and the result is
  // false.
  return wait_stopped();
}

void RunningLauncher::send_term() {
  if (child_) ::kill(child_->pid(), SIGTERM);
}

bool RunningLauncher::wait_stopped(std::chrono::milliseconds within) {
  // With no child the answer is true at once, and last_exit_ keeps its earlier value.
  if (!child_) return true;
  auto ended = child_->wait_for(within);
  const bool clean = ended.ok() && *ended;
  // Emptied when the program had to be killed, so an earlier run's status is not taken for this
  // one's.
  last_exit_ = clean ? *ended : std::optional<launcher_platform::process::ExitStatus>{};
  if (!clean) (void)child_->kill();  // best effort: `clean` already says it did not stop by itself
  child_.reset();
  return clean;
}

RunningLauncher::TimedQuit RunningLauncher::quit_timed(std::chrono::milliseconds within,
                                                       const std::function<void()>& once_closed) {
  // Made before the signal, so its first look is not in the timed stretch. It is held by pointer
  // because a second stretch needs a new object with new base readings.
  auto waits = std::make_unique<ProcessorWaits>(pid());
  auto from = std::chrono::steady_clock::now();
  send_term();
  // Status 0 means that no answer came; any other status, an error's too, shows the bridge still
  // open. After 10 s the quit goes on regardless, and the clock and the waits begin anew after
  // `once_closed`.
  if (once_closed) {
    // Each answer is a round trip: the bridge closes early in the quit.
    for (const auto until = from + 10s; std::chrono::steady_clock::now() < until && invoke("app_info", "{}", {}, 2s).first != 0;) {
    }
    once_closed();
    waits = std::make_unique<ProcessorWaits>(pid());
    from = std::chrono::steady_clock::now();
  }
  TimedQuit quit;
  quit.ended = wait_stopped(within);
  quit.waited = waits->most();
  // The base readings are a little older than `from`, so the wait could exceed the time on the
  // clock; the result is held at zero. 2 s on the clock with 0.5 s waited give 1.5 s.
  quit.took = std::max<std::chrono::steady_clock::duration>(std::chrono::steady_clock::now() - from - quit.waited, {});
  if (quit.ended && last_exit_) quit.code = last_exit_->code;
  return quit;
}

std::chrono::steady_clock::duration RunningLauncher::timed(const std::function<void()>& work) const {
  // Made before the clock starts and asked after it stops, so neither its first look nor the
  // joining of its thread is in `took`.
  ProcessorWaits waits(pid());
  const auto began = std::chrono::steady_clock::now();
  work();
  const auto took = std::chrono::steady_clock::now() - began;
  return std::max<std::chrono::steady_clock::duration>(took - waits.most(), {});
}

std::chrono::steady_clock::duration RunningLauncher::plain_start_took() {
  send_term();
  if (!wait_stopped()) throw std::runtime_error("the launcher did not stop before its plain start");
  // Overwrites address_took_, so a caller comparing against an earlier start must have read that
  // start's figure before.
  start_again();
  const auto took = address_took();
  send_term();
  if (!wait_stopped()) throw std::runtime_error("the launcher did not stop after its plain start");
  return took;
}

bool RunningLauncher::restart() {
  const bool clean = terminate();
  start();
  return clean;
}

void RunningLauncher::kill_and_restart(const Env& changes) {
  // The killed process is waited for before the new start, so two programs do not share the
  // folders. last_exit_ is left as it was.
  if (child_) {
    ::kill(child_->pid(), SIGKILL);
    (void)child_->wait();
    child_.reset();
  }
  change_env(changes);
  start();
}

bool RunningLauncher::ended_within(std::chrono::milliseconds timeout) {
  if (!child_) return true;
  auto ended = child_->wait_for(timeout);
  // Unlike in wait_stopped(), a program that is still running is left alone and stays in child_.
  if (!ended.ok() || !*ended) return false;
  child_.reset();
  return true;
}

void RunningLauncher::start_again(const Env& changes) {
  if (child_) terminate();
  change_env(changes);
  start();
}

void RunningLauncher::start_again_unserved(const Env& changes) {
  if (child_) terminate();
  change_env(changes);
  auto child = proc::spawn(command_);
  if (!child) throw std::runtime_error(child.error().to_string());
  child_.emplace(std::move(child).value());
  // The old address and token belong to the ended program, and nothing here reads the new ones;
  // emptied, they keep requests from going to the old port.
  base_.clear();
  token_.clear();
  address_took_ = {};
}

// Changes the variables and the start-work switch only; a wrapper chosen in the constructor is
// part of the command and stays for later starts.
void RunningLauncher::change_env(const Env& changes) {
  for (const auto& [name, value] : changes) {
    if (name == kDuringStartWork) {
      during_start_work_ = !value.empty();
      continue;
    }
    std::erase_if(command_.env, [&](const auto& e) { return e.first == name; });
    // Keeps a name on one list at most: a variable taken away for one start and set for a later
    // one must not remain marked for removal.
    std::erase(command_.env_remove, name);
    if (!value.empty()) command_.env.emplace_back(name, value);
    else command_.env_remove.push_back(name);  // inherited from the test run too
  }
}

// Stops the program before the members go, tmp_ with the folders it works in among them.
RunningLauncher::~RunningLauncher() { terminate(); }

std::pair<int, std::string> RunningLauncher::invoke(std::string_view command, std::string args, std::string token,
                                                    std::chrono::milliseconds timeout) {
  launcher_core::net::HttpRequest req;
  req.method = "POST";
  req.url = base_ + "/invoke/" + std::string(command);
  // An empty `token` stands for the launcher's own; another is sent as given, which lets a test
  // try a wrong one.
  req.headers = {{"X-Orvi-Token", token.empty() ? token_ : token}, {"Content-Type", "application/json"}};
  req.body = std::move(args);
  req.total_timeout = timeout;
  auto resp = client_->send(req);
  if (!resp) return {0, resp.error().display()};
  return {resp->status, resp->body};
}

RunningLauncher::Fetched RunningLauncher::get(std::string_view path) {
  launcher_core::net::HttpRequest req;
  req.method = "GET";
  req.url = base_ + std::string(path);
  req.total_timeout = 120s;
  auto resp = client_->send(req);
  if (!resp) return {0, "", resp.error().display()};
  return Fetched{resp->status, resp->header("Content-Type").value_or(""), resp->body};
}

// Extends an entry that is already there, as seams_to_fake() makes it; without one, `env` stays
// unchanged.
void add_connect_to(RunningLauncher::Env& env, const std::string& more) {
  for (auto& [name, value] : env)
    if (name == "ORVI_TEST_CONNECT_TO") value += "," + more;
}

RunningLauncher::Env seams_to_fake(const std::vector<std::string>& hosts, uint16_t port) {
  std::string mapping;
  for (const auto& h : hosts) {
    if (!mapping.empty()) mapping += ',';
    mapping += h + ":443:127.0.0.1:" + std::to_string(port);
  }
  return {{"ORVI_TEST_CA_FILE", TestCa::shared().ca_file().string()}, {"ORVI_TEST_CONNECT_TO", mapping}};
}

}  // namespace orvi_test

namespace orvi_test {

namespace {

// "http://<host>:<port>" -> the socket address.
sockaddr_in address_of(const std::string& base) {
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  const auto colon = base.rfind(':');
  addr.sin_port = htons(static_cast<uint16_t>(std::stoi(base.substr(colon + 1))));
  const std::string host = base.substr(std::string_view("http://").size(), colon - std::string_view("http://").size());
  if (::inet_pton(AF_INET, host.c_str(), &addr.sin_addr) != 1) throw std::runtime_error("no IPv4 address in " + base);
  return addr;
}

bool send_all(int fd, std::string_view text) {
  while (!text.empty()) {
    // send() may take only part of the text, so the loop goes on with the rest. MSG_NOSIGNAL makes
    // a closed connection an error here instead of a SIGPIPE, which would end the whole test run.
    ssize_t n = ::send(fd, text.data(), text.size(), MSG_NOSIGNAL);
    if (n <= 0) return false;
    text.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

}  // namespace

EventStream::EventStream(const RunningLauncher& launcher) {
  sockaddr_in addr = address_of(launcher.base());
  fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd_ < 0 || ::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    // A constructor that throws gets no destructor call, so each failing path closes the socket
    // itself.
    if (fd_ >= 0) ::close(fd_);
    throw std::runtime_error("cannot reach the bridge's event stream");
  }
  const std::string host = launcher.base().substr(std::string_view("http://").size());
  if (!send_all(fd_, "GET /events?token=" + launcher.token() + " HTTP/1.1\r\nHost: " + host +
                         "\r\nAccept: text/event-stream\r\n\r\n")) {
    ::close(fd_);
    throw std::runtime_error("cannot ask for the event stream");
  }
  // The stream is open once the bridge says so; events start after that line.
  const auto deadline = std::chrono::steady_clock::now() + 20s;
  while (buffer_.find(": connected\n\n") == std::string::npos) {
    pollfd p{fd_, POLLIN, 0};
    if (std::chrono::steady_clock::now() > deadline || ::poll(&p, 1, 200) < 0) break;
    if (!(p.revents & (POLLIN | POLLHUP))) continue;
    char buf[4096];
    ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
    if (n <= 0) break;
    buffer_.append(buf, static_cast<size_t>(n));
  }
  const size_t at = buffer_.find(": connected\n\n");
  if (at == std::string::npos) {
    ::close(fd_);
    throw std::runtime_error("the event stream did not open: " + buffer_);
  }
  // Drops the response head and the opening line but keeps what came after them in the same read,
  // which may be the first events.
  buffer_.erase(0, at + std::string_view(": connected\n\n").size());
  // Comes last because read_loop() uses buffer_ without a lock: from here on it belongs to that
  // thread alone.
  reader_ = std::thread([this] { read_loop(); });
}

EventStream::~EventStream() {
  ::shutdown(fd_, SHUT_RDWR);
  // The shutdown wakes a reader blocked in recv(), or this join could wait forever. The descriptor
  // is closed only after the join, so its number cannot pass to another file while the thread
  // still reads.
  reader_.join();
  ::close(fd_);
}

void EventStream::read_loop() {
  for (;;) {
    // Every complete block: "event: <name>\ndata: <json>\n\n" (comment blocks are skipped).
    size_t end;
    // One read may bring several blocks or end inside one; what has no closing blank line yet
    // stays in buffer_ for the next read.
    while ((end = buffer_.find("\n\n")) != std::string::npos) {
      const std::string block = buffer_.substr(0, end);
      buffer_.erase(0, end + 2);
      Event e;
      size_t pos = 0;
      while (pos <= block.size()) {
        size_t nl = block.find('\n', pos);
        if (nl == std::string::npos) nl = block.size();
        const std::string_view line(block.data() + pos, nl - pos);
        if (line.starts_with("event: ")) e.name = line.substr(7);
        if (line.starts_with("data: ")) e.data = line.substr(6);
        pos = nl + 1;
      }
      if (e.name.empty()) continue;
      std::lock_guard lock(mu_);
      events_.push_back(std::move(e));
      changed_.notify_all();
    }
    char buf[8192];
    ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
    if (n <= 0) break;
    buffer_.append(buf, static_cast<size_t>(n));
  }
  std::lock_guard lock(mu_);
  // Lets waiters return at once instead of sitting out their timeout for events that cannot come.
  ended_ = true;
  changed_.notify_all();
}

std::vector<EventStream::Event> EventStream::events() const {
  std::lock_guard lock(mu_);
  // A copy, so the caller can go through it while the reader goes on adding.
  return events_;
}

bool EventStream::wait_until(const std::function<bool(const std::vector<Event>&)>& done, std::chrono::milliseconds timeout) {
  std::unique_lock lock(mu_);
  // The wait also ends with the stream, so `done` is asked once more to tell the two apart. It
  // runs with mu_ held and must look only at the vector it is given: calling events() in it would
  // lock the same mutex again.
  return changed_.wait_for(lock, timeout, [&] { return done(events_) || ended_; }) && done(events_);
}

namespace {

nlohmann::json wait_for_job_where(RunningLauncher& launcher, const std::string_view key, std::string_view value,
                                  std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (true) {
    auto [status, body] = launcher.invoke("jobs_history", "{}");
    // Parsing does not throw: the error text of a failed call gives a discarded value, which is no
    // array, and the loop asks again.
    const auto history = nlohmann::json::parse(body, nullptr, false);
    if (status == 200 && history.is_array()) {
      for (const auto& job : history) {
        if (job.value(std::string(key), "") == value && job.value("state", "") != "running") return job;
      }
    }
    // Checked after the look, so even a zero timeout asks once.
    if (std::chrono::steady_clock::now() >= deadline) return nullptr;
    std::this_thread::sleep_for(50ms);
  }
}

}  // namespace

nlohmann::json wait_for_job(RunningLauncher& launcher, std::string_view id, std::chrono::milliseconds timeout) {
  return wait_for_job_where(launcher, "id", id, timeout);
}

nlohmann::json wait_for_job_titled(RunningLauncher& launcher, std::string_view title, std::chrono::milliseconds timeout) {
  return wait_for_job_where(launcher, "title", title, timeout);
}

std::string launcher_log_text(const RunningLauncher& l) {
  std::string text;
  std::error_code ec;
  // Files come in the directory's order, which need not be the order they were written in.
  for (const auto& e : stdfs::directory_iterator(l.logs_dir(), ec)) text += read_file(e.path());
  return text;
}

bool comes_within(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!done()) {
    // `done` is asked before the clock, so a zero timeout still gets one look.
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(20ms);
  }
  return true;
}

nlohmann::json call(RunningLauncher& l, std::string_view command, const nlohmann::json& args, int want) {
  auto [status, body] = l.invoke(command, args.dump());
  // A wrong status fails the test but does not stop it; the body is parsed and returned all the
  // same.
  EXPECT_EQ(status, want) << command << ": " << body;
  return nlohmann::json::parse(body, nullptr, false);
}

nlohmann::json failed_session(const std::vector<EventStream::Event>& events, const std::string& instance) {
  for (auto e = events.rbegin(); e != events.rend(); ++e) {
    if (e->name != "session-updated") continue;
    nlohmann::json s = nlohmann::json::parse(e->data);
    if (s["instanceId"] != instance) continue;
    // The newest update of the instance decides: when a later launch is running, an older failure
    // is not reported.
    return s["state"]["kind"] == "exited" && s["error"].is_string() ? s : nlohmann::json();
  }
  return nlohmann::json();
}

namespace {

bool holds_folder_open(int pid, const stdfs::path& dir) {
  std::error_code ec;
  // The links under /proc hold resolved paths, so `dir` is resolved for the comparison. A folder
  // that does not exist yet counts as not held.
  const stdfs::path want = stdfs::canonical(dir, ec);
  if (ec) return false;
  for (stdfs::directory_iterator it("/proc/" + std::to_string(pid) + "/fd", ec), end; !ec && it != end; it.increment(ec)) {
    // Has its own error code because a descriptor may close between the listing and this read; an
    // error in `ec` would end the whole search.
    std::error_code read;
    const stdfs::path to = stdfs::read_symlink(it->path(), read);
    if (!read && to == want) return true;
  }
  return false;
}

}  // namespace

bool wait_folder_held(int pid, const stdfs::path& dir, std::chrono::milliseconds within) {
  const auto until = std::chrono::steady_clock::now() + within;
  // The clock comes first here, unlike in comes_within(): with `within` at zero the answer is
  // false without a look.
  while (std::chrono::steady_clock::now() < until) {
    if (holds_folder_open(pid, dir)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

}  // namespace orvi_test
