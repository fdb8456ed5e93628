/*
 * Turns each version folder of another launcher into a game version, a loader and a game
 * directory. A description is parsed twice, once as plain JSON for keys looked up directly and
 * once as a typed record, which is then merged with the records it inherits from. The loader is
 * recognised from the merged libraries and game arguments, the game version from those and the
 * version's own JSON. A failure in one version becomes a skipped entry and the rest are still
 * read.
 */
#include "core/linked/foreign_versions.h"

#include <nlohmann/json.hpp>
#include <sstream>

#include "base/log.h"
#include "core/fs/json_read.h"
#include "core/install/vanilla/merge.h"
#include "core/paths.h"
#include "core/text/unicode.h"

namespace launcher_core::linked {
namespace stdfs = std::filesystem;

namespace {

constexpr std::string_view kForeignTarget = "launcher_core::linked";
constexpr std::size_t kMaxChain = 8;

std::string trimmed_foreign(const std::string& s) { return std::string(text::trim(text::from_utf8_lossy(s))); }

// Collects the records child first, following inherits_from until a record has none, then merges
// them back from the base towards the child. Any parent that cannot be read fails the whole
// version.
Result<meta::VersionJson, std::string> resolve_chain(const stdfs::path& root, meta::VersionJson own) {
  std::vector<meta::VersionJson> chain{std::move(own)};
  while (chain.back().inherits_from) {
    const std::string parent = *chain.back().inherits_from;
    bool seen = false;
    for (const auto& r : chain) seen = seen || r.id == parent;
    // The test runs before the parent is read, so a record that names itself stops at once, and a
    // chain already holding eight records may not grow. The message lists the ids in the order
    // they were followed and ends with the refused parent.
    if (chain.size() >= kMaxChain || seen) {
      std::string text;
      for (const auto& r : chain) text += r.id + " → ";
      return err(meta::MetaError::inheritance_loop(text + parent).to_string());
    }
    auto read = install::vanilla::read_version_json(root, parent);
    if (!read) {
      const auto& e = read.error();
      // An I/O failure on a parent is reported as that parent not being found; other errors keep
      // their own text.
      if (e.kind == meta::MetaError::Kind::Io) return err(meta::MetaError::not_found(parent).to_string());
      return err(e.to_string());
    }
    chain.push_back(std::move(read).value());
  }
  // The base record is the end of the chain; without a jar of its own it uses its id. This must
  // happen before the merge, while the base can still be told apart.
  if (!chain.back().jar) chain.back().jar = chain.back().id;
  meta::VersionJson merged = std::move(chain.back());
  // The base is already in merged, so i starts one below it: with three records, chain[1] is
  // merged onto chain[2], then chain[0] onto that result.
  for (std::size_t i = chain.size() - 1; i-- > 0;) merged = install::vanilla::merge_version_json(std::move(chain[i]), std::move(merged));
  return merged;
}

// Only plain string arguments count; conditional entries are passed over. The words of the older
// single-line form follow those of the list, so word_after finds a flag in the list first.
std::vector<std::string> argument_words(const meta::VersionJson& v) {
  std::vector<std::string> words;
  if (v.arguments)
    for (const auto& a : v.arguments->game)
      if (const auto* s = std::get_if<std::string>(&a.form)) words.push_back(*s);
  if (v.minecraft_arguments) {
    std::istringstream in(*v.minecraft_arguments);
    for (std::string w; in >> w;) words.push_back(w);
  }
  return words;
}

std::optional<std::string> word_after(const std::vector<std::string>& words, std::string_view flag) {
  // The first occurrence decides: a flag that is the last word gives none, and the search does not
  // go on.
  for (std::size_t i = 0; i < words.size(); ++i)
    if (words[i] == flag) return i + 1 < words.size() ? std::optional(words[i + 1]) : std::nullopt;
  return std::nullopt;
}

std::optional<std::string> library_version(const meta::VersionJson& v, std::string_view group, std::string_view artifact) {
  for (const auto& lib : v.libraries) {
    auto c = paths::MavenCoord::parse(lib.name);
    if (c && c->group == group && c->artifact == artifact) return c->version;
  }
  return std::nullopt;
}

// The order of the tests matters, since a version can carry the marks of more than one loader.
// NeoForge comes before Forge, so a net.neoforged library wins over --fml.forgeVersion, and Quilt
// comes before Fabric for a version that lists both loader libraries.
std::optional<instance::LoaderRef> find_loader(const meta::VersionJson& v, const std::vector<std::string>& words) {
  using instance::LoaderKind;
  if (auto w = word_after(words, "--fml.neoForgeVersion")) return instance::LoaderRef{LoaderKind::NeoForge, *w};
  if (auto l = library_version(v, "net.neoforged", "neoforge")) return instance::LoaderRef{LoaderKind::NeoForge, *l};
  if (auto l = library_version(v, "net.neoforged", "forge"))
    return instance::LoaderRef{LoaderKind::NeoForge, without_game_version_part(*l)};
  if (auto l = library_version(v, "org.quiltmc", "quilt-loader")) return instance::LoaderRef{LoaderKind::Quilt, *l};
  if (auto l = library_version(v, "net.fabricmc", "fabric-loader")) return instance::LoaderRef{LoaderKind::Fabric, *l};
  if (auto w = word_after(words, "--fml.forgeVersion")) return instance::LoaderRef{LoaderKind::Forge, *w};
  if (auto l = library_version(v, "net.minecraftforge", "forge"))
    return instance::LoaderRef{LoaderKind::Forge, without_game_version_part(*l)};
  if (auto l = library_version(v, "net.minecraftforge", "fmlloader"))
    return instance::LoaderRef{LoaderKind::Forge, without_game_version_part(*l)};
  return std::nullopt;
}

// Tries the sources in order, explicit statements before inferences, and passes over empty or
// wrongly typed values. The folder name is the last resort, so the result may be no real game
// version.
std::string find_game_version(const std::string& name, const nlohmann::json& raw, const meta::VersionJson& merged,
                              const std::vector<std::string>& words) {
  if (auto it = raw.find("clientVersion"); it != raw.end() && it->is_string())
    if (auto t = trimmed_foreign(it->get<std::string>()); !t.empty()) return t;
  if (auto w = word_after(words, "--fml.mcVersion"); w && !w->empty()) return *w;
  if (auto it = raw.find("patches"); it != raw.end() && it->is_array()) {
    for (const auto& p : *it) {
      if (!p.is_object() || !p.contains("id") || p["id"] != "game") continue;
      if (p.contains("version") && p["version"].is_string())
        if (auto t = trimmed_foreign(p["version"].get<std::string>()); !t.empty()) return t;
      // Only the first patch with the id "game" is considered, even when its version is unusable.
      break;
    }
  }
  if (auto it = raw.find("inheritsFrom"); it != raw.end() && it->is_string()) {
    // A jar equal to the folder name says nothing about the base version, so inheritsFrom is used
    // then.
    if (merged.jar && !merged.jar->empty() && *merged.jar != name) return *merged.jar;
    if (auto t = trimmed_foreign(it->get<std::string>()); !t.empty()) return t;
  }
  // These libraries carry the game version first: 1.20.1-47.2.0 is cut to 1.20.1, and a version
  // without a dash is taken whole.
  for (auto [g, a] : {std::pair{"net.fabricmc", "intermediary"}, std::pair{"org.quiltmc", "hashed"},
                      std::pair{"net.minecraftforge", "forge"}, std::pair{"net.neoforged", "forge"}}) {
    if (auto l = library_version(merged, g, a)) {
      auto cut = l->substr(0, l->find('-'));
      if (!cut.empty()) return cut;
    }
  }
  return name;
}

Result<ForeignVersion, std::string> read_one(const stdfs::path& root, const external::VersionDir& dir,
                                             external::Launcher launcher, const ForeignReadOptions& options) {
  auto json_path = paths::version_json_path(root, dir.name);
  if (!json_path) return err(json_path.error().to_string());
  auto bytes = fs::read_file_if_exists(json_path.value(), 64u << 20);
  // bytes has two ways to fail: an error from reading, or an empty optional for a file that is not
  // there, which gets a matching error code for the message.
  if (!bytes || !bytes.value())
    return err("读不了版本描述：" + (bytes ? std::make_error_code(std::errc::no_such_file_or_directory) : bytes.error()).message());
  auto raw = fs::parse_outside_json(*bytes.value());
  if (!raw) return err("版本描述格式不对：" + raw.error().to_string());
  auto own = meta::parse_version_json(dir.name, *bytes.value());
  if (!own) return err(own.error().to_string());
  auto merged = resolve_chain(root, std::move(own).value());
  if (!merged) return err(merged.error());
  const auto words = argument_words(merged.value());
  ForeignVersion v;
  v.name = dir.name;
  v.loader = find_loader(merged.value(), words);
  v.game_version = find_game_version(dir.name, raw.value(), merged.value(), words);
  external::GameDirInputs in;
  in.root = root;
  in.version_dir = dir.path;
  in.launcher = launcher;
  const auto& main_class = merged.value().main_class;
  // A main class other than the two vanilla ones marks the version as modded even when no known
  // loader was found. A missing main class alone does not.
  in.modded = v.loader.has_value() || (main_class && *main_class != "net.minecraft.client.main.Main" &&
                                       *main_class != "net.minecraft.client.Minecraft");
  // A version without a type is not counted as a non-release.
  in.non_release = merged.value().type && *merged.value().type != "release";
  in.refused_custom = options.refused_custom;
  in.home = options.home;
  v.game_dir = external::foreign_game_dir(in);
  return v;
}

}  // namespace

std::string without_game_version_part(const std::string& version) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  for (;;) {
    const auto dash = version.find('-', start);
    parts.push_back(version.substr(start, dash == std::string::npos ? std::string::npos : dash - start));
    if (dash == std::string::npos) break;
    start = dash + 1;
  }
  // Left unchanged when there is no dash, nothing after the first dash, or no dot in the first
  // part, so a plain 47.2.0 stays as it is.
  if (parts.size() < 2 || parts[1].empty() || parts[0].find('.') == std::string::npos) return version;
  std::string out = parts[1];
  // Some versions repeat the game version at the end, and each repeat is dropped:
  // 1.7.10-10.13.4.1614-1.7.10 gives 10.13.4.1614.
  for (std::size_t i = 2; i < parts.size(); ++i)
    if (parts[i] != parts[0]) out += "-" + parts[i];
  return out;
}

Result<ForeignRoot, std::error_code> read_foreign_versions(const stdfs::path& root, const ForeignReadOptions& options) {
  // A listing that fails part way leaves the mounted versions as they are.
  auto dirs = external::read_version_dirs(root);
  if (!dirs) return err(dirs.error());
  ForeignRoot out;
  out.root = root;
  out.launcher = external::detect_launcher(root, options.official_root);
  for (const auto& dir : dirs.value()) {
    std::error_code fec;
    // A failed check also answers false, so a description file that cannot be examined lands in
    // incomplete and not in skipped.
    if (!stdfs::is_regular_file(dir.path / (dir.name + ".json"), fec)) {
      out.incomplete.push_back(dir.name);
      continue;
    }
    auto v = read_one(root, dir, out.launcher, options);
    if (v) {
      out.versions.push_back(std::move(v).value());
      continue;
    }
    log::warn(kForeignTarget, "别家的版本读不了，跳过",
              {{"root", fs::display_path(root)}, {"version", dir.name}, {"reason", v.error()}});
    out.skipped.push_back({dir.name, v.error()});
  }
  return out;
}

}  // namespace launcher_core::linked
