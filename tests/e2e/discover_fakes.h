// What the discover steps of the browser test find (with ORVI_E2E_DISCOVER=1 given to the fakes
// process): on Modrinth the mod "E2E Tool", whose version needs "E2E Lib", with a changelog and a
// description that tries a script, an onerror handler, a javascript: link and SVG and image-map
// links, and for the query "sodium" the names table's Sodium (钠); on CurseForge the
// same "E2E Tool" by the same author (so the page merges the two) behind the key "k-e2e"; a modpack
// search on Modrinth finds "E2E Tech Pack" and "E2E Magic Pack", the technology category the first only.
// The tech pack has the versions 1.0 and 1.1 (a Fabric pack with one config file); the CurseForge
// map "E2E Castle" is a zip of one world ("E2E Tower" lies elsewhere and fails); the server search finds "E2E Hub", whose address is a
// loopback status server answering with a message that holds markup and a small PNG icon.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "fakes/curseforge_api.h"
#include "fakes/http_server.h"
#include "fakes/modrinth_api.h"
#include "fakes/slp_server.h"
#include "support/zip_files.h"

namespace orvi_e2e {

inline constexpr const char* kDiscoverGameVersion = "1.20.1";

// The CurseForge fake and the connect-to entries that send its hosts to it.
struct DiscoverFakes {
  orvi_test::FakeCurseForgeApi curseforge;
  std::unique_ptr<orvi_test::slp::SlpFake> status;
  std::string connect_to;
};

// A 1x1 PNG as the status answer's icon.
inline constexpr const char* kDiscoverServerIcon =
    "data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNk+M9QDwADhgGAWjR9awAAAABJRU5ErkJggg==";

// An .mrpack of Fabric 0.15.0 on the discover game version with one config file.
inline std::string discover_pack_bytes(const std::string& name, const std::string& number) {
  const nlohmann::json index = {{"formatVersion", 1}, {"game", "minecraft"}, {"versionId", number}, {"name", name},
                                {"files", nlohmann::json::array()},
                                {"dependencies", {{"minecraft", kDiscoverGameVersion}, {"fabric-loader", "0.15.0"}}}};
  return orvi_test::zip_bytes({{"modrinth.index.json", index.dump()}, {"overrides/config/e2e-pack.txt", number}});
}

// A MultiMC/Prism export of one pack at two states of its config: imported from a file, it is
// updated from the newer file.
inline std::string discover_mmc_pack_bytes(const std::string& number) {
  const nlohmann::json pack = {{"formatVersion", 1},
                               {"components", nlohmann::json::array({{{"uid", "net.minecraft"}, {"version", kDiscoverGameVersion}}})}};
  return orvi_test::zip_bytes({{"E2E Prism/mmc-pack.json", pack.dump()},
                               {"E2E Prism/instance.cfg", "name=E2E Prism Pack\n"},
                               {"E2E Prism/.minecraft/config/e2e-prism.txt", number}});
}

// The tech pack's versions 1.0 and 1.1.
inline void serve_discover_packs(orvi_test::FakeModrinthApi& modrinth) {
  modrinth.add_project({.id = "PACK0001", .slug = "e2e-tech-pack", .title = "E2E Tech Pack", .project_type = "modpack"});
  for (const char* number : {"1.0", "1.1"}) {
    const std::string id = std::string("PVER00") + (number[2] == '0' ? "01" : "02");
    auto version = orvi_test::FakeModrinthApi::version("PACK0001", id, {"fabric"}, {kDiscoverGameVersion});
    version.version_number = number;
    version.files.front().filename = std::string("E2E Tech Pack ") + number + ".mrpack";
    // Added oldest first: the list answers the newest first.
    modrinth.add_version(std::move(version), discover_pack_bytes("E2E Tech Pack", number));
  }
}

inline std::unique_ptr<DiscoverFakes> serve_discover(orvi_test::FakeModrinthApi& modrinth) {
  using nlohmann::json;
  modrinth.add_project({.id = "TOOL0001", .slug = "e2e-tool", .title = "E2E Tool"});
  modrinth.add_project({.id = "LIBB0001", .slug = "e2e-lib", .title = "E2E Lib"});
  // A project of the built-in names table (钠), found by the query "sodium".
  modrinth.add_project({.id = "AANobbMI", .slug = "sodium", .title = "Sodium"});
  auto lib = orvi_test::FakeModrinthApi::version("LIBB0001", "LIBV0001", {"fabric"}, {kDiscoverGameVersion});
  lib.files.front().filename = "e2e-lib-1.0.jar";
  modrinth.add_version(std::move(lib), "e2e lib bytes");
  auto tool = orvi_test::FakeModrinthApi::version("TOOL0001", "TOOLV001", {"fabric"}, {kDiscoverGameVersion});
  tool.files.front().filename = "e2e-tool-1.0.jar";
  tool.changelog = "**Faster** tools";
  tool.dependencies.push_back({std::nullopt, std::string("LIBB0001"), "required"});
  modrinth.add_version(std::move(tool), "e2e tool bytes");
  const json project = {{"id", "TOOL0001"}, {"slug", "e2e-tool"}, {"title", "E2E Tool"}, {"project_type", "mod"},
                        {"team", "team0001"}, {"downloads", 40}, {"icon_url", nullptr},
                        {"description", "Tools for the browser test"},
                        {"body", "# E2E Tool\n\n<script>window.__e2eScript = 1</script>\n\n"
                                 "<img src=\"x\" onerror=\"window.__e2eOnerror = 1\">\n\n"
                                 "[a bad link](javascript:window.__e2eLink=1) and [a good one](https://example.org/tool)\n\n"
                                 // The interface's own class and id names: a full-window layer, a
                                 // toast and a button's id, with a fake sign-in inside.
                                 "<div class=\"overlay\" id=\"fake-overlay\"><div class=\"dialog\">Session expired "
                                 "<a href=\"https://example.org/signin\">Sign in</a></div></div>\n\n"
                                 "<div class=\"toasts\"><div class=\"toast\">Fake toast</div></div>"
                                 "<div id=\"drop-choose\">Choose</div>\n\n"
                                 // Links drawn in SVG and an image map: one to another project's
                                 // page in the launcher, plain http ones, an https one.
                                 "<svg width=\"90\" height=\"24\"><a href=\"#/discover/modrinth/EVILTWIN\"><rect width=\"90\" "
                                 "height=\"24\" fill=\"green\"></rect><text x=\"8\" y=\"16\">Install</text></a>"
                                 "<a href=\"http://evil.example/svg-nav\"><rect width=\"10\" height=\"10\"></rect></a>"
                                 "<a xlink:href=\"https://example.org/svg-ok\"><rect width=\"5\" height=\"5\"></rect></a></svg>\n"
                                 // Labels and references naming the launcher's own controls.
                                 "<label for=\"project-install\">Read the whole changelog</label> "
                                 "<label for=\"project-tab-versions\">See the versions</label> "
                                 "<span aria-labelledby=\"project-install\" form=\"x\" name=\"project-install\">named</span>\n"
                                 "<img usemap=\"#e2e-map\" srcset=\"data:image/png;base64,AAAA 1x\" alt=\"map\">"
                                 "<map name=\"e2e-map\"><area shape=\"rect\" coords=\"0,0,9,9\" "
                                 "href=\"http://evil.example/area-nav\"></map>\n"}};
  for (const char* name : {"TOOL0001", "e2e-tool"})
    modrinth.server().route(orvi_test::kModrinthApiHost, std::string("/v2/project/") + name,
                            orvi_test::FakeResponse::text(project.dump()));
  // Modpack searches answer two packs, or only the technology one when that category is asked
  // (the facets travel URL-encoded, the words stay readable); other searches find the two mods.
  const std::string tech_pack =
      R"({"project_id":"PACK0001","slug":"e2e-tech-pack","title":"E2E Tech Pack","author":"e2e-team","downloads":30,"description":"Machines","project_type":"modpack","categories":["fabric","technology"],"versions":["1.20.1"]})";
  const std::string magic_pack =
      R"({"project_id":"PACK0002","slug":"e2e-magic-pack","title":"E2E Magic Pack","author":"e2e-team","downloads":20,"description":"Spells","project_type":"modpack","categories":["forge","magic"],"versions":["1.20.1"]})";
  const auto page = [](const std::vector<std::string>& hits) {
    std::string body = "{\"hits\":[";
    for (size_t i = 0; i < hits.size(); ++i) body += (i ? "," : "") + hits[i];
    return body + "],\"offset\":0,\"limit\":20,\"total_hits\":" + std::to_string(hits.size()) + "}";
  };
  const std::string mods = page({R"({"project_id":"TOOL0001","slug":"e2e-tool","title":"E2E Tool","author":"e2e-team","downloads":40,"description":"Tools for the browser test","project_type":"mod","categories":["fabric","utility"],"display_categories":["fabric","utility"],"versions":["1.20.1"]})",
                                 R"({"project_id":"LIBB0001","slug":"e2e-lib","title":"E2E Lib","author":"e2e-team","downloads":7,"description":"A library","project_type":"mod","categories":["fabric","library"],"display_categories":["fabric","library"],"versions":["1.20.1"]})"});
  const std::string sodium = page({R"({"project_id":"AANobbMI","slug":"sodium","title":"Sodium","author":"e2e-team","downloads":3,"description":"Rendering","project_type":"mod","categories":["fabric"],"display_categories":["fabric"],"versions":["1.20.1"]})"});
  const std::string packs = page({tech_pack, magic_pack});
  const std::string tech = page({tech_pack});
  serve_discover_packs(modrinth);
  auto out = std::make_unique<DiscoverFakes>();
  const json status = {{"version", {{"name", kDiscoverGameVersion}, {"protocol", 763}}},
                       {"players", {{"max", 20}, {"online", 3}}},
                       {"description", "Welcome <b>home</b>"},
                       {"favicon", kDiscoverServerIcon}};
  out->status = std::make_unique<orvi_test::slp::SlpFake>(
      orvi_test::slp::serve(orvi_test::slp::status_packet(status.dump()), orvi_test::slp::Pong::Echo));
  const std::string servers = page({json{{"project_id", "SRV00001"}, {"slug", "e2e-hub"}, {"name", "E2E Hub"},
                                         {"summary", "A server for the browser test"}, {"author", "e2e-team"},
                                         {"downloads", 5}, {"minecraft_java_server", {{"address", out->status->address()}}}}
                                        .dump()});
  for (const char* path : {"/v2/search", "/v3/search"})
    modrinth.server().route(orvi_test::kModrinthApiHost, path, [=](const orvi_test::RecordedRequest& r) {
      if (r.target.find("minecraft_java_server") != std::string::npos) return orvi_test::FakeResponse::text(servers);
      if (r.target.find("query=sodium") != std::string::npos) return orvi_test::FakeResponse::text(sodium);
      if (r.target.find("modpack") == std::string::npos) return orvi_test::FakeResponse::text(mods);
      return orvi_test::FakeResponse::text(r.target.find("technology") == std::string::npos ? packs : tech);
    });
  out->curseforge.add_mod({{"id", 500}, {"name", "E2E Tool"}, {"classId", 6}, {"downloadCount", 60.0},
                           {"summary", "Tools for the browser test"},
                           {"authors", json::array({{{"name", "e2e-team"}, {"url", "https://www.curseforge.com/members/e2e-team"}}})},
                           {"links", {{"websiteUrl", "https://www.curseforge.com/minecraft/mc-mods/e2e-tool"}}}});
  const std::string castle = orvi_test::zip_bytes({{"E2E Castle/level.dat", "castle nbt"}, {"E2E Castle/region/r.0.0.mca", "r"}});
  out->curseforge.add_mod({{"id", 17001}, {"name", "E2E Castle"}, {"classId", 17}, {"downloadCount", 9.0}, {"summary", "A castle to explore"},
                           {"authors", json::array({{{"name", "e2e-team"}}})}});
  out->curseforge.add_file({{"id", 170010}, {"modId", 17001}, {"fileName", "castle.zip"}, {"releaseType", 1},
                            {"fileLength", castle.size()}, {"gameVersions", {kDiscoverGameVersion}},
                            {"hashes", json::array({{{"value", orvi_test::sha1_hex_of(castle)}, {"algo", 1}}})}},
                           castle);
  // A map whose file lies off the CurseForge file hosts: its install job fails.
  out->curseforge.add_mod({{"id", 17002}, {"name", "E2E Tower"}, {"classId", 17}, {"summary", "A tower that cannot be fetched"},
                           {"authors", json::array({{{"name", "e2e-team"}}})}});
  out->curseforge.add_file({{"id", 170020}, {"modId", 17002}, {"fileName", "tower.zip"}, {"releaseType", 1}, {"fileLength", 3},
                            {"gameVersions", {kDiscoverGameVersion}}, {"downloadUrl", "https://files.example.net/tower.zip"}});
  for (const auto& c : out->curseforge.connect_to())
    out->connect_to += (out->connect_to.empty() ? "" : ",") + c.host + ":443:127.0.0.1:" + std::to_string(c.to_port);
  return out;
}

}  // namespace orvi_e2e
