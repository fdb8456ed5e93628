/*
 * Turns a library's repository base and relative path into an ordered list of addresses.
 * library_download_url cleans the base with normalize_maven_base, which rewrites old forms of
 * known hosts through the alias table, and then appends the fixed stores after it.
 */
#include "core/install/maven.h"

#include <algorithm>
#include <array>

#include "core/text/rules.h"
#include "core/text/unicode.h"

namespace launcher_core::install {

namespace {

struct Alias {
  std::string_view from;
  std::string_view to;
};

// The `from` texts carry no trailing '/', because normalize_maven_base strips slashes before it
// compares.
constexpr std::array<Alias, 7> kAliases = {{
    {"http://libraries.minecraft.net", kLibraryStoreBase},
    {"http://maven.minecraftforge.net", kForgeMavenBase},
    {"http://files.minecraftforge.net/maven", kForgeMavenBase},
    {"https://files.minecraftforge.net/maven", kForgeMavenBase},
    {"http://repo1.maven.org/maven2", kMavenCentralBase},
    {"http://repo.maven.apache.org/maven2", kMavenCentralBase},
    {"http://central.maven.org/maven2", kMavenCentralBase},
}};

std::string join(std::string_view base, std::string_view path) {
  std::string out(base);
  while (!out.empty() && out.back() == '/') out.pop_back();
  out += '/';
  out += path;
  return out;
}

std::string lower_ascii(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

}  // namespace

std::string normalize_maven_base(std::string_view base) {
  std::string out(text::trim(base));
  while (!out.empty() && out.back() == '/') out.pop_back();
  for (const Alias& a : kAliases) {
    // The whole text must match, not just its start, so an aliased base with a further folder
    // behind it is returned unchanged.
    if (text::rules::iequals_ascii(out, a.from)) return std::string(a.to);
  }
  return out;
}

std::vector<std::string> library_download_url(std::optional<std::string_view> own_base,
                                              std::string_view relative_path) {
  std::vector<std::string> out;
  auto add = [&](std::string url) {
    // The first occurrence keeps its place: an own base equal to the library store yields that
    // address once, in front.
    if (std::find(out.begin(), out.end(), url) == out.end()) out.push_back(std::move(url));
  };
  std::string base = own_base ? normalize_maven_base(*own_base) : std::string();
  if (!base.empty()) add(join(base, relative_path));
  add(join(kLibraryStoreBase, relative_path));
  // A base that is given but blank does not count as "no own base": it yields the library store
  // alone.
  if (!own_base || lower_ascii(base).find("minecraftforge.net") != std::string::npos) {
    add(join(kForgeMavenBase, relative_path));
    add(join(kMavenCentralBase, relative_path));
  }
  return out;
}

}  // namespace launcher_core::install
