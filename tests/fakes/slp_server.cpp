/*
 * Runs a blocking loopback server whose thread accepts one connection at a time and hands it to a
 * script. The packet helpers do the length-prefixed framing, and serve() builds on them a script
 * that takes handshake, request and ping in that order.
 */
#include "fakes/slp_server.h"

#include <sys/socket.h>

#include "core/net/status/status.h"

namespace orvi_test::slp {

namespace asio = boost::asio;
using launcher_core::net::status::put_varint;

void put_packet(std::string& out, const std::string& payload) {
  put_varint(out, uint32_t(payload.size()));
  out += payload;
}

std::string status_packet(const std::string& json_text) {
  std::string payload(1, '\0');
  put_varint(payload, uint32_t(json_text.size()));
  payload += json_text;
  std::string out;
  put_packet(out, payload);
  return out;
}

std::string read_client_packet(tcp::socket& s) {
  uint32_t len = 0;
  // Each byte carries seven bits, lowest group first, and a clear top bit ends the number: 0x80
  // 0x02 gives 0 + (2 << 7) = 256.
  for (int i = 0; i < 5; ++i) {
    unsigned char b;
    boost::system::error_code ec;
    asio::read(s, asio::buffer(&b, 1), ec);
    if (ec) return {};
    len |= uint32_t(b & 0x7F) << (7 * i);
    if (!(b & 0x80)) break;
  }
  std::string p(len, '\0');
  boost::system::error_code ec;
  asio::read(s, asio::buffer(p), ec);
  return ec ? std::string() : p;
}

SlpFake::SlpFake(Script script)
    : acceptor_(io_, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0)), script_(std::move(script)) {
  thread_ = std::thread([this] {
    for (;;) {
      tcp::socket s(io_);
      boost::system::error_code ec;
      acceptor_.accept(s, ec);
      if (ec) return;
      script_(s);
    }
  });
}

// Shutting the listening socket down makes the blocked accept fail, which ends the thread. The
// acceptor is closed only after the join because the thread still uses it.
SlpFake::~SlpFake() {
  boost::system::error_code ignored;
  ::shutdown(acceptor_.native_handle(), SHUT_RDWR);
  thread_.join();
  acceptor_.close(ignored);
}

SlpFake::Script serve(std::string reply, Pong pong, std::string* handshake) {
  return [reply, pong, handshake](tcp::socket& s) {
    const std::string hs = read_client_packet(s);
    if (handshake) *handshake = hs;
    if (read_client_packet(s) != std::string(1, '\0')) return;
    boost::system::error_code ec;
    asio::write(s, asio::buffer(reply), ec);
    const std::string ping = read_client_packet(s);
    // A ping is the id byte plus eight bytes of payload.
    if (ping.size() != 9 || pong == Pong::Close) return;
    if (pong == Pong::None) {
      read_client_packet(s);  // until the client gives up
      return;
    }
    std::string answer = ping;
    // Flips one bit in the last payload byte, so the id and length stay right.
    if (pong == Pong::Wrong) answer[8] = char(answer[8] ^ 1);
    std::string out;
    put_packet(out, answer);
    asio::write(s, asio::buffer(out), ec);
    read_client_packet(s);
  };
}

}  // namespace orvi_test::slp
