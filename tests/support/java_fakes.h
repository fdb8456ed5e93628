// Java test helpers: fake Java homes on disk, a loopback fake of the official runtime index and its
// manifests and files, and a network state (with the download engine's context) that reaches it
// for the real host names.
#pragma once

#include <atomic>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/net/download/records.h"
#include "core/net/http_client.h"
#include "core/net/net_state.h"
#include "fakes/download_routes.h"
#include "fakes/http_server.h"

namespace orvi_test {

// The first bytes of an ELF executable of the given class (1: 32-bit, 2: 64-bit) and machine.
std::string elf_header(unsigned char elf_class, uint16_t machine, bool big_endian = false);

// A folder that probes as a Java: bin/java (the given bytes, mode 0755) and a release file.
void make_java_home(const std::filesystem::path& home, const std::string& java_version,
                    const std::string& implementor = "Test Vendor",
                    const std::string& exe = elf_header(2, 62));

// One file of a fake runtime; a "directory" or "link" when `type` says so.
struct FakeRuntimeFile {
  std::string type = "file";
  std::string content{};
  bool executable = false;
  std::string target{};  // links
};

// The runtime index host on loopback (TLS, the real host name) serving one index and the
// manifests and files of the runtimes added to it.
class FakeRuntimeServer {
 public:
  FakeRuntimeServer();
  uint16_t port() const { return server_.port(); }
  FakeHttpServer& server() { return server_; }

  // Adds a component under `platform` with one entry of version `version_name`, whose manifest
  // lists `files` (path -> file). Files are served under /files/<component>/<path>.
  void add_runtime(const std::string& platform, const std::string& component,
                   const std::string& version_name, const std::map<std::string, FakeRuntimeFile>& files);
  // Adds a component whose manifest is `manifest` as given (its SHA-1 goes into the index).
  void add_manifest(const std::string& platform, const std::string& component, const std::string& version_name,
                    const std::string& manifest);
  std::string manifest_sha1(const std::string& component) const { return manifest_sha1_.at(component); }
  // Replaces the index body as is.
  void set_index(std::string body);
  // Replaces a manifest's body after add_runtime (its SHA-1 in the index stays).
  void set_manifest_body(const std::string& component, std::string body);
  size_t file_requests(const std::string& component, const std::string& path) const;
  size_t index_requests() const;

  // A client that reaches this server for the real host names.
  launcher_core::net::ClientHandle client() const;

 private:
  void publish_index();
  FakeHttpServer server_{{.tls = true, .names = {"piston-meta.mojang.com", "piston-data.mojang.com"}}};
  std::string index_override_;
  std::map<std::string, std::map<std::string, std::string>> index_;
  std::map<std::string, std::string> manifest_sha1_;  // platform -> component -> entry JSON
};

// A runtime a test lays out: a shell script as bin/java (runnable), a release file, a folder and
// a link.
std::map<std::string, FakeRuntimeFile> runnable_runtime_files(const std::string& java_version);

// A network state in `dir` whose clients reach `server` for the real host names.
std::shared_ptr<launcher_core::net::NetState> runtime_net_state(const FakeRuntimeServer& server,
                                                                const std::filesystem::path& dir);
// The download engine's context over that state, its back-off waits cut to nothing.
launcher_core::net::download::DownloadContext runtime_download_context(std::shared_ptr<launcher_core::net::NetState> net);

}  // namespace orvi_test
