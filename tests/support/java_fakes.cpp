#include "support/java_fakes.h"

#include <sys/stat.h>

#include <nlohmann/json.hpp>

#include "core/net/download/hooks.h"
#include "core/net/client_pool.h"
#include "fakes/test_ca.h"
#include "support/temp_dir.h"

namespace orvi_test {

namespace stdfs = std::filesystem;

std::string elf_header(unsigned char elf_class, uint16_t machine, bool big_endian) {
  std::string h(64, '\0');
  h[0] = 0x7f;
  h[1] = 'E';
  h[2] = 'L';
  h[3] = 'F';
  h[4] = static_cast<char>(elf_class);
  h[5] = big_endian ? 2 : 1;
  h[6] = 1;
  h[16] = 2;  // ET_EXEC
  // The machine number takes two bytes at offsets 18 and 19, in the file's byte order: 62 gives
  // 62, 0 in a little-endian header and 0, 62 in a big-endian one.
  h[big_endian ? 19 : 18] = static_cast<char>(machine & 0xff);
  h[big_endian ? 18 : 19] = static_cast<char>(machine >> 8);
  return h;
}

void make_java_home(const stdfs::path& home, const std::string& java_version, const std::string& implementor,
                    const std::string& exe) {
  stdfs::create_directories(home / "bin");
  write_file(home / "bin" / "java", exe);
  ::chmod((home / "bin" / "java").c_str(), 0755);
  std::string release = "JAVA_VERSION=\"" + java_version + "\"\n";
  // An empty implementor leaves the line out altogether, which gives a release file that names no
  // vendor.
  if (!implementor.empty()) release = "IMPLEMENTOR=\"" + implementor + "\"\n" + release;
  write_file(home / "release", release);
}

FakeRuntimeServer::FakeRuntimeServer() { publish_index(); }

// Serves the index anew from the entries gathered so far. A body given to set_index wins and keeps
// winning: a runtime added later is still routed and recorded, but does not show in the served
// index.
void FakeRuntimeServer::publish_index() {
  if (!index_override_.empty()) {
    server_.route("piston-meta.mojang.com", "/v1/products/java-runtime/2ec0cc96c44e5a76b9c8b7c39df7210883d12871/all.json",
                  FakeResponse::text(index_override_));
    return;
  }
  nlohmann::json index = nlohmann::json::object();
  index["gamecore"] = nlohmann::json::object();
  for (const auto& [platform, components] : index_) {
    nlohmann::json p = nlohmann::json::object();
    // Entries are kept as JSON text, so each is parsed back here; a component maps to an array
    // with one entry, so adding it again under the same platform replaces the entry instead of
    // appending one.
    for (const auto& [component, entry] : components) p[component] = nlohmann::json::array({nlohmann::json::parse(entry)});
    index[platform] = p;
  }
  server_.route("piston-meta.mojang.com", "/v1/products/java-runtime/2ec0cc96c44e5a76b9c8b7c39df7210883d12871/all.json",
                FakeResponse::text(index.dump()));
}

void FakeRuntimeServer::add_runtime(const std::string& platform, const std::string& component,
                                    const std::string& version_name, const std::map<std::string, FakeRuntimeFile>& files) {
  nlohmann::json manifest_files = nlohmann::json::object();
  for (const auto& [path, f] : files) {
    nlohmann::json e{{"type", f.type}};
    // A directory carries nothing but its type; only files get a route, and their hash and size
    // are taken from the very content that is served.
    if (f.type == "file") {
      const std::string url_path = "/files/" + component + "/" + path;
      server_.route("piston-data.mojang.com", url_path, FakeResponse::text(f.content));
      e["executable"] = f.executable;
      // The lzma variant is a decoy with a made-up hash and size, and no route is added for its
      // URL; the raw variant is the one that can be fetched and verified.
      e["downloads"] = {{"lzma", {{"sha1", "00"}, {"size", 1}, {"url", "https://piston-data.mojang.com/none"}}},
                        {"raw", {{"sha1", sha1_hex(f.content)}, {"size", f.content.size()},
                                 {"url", "https://piston-data.mojang.com" + url_path}}}};
    } else if (f.type == "link") {
      e["target"] = f.target;
    }
    manifest_files[path] = e;
  }
  add_manifest(platform, component, version_name, nlohmann::json{{"files", manifest_files}}.dump());
}

void FakeRuntimeServer::add_manifest(const std::string& platform, const std::string& component,
                                     const std::string& version_name, const std::string& manifest) {
  const std::string manifest_path = "/v1/packages/" + component + "/manifest.json";
  server_.route("piston-meta.mojang.com", manifest_path, FakeResponse::text(manifest));
  // The hash is taken over the exact text that is routed, so a manifest that is not valid JSON
  // still passes the hash check and fails only when it is parsed.
  manifest_sha1_[component] = sha1_hex(manifest);
  nlohmann::json entry{{"availability", {{"group", 1}, {"progress", 100}}},
                       {"manifest", {{"sha1", sha1_hex(manifest)}, {"size", manifest.size()},
                                     {"url", "https://piston-meta.mojang.com" + manifest_path}}},
                       {"version", {{"name", version_name}, {"released", "2023-01-01T00:00:00+00:00"}}}};
  index_[platform][component] = entry.dump();
  publish_index();
}

void FakeRuntimeServer::set_index(std::string body) {
  index_override_ = std::move(body);
  publish_index();
}

// Changes the served body alone. The index entry and manifest_sha1 keep the hash and size of the
// earlier manifest, so a differing body no longer matches what the index states.
void FakeRuntimeServer::set_manifest_body(const std::string& component, std::string body) {
  server_.route("piston-meta.mojang.com", "/v1/packages/" + component + "/manifest.json", FakeResponse::text(std::move(body)));
}

size_t FakeRuntimeServer::file_requests(const std::string& component, const std::string& path) const {
  return server_.count("/files/" + component + "/" + path);
}

size_t FakeRuntimeServer::index_requests() const {
  return server_.count("/v1/products/java-runtime/2ec0cc96c44e5a76b9c8b7c39df7210883d12871/all.json");
}

launcher_core::net::ClientHandle FakeRuntimeServer::client() const {
  auto config = launcher_core::net::base_client_builder();
  launcher_core::net::clear_proxies(config);
  config.extra_ca_pem = TestCa::shared().ca_pem();
  for (const char* host : {"piston-meta.mojang.com", "piston-data.mojang.com"}) {
    // Connections to port 443 of each host go to the loopback port instead, while URLs keep the
    // real name; the test CA added above is what lets the fake's certificate verify.
    config.connect_to.push_back({host, 443, "127.0.0.1", server_.port()});
  }
  return launcher_core::net::HttpClient::build(config).value();
}

// Keys are paths inside the runtime, and link targets are relative to the link's own folder:
// legal/LICENSE points at ../release, the file at the top. For version 17.0.1, running bin/java
// with -version prints "fake java 17.0.1 -version".
std::map<std::string, FakeRuntimeFile> runnable_runtime_files(const std::string& java_version) {
  return {
      {"bin", {"directory"}},
      {"bin/java", {"file", "#!/bin/sh\necho \"fake java " + java_version + " $*\"\n", true}},
      {"bin/javaw", {"link", "", false, "java"}},
      {"legal", {"directory"}},
      {"legal/LICENSE", {"link", "", false, "../release"}},
      {"lib/modules", {"file", std::string(3000, 'm')}},
      {"release", {"file", "IMPLEMENTOR=\"Microsoft\"\nJAVA_VERSION=\"" + java_version + "\"\n"}},
  };
}

std::shared_ptr<launcher_core::net::NetState> runtime_net_state(const FakeRuntimeServer& server, const stdfs::path& dir) {
  namespace net = launcher_core::net;
  net::NetStateOptions options;
  options.base.extra_ca_pem = TestCa::shared().ca_pem();
  for (const char* host : {"piston-meta.mojang.com", "piston-data.mojang.com"})
    options.base.connect_to.push_back({host, 443, "127.0.0.1", server.port()});
  // This probe, the mount table path that does not exist and the direct proxy mode keep the test
  // machine's own network and disks from steering the result.
  options.metered_probe = [] { return false; };
  options.mountinfo = "/nonexistent";
  auto watch = std::make_shared<net::ProxyWatch>(net::SystemProxy{}, launcher_core::system_clock());
  return net::NetState::init(watch, {net::ProxyMode::Direct}, dir / "data", dir / "game", options).value();
}

launcher_core::net::download::DownloadContext runtime_download_context(std::shared_ptr<launcher_core::net::NetState> net) {
  namespace download = launcher_core::net::download;
  download::DownloadContext c;
  // The client must be taken before the next line moves the state away; after the move `net` is
  // empty.
  c.client = net->client_pool_handles().general;
  c.net = std::move(net);
  c.concurrency = 4;
  auto hooks = std::make_shared<download::EngineHooks>();
  hooks->wait = [](std::chrono::milliseconds) { return std::chrono::milliseconds(0); };
  c.hooks = hooks;
  return c;
}

}  // namespace orvi_test
