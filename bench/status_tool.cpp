// Server status at scale: `orvi-status-bench serve N` starts N loopback server list ping servers
// (one thread, asynchronous) and prints their ports on one line, running until its standard input
// closes; `orvi-status-bench query PORT...` asks every port at once with the launcher's status
// client on one thread and prints the wall time and how many answered online.
// bench/status/run.sh compares it with an independent client from npm on the same servers.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include "base/asio.h"
#include "core/net/status/status.h"

namespace asio = boost::asio;
using asio::ip::tcp;
using namespace launcher_core::net::status;

namespace {

const std::string kStatus =
    R"({"version":{"name":"1.21.1","protocol":767},"players":{"max":100,"online":7},)"
    R"("description":{"text":"§aBench","extra":[{"text":" server"}]}})";

asio::awaitable<std::string> read_packet(tcp::socket& s) {
  uint32_t len = 0;
  for (int i = 0; i < 5; ++i) {
    unsigned char b;
    co_await asio::async_read(s, asio::buffer(&b, 1), asio::use_awaitable);
    len |= uint32_t(b & 0x7F) << (7 * i);
    if (!(b & 0x80)) break;
  }
  std::string p(len, '\0');
  co_await asio::async_read(s, asio::buffer(p), asio::use_awaitable);
  co_return p;
}

std::string packet(const std::string& payload) {
  std::string out;
  put_varint(out, uint32_t(payload.size()));
  return out + payload;
}

asio::awaitable<void> session(tcp::socket s) {
  try {
    std::string hs = co_await read_packet(s);
    std::string rq = co_await read_packet(s);
    std::string payload(1, '\0');
    put_varint(payload, uint32_t(kStatus.size()));
    payload += kStatus;
    co_await asio::async_write(s, asio::buffer(packet(payload)), asio::use_awaitable);
    std::string ping = co_await read_packet(s);
    co_await asio::async_write(s, asio::buffer(packet(ping)), asio::use_awaitable);
    co_await read_packet(s);  // until the client closes
  } catch (const std::exception&) {
  }
}

asio::awaitable<void> accept_loop(tcp::acceptor& a) {
  for (;;) {
    tcp::socket s = co_await a.async_accept(asio::use_awaitable);
    asio::co_spawn(a.get_executor(), session(std::move(s)), asio::detached);
  }
}

int serve(int n) {
  asio::io_context io(1);
  std::vector<std::unique_ptr<tcp::acceptor>> acceptors;
  std::string ports;
  for (int i = 0; i < n; ++i) {
    acceptors.push_back(std::make_unique<tcp::acceptor>(io, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0)));
    acceptors.back()->listen(512);
    ports += (i ? " " : "") + std::to_string(acceptors.back()->local_endpoint().port());
    asio::co_spawn(io, accept_loop(*acceptors.back()), asio::detached);
  }
  std::printf("%s\n", ports.c_str());
  std::fflush(stdout);
  std::thread stdin_watch([&io] {
    char c;
    while (::read(0, &c, 1) > 0) {
    }
    io.stop();
  });
  io.run();
  stdin_watch.join();
  return 0;
}

int query(const std::vector<std::string>& ports) {
  asio::io_context io(1);
  int online = 0;
  StatusOptions options;
  options.srv.servers = std::vector<launcher_core::net::srv::DnsServer>{};
  const auto start = std::chrono::steady_clock::now();
  for (const auto& p : ports) {
    asio::co_spawn(io, query_server_status("127.0.0.1:" + p, options), [&online](std::exception_ptr e, ServerStatus s) {
      if (!e && s.online) ++online;
    });
  }
  io.run();
  const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  std::printf("orvi %zu servers: %.1f ms, %d online\n", ports.size(), ms, online);
  return online == int(ports.size()) ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  if (args.size() == 2 && args[0] == "serve") return serve(std::stoi(args[1]));
  if (args.size() >= 2 && args[0] == "query") return query({args.begin() + 1, args.end()});
  std::fprintf(stderr, "usage: orvi-status-bench serve N | query PORT...\n");
  return 2;
}
