/*
 * Serves game version fixtures and mod loader downloads from one TLS fake, and builds the client
 * that reaches it. The host list is shared by both ends: it names the server's certificate and
 * tells the client which hosts to redirect. The route functions then add a loader's metadata, jars
 * and checksums to a running server. An installer is assembled in memory around a small Java
 * processor, compiled on first use, whose output has to match a hash written into the install
 * profile.
 */
#include "support/loader_fakes.h"

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include <nlohmann/json.hpp>

#include "fakes/http_server.h"
#include "fakes/test_ca.h"
#include "support/version_fixtures.h"
#include "support/zip_files.h"

namespace orvi_test {

namespace stdfs = std::filesystem;

// A host that a new route uses has to be in this list or in the fixtures' own; otherwise the
// certificate does not name it and loader_client does not redirect it to loopback.
std::vector<std::string> loader_hosts() {
  auto hosts = fixture_hosts();
  for (const char* h : {"meta.fabricmc.net", "meta.quiltmc.org", "meta.legacyfabric.net", "meta.babric.glass-launcher.net",
                        "maven.quiltmc.org", "maven.legacyfabric.net", "maven.glass-launcher.net", "repo1.maven.org",
                        "maven.minecraftforge.net", "maven.neoforged.net", "maven.creeperhost.net"})
    hosts.push_back(h);
  return hosts;
}

// Routes the version fixtures only. The loader hosts are named in the certificate but have no
// loader routes until a route function adds them.
std::unique_ptr<FakeHttpServer> serve_with_loaders() {
  auto server = std::make_unique<FakeHttpServer>(FakeHttpServer::Options{.tls = true, .names = loader_hosts()});
  for (const auto& f : version_fixtures().files) server->route(f.host, f.path, FakeResponse::text(f.body));
  return server;
}

launcher_core::net::ClientHandle loader_client(const FakeHttpServer& server) {
  namespace net = launcher_core::net;
  net::ClientConfig c = net::with_user_agent({});
  net::clear_proxies(c);
  c.extra_ca_pem = TestCa::shared().ca_pem();
  for (const auto& h : loader_hosts()) c.connect_to.push_back({h, 443, "127.0.0.1", server.port()});
  return *net::HttpClient::build(c);
}

const std::string& processor_jar_bytes() {
  // A function-local static, so the compiler runs once per process and later calls return the same
  // bytes. If the build throws, the static stays unset and the next call tries again.
  static const std::string bytes = [] {
    // The process id in the folder name keeps test processes that run side by side out of each
    // other's build.
    const stdfs::path dir = stdfs::temp_directory_path() / ("orvi-proc-" + std::to_string(::getpid()));
    stdfs::create_directories(dir / "src" / "orvi" / "test");
    // The stream is a temporary that closes at the end of the statement, so the source is fully on
    // disk before javac reads it; the manifest below relies on the same.
    std::ofstream(dir / "src" / "orvi" / "test" / "Proc.java") << R"(package orvi.test;
public class Proc {
  public static void main(String[] a) throws Exception {
    String out = null, text = "", read = "";
    int exit = 0;
    for (int i = 0; i < a.length; i++) {
      System.out.println("arg " + a[i]);
      if (a[i].equals("--output") && i + 1 < a.length) out = a[i + 1];
      if (a[i].equals("--write") && i + 1 < a.length) text = a[i + 1];
      if (a[i].equals("--exit") && i + 1 < a.length) exit = Integer.parseInt(a[i + 1]);
      if (a[i].equals("--read") && i + 1 < a.length) read = new String(java.nio.file.Files.readAllBytes(java.nio.file.Paths.get(a[i + 1])), "UTF-8");
    }
    text = read + text;
    // A test that kills the launcher meanwhile: the processor tells its id, then works a while.
    String started = System.getenv("ORVI_TEST_PROC_STARTED"), sleep = System.getenv("ORVI_TEST_PROC_SLEEP_MS");
    if (started != null) java.nio.file.Files.write(java.nio.file.Paths.get(started), String.valueOf(ProcessHandle.current().pid()).getBytes("UTF-8"));
    if (sleep != null) Thread.sleep(Long.parseLong(sleep));
    System.err.println("done");
    if (out != null) {
      java.io.File f = new java.io.File(out);
      if (f.getParentFile() != null) f.getParentFile().mkdirs();
      try (java.io.FileOutputStream s = new java.io.FileOutputStream(f)) { s.write(text.getBytes("UTF-8")); }
    }
    System.exit(exit);
  }
}
)";
    std::ofstream(dir / "manifest.txt") << "Main-Class: orvi.test.Proc\n";
    // Needs javac and jar on the PATH. The letters f and m in cfm fix the order of the two names
    // that follow: the jar first, then the manifest.
    const std::string cmd = "cd '" + dir.string() + "' && javac -d classes src/orvi/test/Proc.java && jar cfm proc.jar manifest.txt -C classes .";
    if (std::system(cmd.c_str()) != 0) throw std::runtime_error("building the processor jar failed");
    std::ifstream in(dir / "proc.jar", std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    // The jar has been read into memory by now, so the whole build folder can go.
    stdfs::remove_all(dir);
    return ss.str();
  }();
  return bytes;
}

void route_fabric_loader(FakeHttpServer& server) {
  server.route("meta.fabricmc.net", "/v2/versions/loader/1.20.1/0.15.0/profile/json",
               FakeResponse::text(nlohmann::json({{"id", "fabric-loader-0.15.0-1.20.1"},
                                                  {"inheritsFrom", "1.20.1"},
                                                  {"mainClass", "net.fabricmc.loader.impl.launch.knot.KnotClient"},
                                                  {"libraries", {{{"name", "net.fabricmc:fabric-loader:0.15.0"},
                                                                  {"url", "https://maven.fabricmc.net/"}}}}})
                                      .dump()));
  // The profile gives only the library's coordinates and a maven base URL, so this path has to be
  // what they expand to: net.fabricmc:fabric-loader:0.15.0 becomes group folders, name, version,
  // then name-version.jar.
  const std::string path = "/net/fabricmc/fabric-loader/0.15.0/fabric-loader-0.15.0.jar";
  server.route("maven.fabricmc.net", path, FakeResponse::text("fabric loader"));
  server.route("maven.fabricmc.net", path + ".sha1", FakeResponse::text(sha1_hex(std::string_view("fabric loader"))));
}

std::string route_modern_installer(FakeHttpServer& server, const std::string& host, const std::string& path,
                            const std::string& version_id, const std::string& artifact) {
  using nlohmann::json;
  // The processor jar is routed on the Forge maven whatever `host` is, because the profile's
  // library entry points there.
  const std::string& jar = processor_jar_bytes();
  const std::string jar_path = "/orvi/test/proc/1.0/proc-1.0.jar";
  server.route("maven.minecraftforge.net", jar_path, FakeResponse::text(jar));
  // The processor reads the unpacked MAPPINGS file, "mappings", appends " patched!" and writes
  // PATCHED. The outputs entry holds the SHA-1 of "mappings patched!", so data/client.txt, the
  // --write text and that hash must change together. Only the client side is listed, so the server
  // value of MAPPINGS is a mere filler.
  const json profile = {
      {"minecraft", "1.20.1"},
      {"json", "/version.json"},
      {"path", artifact},
      {"libraries",
       {{{"name", "orvi.test:proc:1.0"},
         {"downloads", {{"artifact", {{"path", jar_path.substr(1)}, {"url", "https://maven.minecraftforge.net" + jar_path},
                                      {"sha1", sha1_hex(jar)}, {"size", jar.size()}}}}}}}},
      {"processors",
       {{{"jar", "orvi.test:proc:1.0"},
         {"sides", json::array({"client"})},
         {"args", {"--task", "PATCH", "--read", "{MAPPINGS}", "--output", "{PATCHED}", "--write", " patched!"}},
         {"outputs", {{"{PATCHED}", "'" + sha1_hex(std::string_view("mappings patched!")) + "'"}}}}}},
      {"data",
       {{"MAPPINGS", {{"client", "/data/client.txt"}, {"server", "x"}}},
        {"PATCHED", {{"client", "[" + artifact + ":client]"}}}}}};
  const json version = {{"id", version_id}, {"inheritsFrom", "1.20.1"},
                        {"mainClass", "cpw.mods.bootstraplauncher.BootstrapLauncher"}, {"libraries", json::array()}};
  // Splits "group:name:version" at its first two colons, both of which must be there. For
  // net.minecraftforge:forge:1.20.1-47.2.0 they are at 18 and 24, giving the name forge (5
  // characters) and the version 1.20.1-47.2.0.
  const size_t colon = artifact.find(':'), second = artifact.find(':', colon + 1);
  std::string group = artifact.substr(0, colon);
  // Only the group's dots become folders; the version keeps its own, as a maven path does.
  for (char& c : group)
    if (c == '.') c = '/';
  const std::string name = artifact.substr(colon + 1, second - colon - 1), v = artifact.substr(second + 1);
  // The entry names answer to the profile: version.json to its "json" and data/client.txt to
  // MAPPINGS. The loader's own jar lies under maven/ at its repository path, such as
  // maven/net/minecraftforge/forge/1.20.1-47.2.0/forge-1.20.1-47.2.0.jar.
  const std::string installer =
      zip_bytes({{"install_profile.json", profile.dump()},
                 {"version.json", version.dump()},
                 {"maven/" + group + "/" + name + "/" + v + "/" + name + "-" + v + ".jar", "loader"},
                 {"data/client.txt", "mappings"}});
  server.route(host, path, FakeResponse::text(installer));
  server.route(host, path + ".sha1", FakeResponse::text(sha1_hex(installer)));
  return installer;
}

std::string route_forge_installer(FakeHttpServer& server) {
  return route_modern_installer(server, "maven.minecraftforge.net",
                         "/net/minecraftforge/forge/1.20.1-47.2.0/forge-1.20.1-47.2.0-installer.jar", "1.20.1-forge-47.2.0",
                         "net.minecraftforge:forge:1.20.1-47.2.0");
}

// Differs from the Forge installer in more than the host: the path starts with /releases and the
// group is net.neoforged, yet the artifact and the version id still say forge.
std::string route_neoforge_installer(FakeHttpServer& server) {
  return route_modern_installer(server, "maven.neoforged.net",
                         "/releases/net/neoforged/forge/1.20.1-47.1.106/forge-1.20.1-47.1.106-installer.jar",
                         "1.20.1-forge-47.1.106", "net.neoforged:forge:1.20.1-47.1.106");
}

}  // namespace orvi_test
