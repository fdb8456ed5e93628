// The end-to-end test seams of the network stack. Only the test build of the program (the CMake
// option ORVI_TEST_SEAMS) reads them from its environment; in every other build this returns
// nothing and the variables are never looked at.
//   ORVI_TEST_CA_FILE     a PEM file of extra trusted certificate authorities (the fakes' CA)
//   ORVI_TEST_CONNECT_TO  host:port:127.0.0.1:port entries, separated by ',' or ';', that send
//                         connections for a real host name to a loopback fake
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core/net/http_client.h"

namespace launcher_app {

struct TestNetworkSeams {
  std::vector<launcher_core::net::ConnectTo> connect_to;
  std::optional<std::string> extra_ca_pem;
};

// The seams of this run; an unreadable CA file or a malformed entry is an error that stops the
// start (a test must never silently talk to the real hosts).
launcher_core::Result<TestNetworkSeams, std::string> test_network_seams();

// Parses the ORVI_TEST_CONNECT_TO form.
launcher_core::Result<std::vector<launcher_core::net::ConnectTo>, std::string> parse_connect_to(std::string_view text);

}  // namespace launcher_app
