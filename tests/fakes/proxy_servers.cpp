/*
 * Implements an HTTP proxy and a SOCKS5 proxy that record where clients ask to go but connect to
 * one chosen loopback port instead. Each has a LoopbackListener that runs handle() on a thread per
 * connection. handle() parses the request, records the target under mu, connects to forward_port
 * and hands both sockets to tunnel(), which copies bytes until one side ends. Tests change the
 * ports and the status through atomics while connections are running.
 */
#include "fakes/proxy_servers.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <mutex>

#include "fakes/loopback_listener.h"

namespace orvi_test {
namespace {

bool send_all(int fd, const void* data, size_t len) {
  auto p = static_cast<const char*>(data);
  while (len > 0) {
    // A send may take just part of the data, hence the loop. MSG_NOSIGNAL turns a closed peer into
    // an error return; without it SIGPIPE would end the test process.
    ssize_t n = ::send(fd, p, len, MSG_NOSIGNAL);
    if (n <= 0) return false;
    p += n;
    len -= static_cast<size_t>(n);
  }
  return true;
}

bool recv_exact(int fd, void* data, size_t len) {
  auto p = static_cast<char*>(data);
  while (len > 0) {
    ssize_t n = ::recv(fd, p, len, 0);
    // Also false when the peer closes early; data may then be partly filled.
    if (n <= 0) return false;
    p += n;
    len -= static_cast<size_t>(n);
  }
  return true;
}

// Takes the port in host byte order. The caller owns the returned descriptor; -1 means failure,
// with nothing left to close.
int connect_loopback(uint16_t port) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(port);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// Copies bytes both ways until either side closes.
void splice(int a, int b) {
  char buf[16384];
  pollfd fds[2] = {{a, POLLIN, 0}, {b, POLLIN, 0}};
  for (;;) {
    // There is no timeout, so the wait ends through traffic or through stop() shutting down the
    // sockets. That is why tunnel() has to track the upstream one.
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    for (int i = 0; i < 2; ++i) {
      // Hang-up and error are reported even though they were not asked for; the recv below then
      // returns 0 or fails and ends the copying.
      if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      ssize_t n = ::recv(fds[i].fd, buf, sizeof buf, 0);
      if (n <= 0 || !send_all(fds[1 - i].fd, buf, static_cast<size_t>(n))) return;
    }
  }
}

// Connects upstream, runs the tunnel, and releases the upstream socket.
void tunnel(LoopbackListener& listener, int client, int upstream, const std::string& pending) {
  // The upstream socket arrives connected and is owned from here on; the client socket stays with
  // the listener. Untracking comes before the close so that stop() cannot hit a reused descriptor
  // number.
  listener.track(upstream);
  // pending holds bytes the caller has already read or rebuilt, which must reach the upstream
  // before anything else from the client.
  if (pending.empty() || send_all(upstream, pending.data(), pending.size())) splice(client, upstream);
  listener.untrack(upstream);
  ::close(upstream);
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// HTTP proxy

struct FakeHttpProxy::Impl {
  // Guards targets and lines. The two atomics are read without it, and 0 means unset in both.
  mutable std::mutex mu;
  std::atomic<int> forward_port{0};
  std::atomic<int> fixed_status{0};
  std::vector<std::string> targets;
  std::vector<std::string> lines;
  std::unique_ptr<LoopbackListener> listener;

  void reply(int fd, int status) {
    std::string r = "HTTP/1.1 " + std::to_string(status) + " Proxy\r\nContent-Length: 0\r\n";
    // A 407 has to carry a challenge so that the client knows which scheme to answer with.
    if (status == 407) r += "Proxy-Authenticate: Basic realm=\"fake\"\r\n";
    r += "Connection: close\r\n\r\n";
    send_all(fd, r.data(), r.size());
  }

  void handle(int fd) {
    std::string data;
    char buf[4096];
    size_t end;
    while ((end = data.find("\r\n\r\n")) == std::string::npos) {
      ssize_t n = ::recv(fd, buf, sizeof buf, 0);
      // A client that closes early, or sends more than 65536 bytes without ending its headers,
      // gets no reply.
      if (n <= 0 || data.size() > 65536) return;
      data.append(buf, static_cast<size_t>(n));
    }
    std::string head = data.substr(0, end + 4);
    // Bytes that arrived behind the headers, such as the start of a body, must be passed on and
    // not lost.
    std::string rest = data.substr(end + 4);
    std::string line = head.substr(0, head.find("\r\n"));
    auto sp1 = line.find(' ');
    auto sp2 = line.rfind(' ');
    if (sp1 == std::string::npos || sp2 <= sp1) return;
    std::string method = line.substr(0, sp1);
    std::string target = line.substr(sp1 + 1, sp2 - sp1 - 1);
    std::string authority;
    std::string origin_form;
    if (method == "CONNECT") {
      authority = target;
    } else {
      auto scheme_end = target.find("://");
      if (scheme_end == std::string::npos) return reply(fd, 400);
      auto path_start = target.find('/', scheme_end + 3);
      authority = target.substr(scheme_end + 3, path_start == std::string::npos
                                                    ? std::string::npos
                                                    : path_start - scheme_end - 3);
      origin_form = path_start == std::string::npos ? "/" : target.substr(path_start);
      if (authority.find(':') == std::string::npos && authority.find(']') == std::string::npos)
        authority += ":80";
    }
    {
      // Recorded before any reply, so refused requests are listed too. One lock for both keeps
      // equal indexes in lines and targets on the same request.
      std::lock_guard lock(mu);
      lines.push_back(line);
      targets.push_back(authority);
    }
    // A fixed status wins over forwarding. Without one, an unset port or a failed connection gives
    // 502.
    if (int st = fixed_status.load()) return reply(fd, st);
    int port = forward_port.load();
    int up = port ? connect_loopback(static_cast<uint16_t>(port)) : -1;
    if (up < 0) return reply(fd, 502);
    if (method == "CONNECT") {
      std::string ok = "HTTP/1.1 200 Connection established\r\n\r\n";
      if (!send_all(fd, ok.data(), ok.size())) {
        ::close(up);
        return;
      }
      tunnel(*listener, fd, up, rest);
    } else {
      // An origin server expects the path alone, so the first line becomes "GET /a HTTP/1.1";
      // substr(sp2) starts with the space. The headers follow unchanged. Later requests on the
      // same connection are copied as they come, neither rewritten nor recorded.
      std::string forwarded = method + " " + origin_form + line.substr(sp2) + head.substr(line.size());
      tunnel(*listener, fd, up, forwarded + rest);
    }
  }
};

FakeHttpProxy::FakeHttpProxy() : impl_(std::make_unique<Impl>()) {
  impl_->listener = std::make_unique<LoopbackListener>([this](int fd) { impl_->handle(fd); });
}
// Handlers use impl_, so their threads are joined while it still exists.
FakeHttpProxy::~FakeHttpProxy() { impl_->listener->stop(); }
uint16_t FakeHttpProxy::port() const { return impl_->listener->port(); }
std::string FakeHttpProxy::url() const { return "http://127.0.0.1:" + std::to_string(port()); }
void FakeHttpProxy::forward_all_to(uint16_t port) { impl_->forward_port = port; }
void FakeHttpProxy::answer_all(int status) { impl_->fixed_status = status; }
std::vector<std::string> FakeHttpProxy::targets() const {
  std::lock_guard lock(impl_->mu);
  return impl_->targets;
}
std::vector<std::string> FakeHttpProxy::request_lines() const {
  std::lock_guard lock(impl_->mu);
  return impl_->lines;
}

// ---------------------------------------------------------------------------------------------
// SOCKS5 proxy

struct FakeSocks5Proxy::Impl {
  mutable std::mutex mu;
  std::atomic<int> forward_port{0};
  std::vector<Target> targets;
  std::unique_ptr<LoopbackListener> listener;

  void handle(int fd) {
    unsigned char hello[2];
    if (!recv_exact(fd, hello, 2) || hello[0] != 5) return;
    // hello[1] is the number of methods offered. They must be read to reach the request, but their
    // values are ignored: the answer is always 0, no authentication.
    std::vector<unsigned char> methods(hello[1]);
    if (!methods.empty() && !recv_exact(fd, methods.data(), methods.size())) return;
    unsigned char choice[2] = {5, 0};
    if (!send_all(fd, choice, 2)) return;
    unsigned char req[4];
    if (!recv_exact(fd, req, 4) || req[0] != 5) return;
    Target t;
    if (req[3] == 1) {
      unsigned char a[4];
      if (!recv_exact(fd, a, 4)) return;
      char text[INET_ADDRSTRLEN];
      inet_ntop(AF_INET, a, text, sizeof text);
      t.host = text;
    } else if (req[3] == 4) {
      unsigned char a[16];
      if (!recv_exact(fd, a, 16)) return;
      char text[INET6_ADDRSTRLEN];
      inet_ntop(AF_INET6, a, text, sizeof text);
      t.host = text;
    } else if (req[3] == 3) {
      // A name comes as a length byte and its characters: 11, then "example.com". by_name tells
      // tests that the client left resolving the name to the proxy.
      unsigned char len;
      if (!recv_exact(fd, &len, 1)) return;
      t.host.resize(len);
      if (len && !recv_exact(fd, t.host.data(), len)) return;
      t.by_name = true;
    } else {
      return;
    }
    unsigned char pb[2];
    if (!recv_exact(fd, pb, 2)) return;
    // The high byte comes first: 1 and 187 give 1 * 256 + 187 = 443.
    t.port = static_cast<uint16_t>(pb[0] << 8 | pb[1]);
    {
      std::lock_guard lock(mu);
      targets.push_back(t);
    }
    int port = forward_port.load();
    // Commands other than 1 (CONNECT) are recorded but not connected, and get the same reply code
    // 4 as a failed connection.
    int up = (req[1] == 1 && port) ? connect_loopback(static_cast<uint16_t>(port)) : -1;
    unsigned char rep[10] = {5, static_cast<unsigned char>(up < 0 ? 4 : 0), 0, 1, 127, 0, 0, 1, 0, 0};
    if (!send_all(fd, rep, sizeof rep) || up < 0) {
      // tunnel() has not taken over the upstream socket yet, so it is closed here when the reply
      // cannot be sent.
      if (up >= 0) ::close(up);
      return;
    }
    // Nothing is pending, because recv_exact reads no further than the request.
    tunnel(*listener, fd, up, {});
  }
};

FakeSocks5Proxy::FakeSocks5Proxy() : impl_(std::make_unique<Impl>()) {
  impl_->listener = std::make_unique<LoopbackListener>([this](int fd) { impl_->handle(fd); });
}
FakeSocks5Proxy::~FakeSocks5Proxy() { impl_->listener->stop(); }
uint16_t FakeSocks5Proxy::port() const { return impl_->listener->port(); }
std::string FakeSocks5Proxy::url(std::string_view scheme) const {
  return std::string(scheme) + "://127.0.0.1:" + std::to_string(port());
}
void FakeSocks5Proxy::forward_all_to(uint16_t port) { impl_->forward_port = port; }
std::vector<FakeSocks5Proxy::Target> FakeSocks5Proxy::targets() const {
  // Worker threads may be appending, so the copy is made under the lock.
  std::lock_guard lock(impl_->mu);
  return impl_->targets;
}

}  // namespace orvi_test
