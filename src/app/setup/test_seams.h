// The end-to-end test seams of the network stack. Only the test build of the program (the CMake
// option ORVI_TEST_SEAMS) reads them from its environment; in every other build this returns
// nothing and the variables are never looked at.
//   ORVI_TEST_CA_FILE     a PEM file of extra trusted certificate authorities (the fakes' CA)
//   ORVI_TEST_CONNECT_TO  host:port:127.0.0.1:port entries, separated by ',' or ';', that send
//                         connections for a real host name (or a DoH server's address) to a
//                         loopback fake
//   ORVI_TEST_SYSTEM_HOSTS "name=addr addr;name2=" entries: the resolver's system look-up answers
//                         only these names (an empty list, or a name not listed, finds no
//                         address), so the system resolver never asks the real network
//   ORVI_TEST_UPDATE      "<package>|<feed url>|<public key>": the update configuration of this
//                         run in place of the build's (a fake feed and a key made by the test)
//   ORVI_TEST_FAIL_UPGRADE_RECORD  "1": a version switch fails at writing the instance record
//   ORVI_TEST_KILL_AT     a moment's name: the program SIGKILLs itself there (core/kill_point.h)
//   ORVI_TEST_STEP_FAULTS places of job steps, separated by ',': each throws where its work
//                         would begin (base/faults.h; "thread-start:<place>" refuses a thread);
//                         "content-install-place" and "content-update-replace" throw out of
//                         their job's body itself
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core/net/doh/resolver.h"
#include "core/net/http_client.h"
#include "core/update/updater.h"

namespace launcher_app {

struct TestNetworkSeams {
  std::vector<launcher_core::net::ConnectTo> connect_to;
  std::optional<std::string> extra_ca_pem;
  launcher_core::net::doh::SystemLookup system_lookup;  // empty: the real one
};

// The seams of this run; an unreadable CA file or a malformed entry is an error that stops the
// start (a test must never silently talk to the real hosts).
launcher_core::Result<TestNetworkSeams, std::string> test_network_seams();

// Parses the ORVI_TEST_SYSTEM_HOSTS form into a look-up.
launcher_core::Result<launcher_core::net::doh::SystemLookup, std::string> parse_system_hosts(std::string_view text);
// The update configuration of ORVI_TEST_UPDATE, none when unset (or not the test build).
launcher_core::Result<std::optional<launcher_core::update::UpdateSettings>, std::string> test_update_seams();

// Whether ORVI_TEST_FAIL_UPGRADE_RECORD asks the switch's record write to fail (never outside the
// test build).
bool test_upgrade_record_write_fails();

// Parses the ORVI_TEST_CONNECT_TO form.
launcher_core::Result<std::vector<launcher_core::net::ConnectTo>, std::string> parse_connect_to(std::string_view text);

}  // namespace launcher_app
