// Loader test helpers: one TLS fake serving the game version fixtures and the loader hosts (meta
// services, mavens) under their real names, a client that reaches them, and a tiny installer
// processor compiled at test time: a jar whose main class prints its arguments, writes the content
// of the file after "--read" followed by the text after "--write" into the file after "--output",
// and exits with the number after "--exit". With ORVI_TEST_PROC_STARTED set in its environment it
// first writes its process id into that file, and with ORVI_TEST_PROC_SLEEP_MS it then sleeps that
// long before it writes.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "core/net/http_client.h"

namespace orvi_test {

class FakeHttpServer;

std::vector<std::string> loader_hosts();
// The version fixtures plus every loader host; add routes as the test needs.
std::unique_ptr<FakeHttpServer> serve_with_loaders();
launcher_core::net::ClientHandle loader_client(const FakeHttpServer& server);

// Routes the Fabric 0.15.0 profile of 1.20.1 ("fabric-loader-0.15.0-1.20.1", inheriting 1.20.1) on
// the meta service and its loader jar (with its .sha1) on the Fabric maven.
void route_fabric_loader(FakeHttpServer& server);

// Serves an installer for 1.20.1 at https://<host><path> (and its .sha1): its version `version_id`,
// its loader library `artifact` ("group:name:version"), and one client processor (the processor
// jar below, served on the Forge maven) told a data file the installer unpacks into the install's
// work folder ("mappings") and the client library it writes ("<artifact>:client", holding
// "mappings patched!"). The installer's bytes.
std::string route_modern_installer(FakeHttpServer& server, const std::string& host, const std::string& path,
                            const std::string& version_id, const std::string& artifact);
// The Forge 47.2.0 installer of 1.20.1 (version "1.20.1-forge-47.2.0"), and the NeoForge 47.1.106
// one of the old line (version "1.20.1-forge-47.1.106", installed as "neoforge-47.1.106").
std::string route_forge_installer(FakeHttpServer& server);
std::string route_neoforge_installer(FakeHttpServer& server);

// The bytes of the processor jar (built once per run under `work`).
const std::string& processor_jar_bytes();
inline constexpr const char* kProcessorMain = "orvi.test.Proc";

}  // namespace orvi_test
