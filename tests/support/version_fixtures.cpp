#include "support/version_fixtures.h"

#include <openssl/evp.h>

#include <nlohmann/json.hpp>
#include <stdexcept>

#include "base/hex.h"
#include "fakes/http_server.h"
#include "fakes/test_ca.h"
#include "support/temp_dir.h"
#include "support/zip_files.h"

namespace orvi_test {

namespace stdfs = std::filesystem;
using nlohmann::json;

std::string sha1_hex(std::string_view bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  EVP_Digest(bytes.data(), bytes.size(), digest, &len, EVP_sha1(), nullptr);
  return launcher_core::to_hex(digest, len);
}

std::map<std::string, std::string> tree(const stdfs::path& root) {
  std::map<std::string, std::string> out;
  if (!stdfs::exists(root)) return out;
  for (const auto& e : stdfs::recursive_directory_iterator(root))
    if (e.is_regular_file()) out[e.path().lexically_relative(root).generic_string()] = read_file(e.path());
  return out;
}

std::vector<std::string> fixture_hosts() {
  return {"piston-meta.mojang.com", "piston-data.mojang.com", "libraries.minecraft.net",
          "resources.download.minecraft.net", "maven.fabricmc.net"};
}

namespace {

constexpr const char* kMetaHost = "piston-meta.mojang.com";
constexpr const char* kDataHost = "piston-data.mojang.com";
constexpr const char* kLibs = "libraries.minecraft.net";
constexpr const char* kObjects = "resources.download.minecraft.net";
constexpr const char* kFabric = "maven.fabricmc.net";

struct Builder {
  VersionFixtures f;

  std::string serve(const std::string& host, const std::string& path, std::string body) {
    f.files.push_back({host, path, std::move(body)});
    return "https://" + host + path;
  }

  // A library file in the official store: its artifact record, and its place in `expected`.
  json artifact(const std::string& rel, const std::string& body, std::map<std::string, std::string>* expected) {
    const std::string url = serve(kLibs, "/" + rel, body);
    if (expected) (*expected)["libraries/" + rel] = body;
    return {{"path", rel}, {"url", url}, {"sha1", sha1_hex(body)}, {"size", body.size()}};
  }

  // An asset index with its objects served; objects land in `expected` under assets/objects.
  json asset_index(const std::string& id, json index, const std::map<std::string, std::string>& objects,
                   std::map<std::string, std::string>& expected) {
    for (const auto& [name, body] : objects) {
      const std::string hash = sha1_hex(body);
      index["objects"][name] = {{"hash", hash}, {"size", body.size()}};
      serve(kObjects, "/" + hash.substr(0, 2) + "/" + hash, body);
      expected["assets/objects/" + hash.substr(0, 2) + "/" + hash] = body;
    }
    const std::string text = index.dump();
    expected["assets/indexes/" + id + ".json"] = text;
    const std::string url = serve(kMetaHost, "/v1/packages/" + sha1_hex(text) + "/" + id + ".json", text);
    return {{"id", id}, {"url", url}, {"sha1", sha1_hex(text)}, {"size", text.size()}, {"totalSize", 99}};
  }

  json client(const std::string& id, std::map<std::string, std::string>& expected) {
    const std::string body = zip_bytes({{"net/minecraft/client/main/Main.class", "client of " + id}});
    const std::string url = serve(kDataHost, "/v1/objects/" + sha1_hex(body) + "/client.jar", body);
    expected["versions/" + id + "/" + id + ".jar"] = body;
    return {{"client", {{"url", url}, {"sha1", sha1_hex(body)}, {"size", body.size()}}},
            {"client_mappings", {{"url", "https://" + std::string(kDataHost) + "/never-fetched.txt"}}}};
  }

  void modern() {
    auto& ex = f.expected[kModernId];
    const std::string log = "<Configuration/>";
    const std::string log_url = serve(kDataHost, "/v1/objects/" + sha1_hex(log) + "/client-1.12.xml", log);
    ex["assets/log_configs/client-1.12.xml"] = log;
    json v = {
        {"id", kModernId}, {"type", "release"}, {"mainClass", "net.minecraft.client.main.Main"},
        {"releaseTime", "2023-06-12T13:25:51+00:00"}, {"assets", "5"},
        {"arguments",
         {{"game", {"--username", "${auth_player_name}",
                    {{"rules", {{{"action", "allow"}, {"features", {{"is_demo_user", true}}}}}}, {"value", "--demo"}}}},
          {"jvm", {{{"rules", {{{"action", "allow"}, {"os", {{"name", "osx"}}}}}}, {"value", {"-XstartOnFirstThread"}}},
                   "-Djava.library.path=${natives_directory}", "-cp", "${classpath}"}}}},
        {"javaVersion", {{"component", "java-runtime-gamma"}, {"majorVersion", 17}}},
        {"logging", {{"client", {{"argument", "-Dlog4j.configurationFile=${path}"}, {"type", "log4j2-xml"},
                                 {"file", {{"id", "client-1.12.xml"}, {"url", log_url}, {"sha1", sha1_hex(log)},
                                           {"size", log.size()}}}}}}},
    };
    v["downloads"] = client(kModernId, ex);
    v["libraries"] = json::array({
        {{"name", "org.lwjgl:lwjgl:3.3.1"},
         {"downloads", {{"artifact", artifact("org/lwjgl/lwjgl/3.3.1/lwjgl-3.3.1.jar", zip_bytes({{"org/lwjgl/Sys.class", "lwjgl"}}), &ex)}}}},
        {{"name", "org.lwjgl:lwjgl:3.3.1:natives-linux"},
         {"rules", {{{"action", "allow"}, {"os", {{"name", "linux"}}}}}},
         {"downloads", {{"artifact", artifact("org/lwjgl/lwjgl/3.3.1/lwjgl-3.3.1-natives-linux.jar",
                                              zip_bytes({{"linux/x64/org/lwjgl/liblwjgl.so", "so"}}), &ex)}}}},
        {{"name", "org.lwjgl:lwjgl:3.3.1:natives-windows"},
         {"rules", {{{"action", "allow"}, {"os", {{"name", "windows"}}}}}},
         {"downloads", {{"artifact", artifact("org/lwjgl/lwjgl/3.3.1/lwjgl-3.3.1-natives-windows.jar",
                                              zip_bytes({{"windows/x64/org/lwjgl/lwjgl.dll", "dll"}}), nullptr)}}}},
        {{"name", "ca.weblite:java-objc-bridge:1.1"}, {"rules", {{{"action", "allow"}, {"os", {{"name", "osx"}}}}}},
         {"downloads", {{"artifact", {{"path", "ca/weblite/java-objc-bridge/1.1/java-objc-bridge-1.1.jar"},
                                       {"url", "https://libraries.minecraft.net/not-served.jar"}}}}}},
    });
    v["assetIndex"] = asset_index("5", json::object(),
                                  {{"minecraft/sounds/a.ogg", "sound a"}, {"minecraft/sounds/b.ogg", "sound a"},
                                   {"minecraft/lang/en_us.json", "{}"}},
                                  ex);
    document(kModernId, v.dump(2));
  }

  void old() {
    auto& ex = f.expected[kOldId];
    const std::string natives_linux = zip_bytes({{"META-INF/MANIFEST.MF", "Manifest-Version: 1.0"},
                                                 {"liblwjgl.so", "old lwjgl"},
                                                 {"libopenal.so", "old openal"}});
    const std::string natives_windows = zip_bytes({{"lwjgl64.dll", "dll"}});
    json v = {{"id", kOldId}, {"type", "release"}, {"mainClass", "net.minecraft.launchwrapper.Launch"},
              {"minecraftArguments", "${auth_player_name} ${auth_session} --gameDir ${game_directory}"},
              {"assets", "pre-1.6"}, {"releaseTime", "2013-04-25T15:45:00+00:00"}};
    v["downloads"] = client(kOldId, ex);
    v["libraries"] = json::array({
        {{"name", "org.lwjgl.lwjgl:lwjgl-platform:2.9.0"},
         {"natives", {{"linux", "natives-linux"}, {"windows", "natives-windows-${arch}"}}},
         {"extract", {{"exclude", {"META-INF/"}}}},
         {"downloads",
          {{"classifiers",
            {{"natives-linux", artifact("org/lwjgl/lwjgl/lwjgl-platform/2.9.0/lwjgl-platform-2.9.0-natives-linux.jar",
                                        natives_linux, &ex)},
             {"natives-windows-64", artifact("org/lwjgl/lwjgl/lwjgl-platform/2.9.0/lwjgl-platform-2.9.0-natives-windows-64.jar",
                                             natives_windows, nullptr)}}}}}},
        {{"name", "net.java.jinput:jinput:2.0.5"},
         {"downloads", {{"artifact", artifact("net/java/jinput/jinput/2.0.5/jinput-2.0.5.jar",
                                              zip_bytes({{"net/java/games/input/Controller.class", "c"}}), &ex)}}}},
    });
    ex["versions/1.5.2/natives-linux-x86_64/liblwjgl.so"] = "old lwjgl";
    ex["versions/1.5.2/natives-linux-x86_64/libopenal.so"] = "old openal";
    std::map<std::string, std::string> objects = {{"sounds/random/click.ogg", "click"}, {"lang/en_US.lang", "lang"}};
    v["assetIndex"] = asset_index("pre-1.6", {{"map_to_resources", true}}, objects, ex);
    for (const auto& [name, body] : objects) ex["resources/" + name] = body;
    document(kOldId, v.dump(2));
  }

  void loader() {
    auto& ex = f.expected[kLoaderId];
    ex = f.expected[kModernId];
    auto fabric = [&](const std::string& rel, const std::string& body) {
      serve(kFabric, "/" + rel, body);
      ex["libraries/" + rel] = body;
      return sha1_hex(body);
    };
    const std::string loader_jar = zip_bytes({{"net/fabricmc/loader/impl/launch/knot/KnotClient.class", "knot"}});
    const std::string asm_jar = zip_bytes({{"org/objectweb/asm/ClassReader.class", "asm"}});
    json v = {{"id", kLoaderId}, {"inheritsFrom", kModernId}, {"type", "release"},
              {"mainClass", "net.fabricmc.loader.impl.launch.knot.KnotClient"},
              {"arguments", {{"game", json::array()}, {"jvm", {"-DFabricMcEmu= net.minecraft.client.main.Main "}}}},
              {"libraries",
               {{{"name", "net.fabricmc:fabric-loader:0.15.0"}, {"url", "https://maven.fabricmc.net/"},
                 {"sha1", fabric("net/fabricmc/fabric-loader/0.15.0/fabric-loader-0.15.0.jar", loader_jar)},
                 {"size", loader_jar.size()}},
                {{"name", "org.ow2.asm:asm:9.6"}, {"url", "https://maven.fabricmc.net/"},
                 {"sha1", fabric("org/ow2/asm/asm/9.6/asm-9.6.jar", asm_jar)}}}}};
    // The loader version is on disk only; it is not in the manifest.
    f.documents[kLoaderId] = v.dump(2);
    ex[std::string("versions/") + kLoaderId + "/" + kLoaderId + ".json"] = f.documents[kLoaderId];
  }

  void document(const std::string& id, std::string text) {
    f.documents[id] = text;
    f.expected[id]["versions/" + id + "/" + id + ".json"] = text;
  }

  void manifest() {
    json versions = json::array();
    versions.push_back({{"id", "23w31a"}, {"type", "snapshot"}, {"url", "https://piston-meta.mojang.com/v1/packages/0/23w31a.json"},
                        {"releaseTime", "2023-08-01T10:00:00+00:00"}, {"sha1", std::string(40, '0')}});
    for (const char* id : {kModernId, kOldId}) {
      const std::string& text = f.documents[id];
      const std::string url = serve(kMetaHost, "/v1/packages/" + sha1_hex(text) + "/" + id + ".json", text);
      versions.push_back({{"id", id}, {"type", "release"}, {"url", url}, {"sha1", sha1_hex(text)},
                          {"releaseTime", id == std::string(kModernId) ? "2023-06-12T13:25:51+00:00" : "2013-04-25T15:45:00+00:00"}});
    }
    versions.push_back({{"id", "b1.7.3"}, {"type", "old_beta"}, {"url", "https://piston-meta.mojang.com/v1/packages/1/b1.7.3.json"},
                        {"releaseTime", "2011-07-07T22:00:00+00:00"}});
    json m = {{"latest", {{"release", kModernId}, {"snapshot", "23w31a"}}}, {"versions", versions}};
    serve(kMetaHost, "/mc/game/version_manifest_v2.json", m.dump());
  }
};

}  // namespace

const VersionFixtures& version_fixtures() {
  static const VersionFixtures built = [] {
    Builder b;
    b.modern();
    b.old();
    b.loader();
    b.manifest();
    return std::move(b.f);
  }();
  return built;
}

const ServedFile& VersionFixtures::file(const std::string& path) const {
  for (const auto& f : files)
    if (f.path == path) return f;
  throw std::runtime_error("no fixture file " + path);
}

std::unique_ptr<FakeHttpServer> VersionFixtures::serve() const {
  auto server = std::make_unique<FakeHttpServer>(FakeHttpServer::Options{.tls = true, .names = fixture_hosts()});
  for (const auto& f : files) server->route(f.host, f.path, FakeResponse::text(f.body));
  return server;
}

launcher_core::net::ClientHandle fixture_client(const FakeHttpServer& server) {
  namespace net = launcher_core::net;
  net::ClientConfig c = net::with_user_agent({});
  net::clear_proxies(c);
  c.extra_ca_pem = TestCa::shared().ca_pem();
  for (const auto& h : fixture_hosts()) c.connect_to.push_back({h, 443, "127.0.0.1", server.port()});
  return *net::HttpClient::build(c);
}

}  // namespace orvi_test
