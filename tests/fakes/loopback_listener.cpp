#include "fakes/loopback_listener.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

namespace orvi_test {

LoopbackListener::LoopbackListener(Handler handler) : handler_(std::move(handler)) {
  listen_fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listen_fd_ < 0) throw std::runtime_error("fake: socket");
  int one = 1;
  ::setsockopt(listen_fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = 0;
  if (::bind(listen_fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      ::listen(listen_fd_, 64) != 0) {
    ::close(listen_fd_);
    throw std::runtime_error("fake: bind/listen");
  }
  socklen_t len = sizeof addr;
  ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&addr), &len);
  port_ = ntohs(addr.sin_port);
  acceptor_ = std::thread([this] { accept_loop(); });
}

LoopbackListener::~LoopbackListener() { stop(); }

bool LoopbackListener::stopping() const {
  std::lock_guard lock(mu_);
  return stopping_;
}

void LoopbackListener::accept_loop() {
  for (;;) {
    int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) {
      // A signal, or a client that gave up before it was accepted, must not end the server. Other
      // errors end the thread, among them the one that stop() causes by shutting down the
      // listening socket.
      if (errno == EINTR || errno == ECONNABORTED) continue;
      return;
    }
    int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    std::lock_guard lock(mu_);
    if (stopping_) {
      ::close(fd);
      return;
    }
    auto it = open_fds_.insert(open_fds_.end(), fd);
    workers_.emplace_back([this, fd, it] {
      handler_(fd);
      // The entry is erased before the close, both under mu_, so stop() cannot shut down a
      // descriptor number that the system has already given to another socket.
      std::lock_guard inner(mu_);
      open_fds_.erase(it);
      ::close(fd);
    });
  }
}

bool LoopbackListener::sleep_for(std::chrono::milliseconds d) {
  std::unique_lock lock(mu_);
  return !cv_.wait_for(lock, d, [this] { return stopping_; });
}

void LoopbackListener::track(int fd) {
  std::lock_guard lock(mu_);
  open_fds_.push_back(fd);
  // stop() has walked the list by then, so a late descriptor is shut down here.
  if (stopping_) ::shutdown(fd, SHUT_RDWR);
}

void LoopbackListener::untrack(int fd) {
  std::lock_guard lock(mu_);
  open_fds_.remove(fd);
}

void LoopbackListener::stop() {
  {
    std::lock_guard lock(mu_);
    if (stopping_) return;
    stopping_ = true;
    ::shutdown(listen_fd_, SHUT_RDWR);
    // Shutdown wakes blocked reads but leaves closing to the workers, which still use the
    // descriptors.
    for (int fd : open_fds_) ::shutdown(fd, SHUT_RDWR);
  }
  cv_.notify_all();
  if (acceptor_.joinable()) acceptor_.join();
  ::close(listen_fd_);
  // Workers are only added by the accept thread, which has ended.
  for (auto& w : workers_) w.join();
  workers_.clear();
}

uint16_t closed_loopback_port() {
  // Bound without listening (and without SO_REUSEADDR) for the rest of the process: connections
  // are refused, and no other process's server can be given the port meanwhile.
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = 0;
  socklen_t len = sizeof addr;
  if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
    throw std::runtime_error("fake: reserve a closed port");
  return ntohs(addr.sin_port);
}

void arm_reset_on_close(int fd) {
  // l_onoff is 1 and l_linger is 0, so unsent data is discarded at close.
  linger lg{1, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &lg, sizeof lg);
}

}  // namespace orvi_test
