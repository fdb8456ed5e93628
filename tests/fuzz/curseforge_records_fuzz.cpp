// Feeds arbitrary bytes to the readers of CurseForge's answers (a project, projects, a file,
// files, the fingerprint matches inside the answer envelope). Nothing may crash, and what the
// launcher takes from an accepted record keeps its rules: a download address only over HTTPS on
// the two file hosts, a SHA-1 only as 40 lowercase hexadecimal digits, a download page only on
// the website, a logo only over HTTPS.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "core/curseforge/files.h"
#include "core/curseforge/records.h"
#include "core/net/http_client.h"

namespace {

[[noreturn]] void cf_fuzz_fail(const char* what, const std::string& value) {
  std::fprintf(stderr, "%s: %s\n", what, value.c_str());
  std::abort();
}

void check_cf_file(const launcher_core::curseforge::File& f) {
  namespace cf = launcher_core::curseforge;
  if (auto url = cf::curseforge_cdn_url(f)) {
    // What the transfer library would connect to is one of the two hosts (an address it cannot
    // read is never fetched).
    auto parts = launcher_core::net::parse_url(*url);
    if (parts)
      for (char& c : parts->host)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (parts && (parts->scheme != "https" ||
                  (parts->host != "edge.forgecdn.net" && parts->host != "mediafilez.forgecdn.net")))
      cf_fuzz_fail("download address", *url);
  }
  if (auto sha1 = cf::curseforge_file_sha1(f.hashes)) {
    if (sha1->size() != 40 || sha1->find_first_not_of("0123456789abcdef") != std::string::npos) cf_fuzz_fail("sha1", *sha1);
  }
}

void check_cf_mod(const launcher_core::curseforge::Mod& m) {
  namespace cf = launcher_core::curseforge;
  if (auto page = cf::curseforge_page_url(m.links.website_url, 1)) {
    if (!page->starts_with(cf::kWebsiteBase) || !page->ends_with("/download/1")) cf_fuzz_fail("page", *page);
  }
  if (auto logo = cf::https_url_or_none(m); logo && !logo->starts_with("https://")) cf_fuzz_fail("logo", *logo);
  for (const auto& f : m.latest_files) check_cf_file(f);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  namespace cf = launcher_core::curseforge;
  namespace json = launcher_core::json;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  if (auto m = cf::read_mod(text)) check_cf_mod(*m);
  if (auto ms = cf::read_mods(text))
    for (const auto& m : *ms) check_cf_mod(m);
  if (auto f = cf::read_file(text)) check_cf_file(*f);
  if (auto fs = cf::read_files(text))
    for (const auto& f : *fs) check_cf_file(f);
  if (auto env = json::from_json<cf::Envelope<cf::FingerprintMatches>>(text))
    for (const auto& m : env->data.exact_matches) check_cf_file(m.file);
  (void)json::from_json<cf::Envelope<std::vector<cf::File>>>(text);
  return 0;
}
