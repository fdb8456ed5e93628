// A loopback server of the game's server list ping: it accepts connections one after another and
// runs a script on each (read the client's packets, answer what the test wants), plus the packet
// helpers those scripts use and `serve`, the script of a well-behaved server whose ping answer
// can be echoed, wrong, missing or cut off.
//
//   orvi_test::slp::SlpFake fake(orvi_test::slp::serve(orvi_test::slp::status_packet(json), Pong::Echo));
//   query_server_status_blocking(fake.address(), ...);
#pragma once

#include <functional>
#include <string>
#include <thread>

#include "base/asio.h"

namespace orvi_test::slp {

using boost::asio::ip::tcp;

// One packet: the payload's length as a VarInt, then the payload.
void put_packet(std::string& out, const std::string& payload);
// The status packet (id 0) carrying `json_text`.
std::string status_packet(const std::string& json_text);
// Reads one packet; empty when the client closed.
std::string read_client_packet(tcp::socket& s);

// Serves connections one after another with `script` until it is destroyed.
class SlpFake {
 public:
  using Script = std::function<void(tcp::socket&)>;
  explicit SlpFake(Script script);
  ~SlpFake();
  uint16_t port() const { return acceptor_.local_endpoint().port(); }
  std::string address() const { return "127.0.0.1:" + std::to_string(port()); }

 private:
  boost::asio::io_context io_;
  tcp::acceptor acceptor_;
  Script script_;
  std::thread thread_;
};

// Reads handshake and request, answers `reply`, then handles the ping as `pong` says.
enum class Pong { Echo, Wrong, None, Close };
SlpFake::Script serve(std::string reply, Pong pong, std::string* handshake = nullptr);

}  // namespace orvi_test::slp
