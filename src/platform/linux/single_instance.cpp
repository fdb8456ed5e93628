/*
 * Keeps one running copy per folder and passes later starts to it. The copy that gets the file
 * lock binds a Unix socket and listens on its own thread. A copy that finds the lock held
 * connects, sends its folder and arguments, and waits for a receipt byte and an answer. The lock,
 * not the socket, decides who runs, so the socket is replaced and removed only while the lock is
 * held.
 */
#include "platform/single_instance.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "base/fd.h"
#include "base/thread_start.h"
#include "platform/file_lock.h"
#include "platform/folders.h"

namespace launcher_platform {
namespace stdfs = std::filesystem;
using launcher_core::err;
using launcher_core::Fd;

namespace {

constexpr char kMagic[4] = {'O', 'R', 'V', '1'};
constexpr char kReceipt = 'K';
constexpr uint32_t kMaxStrings = 4096;
// Bounds the sum of the string lengths in one message, without their length prefixes.
constexpr uint32_t kMaxTotal = 1u << 20;
constexpr uint32_t kMaxAnswer = 64u << 10;
constexpr int kIoTimeoutMs = 3000;

// lstat does not follow links, so a symbolic link fails the folder test even if it points to a
// good folder. Mode 0700 passes; 0750 leaves 050 after the mask and is refused.
bool private_folder_ok(const stdfs::path& dir, std::string& why) {
  struct stat st;
  if (::lstat(dir.c_str(), &st) != 0) {
    why = dir.string() + ": " + os_error_text(errno);
    return false;
  }
  if (!S_ISDIR(st.st_mode)) {
    why = dir.string() + " 不是文件夹";
    return false;
  }
  if (st.st_uid != ::geteuid() || (st.st_mode & 077) != 0) {
    why = dir.string() + " 不是当前用户的私有文件夹";
    return false;
  }
  return true;
}

// An existing folder is accepted by mkdir's EEXIST but goes through the same owner and mode check
// as a new one.
launcher_core::Result<stdfs::path, std::string> ensure_private(const stdfs::path& dir) {
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) {
    return err(dir.string() + ": " + os_error_text(errno));
  }
  std::string why;
  if (!private_folder_ok(dir, why)) return err(why);
  return dir;
}

// True also covers a hang-up or error on the descriptor; the send or recv that follows reports it.
// A signal restarts the wait with the full time-out.
bool wait_fd(int fd, short events, int timeout_ms) {
  pollfd p{fd, events, 0};
  for (;;) {
    int rc = ::poll(&p, 1, timeout_ms);
    if (rc > 0) return true;
    if (rc == 0) return false;
    if (errno != EINTR) return false;
  }
}

// Sends or receives exactly `len` bytes, each step within the time-out; false on failure or end.
bool transfer(int fd, char* data, size_t len, bool sending) {
  while (len > 0) {
    if (!wait_fd(fd, sending ? POLLOUT : POLLIN, kIoTimeoutMs)) return false;
    // Without MSG_NOSIGNAL, a peer that has closed its end would raise SIGPIPE and could end the
    // process.
    ssize_t n = sending ? ::send(fd, data, len, MSG_NOSIGNAL) : ::recv(fd, data, len, 0);
    if (n == 0) return false;
    if (n < 0) {
      if (errno == EINTR || errno == EAGAIN) continue;
      return false;
    }
    data += n;
    len -= static_cast<size_t>(n);
  }
  return true;
}

// The cast is sound because the sending branch only reads from the buffer.
bool send_all(int fd, const char* data, size_t len) { return transfer(fd, const_cast<char*>(data), len, true); }
bool recv_all(int fd, char* data, size_t len) { return transfer(fd, data, len, false); }

// Lowest byte first, whatever the machine's order: 258 becomes 02 01 00 00. get_u32 must mirror
// this.
void put_u32(std::string& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xff));
}

bool get_u32(int fd, uint32_t& v) {
  unsigned char b[4];
  if (!recv_all(fd, reinterpret_cast<char*>(b), 4)) return false;
  v = uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
  return true;
}

// Message: magic, count, then count strings (length + bytes); the first string is the folder.
std::string encode(const SecondStart& s) {
  std::string out(kMagic, sizeof kMagic);
  // The count includes the folder, so two arguments give 3 and decode can refuse 0.
  put_u32(out, static_cast<uint32_t>(s.args.size() + 1));
  auto put = [&](const std::string& v) {
    put_u32(out, static_cast<uint32_t>(v.size()));
    out.append(v);
  };
  put(s.cwd.string());
  for (const auto& a : s.args) put(a);
  return out;
}

// On failure s may be partly filled, so use it only after true.
bool decode(int fd, SecondStart& s) {
  char magic[4];
  if (!recv_all(fd, magic, 4) || std::memcmp(magic, kMagic, 4) != 0) return false;
  uint32_t count;
  if (!get_u32(fd, count) || count == 0 || count > kMaxStrings) return false;
  uint32_t total = 0;
  for (uint32_t i = 0; i < count; ++i) {
    uint32_t len;
    // total never exceeds kMaxTotal, so the subtraction cannot wrap, while total + len could. With
    // 1048570 bytes taken, 6 are left and a length of 10 is refused before anything is allocated.
    if (!get_u32(fd, len) || len > kMaxTotal - total) return false;
    total += len;
    std::string v(len, '\0');
    if (len > 0 && !recv_all(fd, v.data(), len)) return false;
    if (i == 0) s.cwd = v;
    else s.args.push_back(std::move(v));
  }
  return true;
}

bool make_address(const stdfs::path& sock, sockaddr_un& addr) {
  std::memset(&addr, 0, sizeof addr);
  addr.sun_family = AF_UNIX;
  const std::string& s = sock.native();
  // Room must remain for the closing null byte: with Linux's 108-byte sun_path, 107 characters fit
  // and 108 do not.
  if (s.size() >= sizeof addr.sun_path) return false;
  std::memcpy(addr.sun_path, s.c_str(), s.size() + 1);
  return true;
}

}  // namespace

// State shared by the guard and the listening thread, which holds a plain pointer to it; the
// thread must be joined before this is destroyed. Members go in reverse order, so the lock is
// released last.
struct SingleInstance::Impl {
  FileLock lock;
  stdfs::path sock_path;
  Fd listener;
  Fd stop_read, stop_write;
  Handler handler;
  std::thread thread;

  void serve_one(int fd) {
    ucred cred{};
    socklen_t len = sizeof cred;
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || cred.uid != ::geteuid()) {
      return;  // another user's process: refused without a word
    }
    SecondStart s;
    if (!decode(fd, s)) return;
    // The handler runs on the listening thread, so further connections wait until it returns. The
    // receipt goes out only afterwards, and the sender waits kIoTimeoutMs for it.
    std::string answer = handler ? handler(std::move(s)) : std::string();
    if (answer.size() > kMaxAnswer) answer.resize(kMaxAnswer);
    std::string reply(1, kReceipt);
    put_u32(reply, static_cast<uint32_t>(answer.size()));
    reply += answer;
    send_all(fd, reply.data(), reply.size());
  }

  void run() {
    pollfd fds[2] = {{listener.get(), POLLIN, 0}, {stop_read.get(), POLLIN, 0}};
    for (;;) {
      fds[0].revents = fds[1].revents = 0;
      int rc = ::poll(fds, 2, -1);
      if (rc < 0) {
        if (errno == EINTR) continue;
        return;
      }
      // The stop pipe is looked at first, so a pending connection does not delay shutdown.
      if (fds[1].revents != 0) return;
      if (fds[0].revents & POLLIN) {
        // With a non-blocking listener, a connection that vanished after poll makes accept4 fail
        // instead of hanging the loop. The accepted socket is non-blocking too, and transfer
        // handles its EAGAIN by waiting again.
        Fd conn(::accept4(listener.get(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK));
        if (conn.get() >= 0) serve_one(conn.get());
      }
    }
  }
};

SingleInstance::SingleInstance(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

SingleInstance::~SingleInstance() {
  if (impl_->stop_write.get() >= 0) {
    char c = 'x';
    while (::write(impl_->stop_write.get(), &c, 1) < 0 && errno == EINTR) {
    }
  }
  // The join comes before the members are freed, since the thread still uses them. A handler in
  // progress is waited for.
  if (impl_->thread.joinable()) impl_->thread.join();
  // Still holding the lock, so no later copy has bound a socket of its own at this name yet.
  if (impl_->listener.get() >= 0) ::unlink(impl_->sock_path.c_str());
}

launcher_core::Result<stdfs::path, std::string> SingleInstance::runtime_folder(const std::string& app_id) {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime != nullptr && runtime[0] == '/') {
    std::string why;
    if (private_folder_ok(runtime, why)) {
      auto r = ensure_private(stdfs::path(runtime) / app_id);
      if (r) return r;
    }
  }
  // Reached when the variable is unset, not absolute, or its folder fails a check. The user id
  // keeps users apart in the shared folder: "demo" for user 1000 gives /tmp/demo-1000.
  return ensure_private(stdfs::path("/tmp") / (app_id + "-" + std::to_string(::geteuid())));
}

// Success has two forms: a guard to keep for as long as this copy runs, or handed_over with the
// other copy's answer. The handler is used only in the first case, me only in the second.
launcher_core::Result<SingleInstance::Acquired, std::string> SingleInstance::acquire(
    const stdfs::path& folder, const SecondStart& me, Handler handler) {
  const stdfs::path sock_path = folder / "instance.sock";
  sockaddr_un addr;
  if (!make_address(sock_path, addr)) return err(std::string("套接字路径太长：") + sock_path.string());

  auto lock = FileLock::acquire(folder / "instance.lock");
  if (lock) {
    auto impl = std::make_unique<Impl>();
    impl->lock = std::move(*lock);
    impl->handler = std::move(handler);
    impl->sock_path = sock_path;
    ::unlink(sock_path.c_str());  // left behind by a copy that ended without cleaning up
    impl->listener = Fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (impl->listener.get() < 0) return err(os_error_text(errno));
    if (::bind(impl->listener.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::listen(impl->listener.get(), 16) != 0) {
      return err(sock_path.string() + ": " + os_error_text(errno));
    }
    int pipefd[2];
    if (::pipe2(pipefd, O_CLOEXEC) != 0) return err(os_error_text(errno));
    impl->stop_read = Fd(pipefd[0]);
    impl->stop_write = Fd(pipefd[1]);
    // Moving the unique_ptr leaves the object where it is, so this pointer stays valid for the
    // thread.
    Impl* raw = impl.get();
    Acquired out;
    out.guard.reset(new SingleInstance(std::move(impl)));
    // Without a thread to listen on, the guard goes again (its socket and lock with it).
    auto started = launcher_core::start_thread("single-instance", [raw] { raw->run(); });
    if (!started) return err("无法启动新线程：" + started.error().what);
    raw->thread = std::move(started).value();
    return out;
  }
  // Only a held lock means that another copy runs; other lock errors end here.
  if (lock.error().kind != FileLockError::Kind::Held) {
    return err((folder / "instance.lock").string() + ": " + lock.error().text);
  }

  // A running copy holds the lock; it may still be setting up its socket, so retry briefly.
  const std::string message = encode(me);
  std::string last_error;
  // Up to 50 tries with 100 ms pauses, about five seconds. Only a failed connect is retried; after
  // a connection the arguments are sent at most once, so the handler does not get them twice.
  for (int attempt = 0; attempt < 50; ++attempt) {
    Fd conn(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (conn.get() < 0) return err(os_error_text(errno));
    if (::connect(conn.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
      char receipt = 0;
      if (send_all(conn.get(), message.data(), message.size()) && recv_all(conn.get(), &receipt, 1) &&
          receipt == kReceipt) {
        Acquired out;
        out.handed_over = true;
        // The answer; a copy that sends none (or a broken one) still took the arguments.
        uint32_t len = 0;
        if (get_u32(conn.get(), len) && len <= kMaxAnswer) {
          std::string answer(len, '\0');
          if (len == 0 || recv_all(conn.get(), answer.data(), len)) out.answer = std::move(answer);
        }
        return out;
      }
      return err(std::string("运行中的启动器没有确认收到参数"));
    }
    last_error = os_error_text(errno);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return err(sock_path.string() + ": " + last_error);
}

}  // namespace launcher_platform
