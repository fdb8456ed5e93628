/*
 * Sorts a path into folder, special file, zip archive or plain file and fills one DroppedFile with
 * a kind or a problem. An archive runs through an ordered list of tests where the first match
 * returns, so definite signs such as pack indexes and mod metadata come before looser ones such as
 * a shaders/ prefix or installable files inside. A file that does not open as a zip, for a reason
 * other than I/O, goes on to the schematic, skin and image tests. The folder listing runs the same
 * path per jar and keeps results with a mod id, while the fit check works only on the values
 * handed to it.
 */
#include "core/content/archives/classify.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <nlohmann/json.hpp>
#include <unordered_set>

#include "core/auth/skin.h"
#include "core/content/archives/bundle.h"
#include "core/content/archives/metadata.h"
#include "core/content/archives/zip_reader.h"
#include "core/fs/read_file.h"
#include "core/json/json.h"
#include "core/text/unicode.h"

namespace launcher_core::content::archives {

namespace {

constexpr uint64_t kTextEntryLimit = 1'048'576;
// Counts decompressed bytes, so a small file that inflates enormously still costs no more memory
// than this.
constexpr size_t kGzipKeep = 262'144;
constexpr size_t kSkinLimit = 262'144;

// An entry the reader refuses and one that is not valid UTF-8 both come back as nullopt, so to the
// callers a damaged metadata file is the same as none.
std::optional<std::string> text_entry(ZipReader& zip, std::string_view name) {
  auto bytes = zip.read(name, kTextEntryLimit);
  if (!bytes || !text::is_valid_utf8(*bytes)) return std::nullopt;
  return bytes;
}

std::optional<nlohmann::json> parse_classify_json(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  json::Reader r(*text, json::Reader::Mode::Strict);
  nlohmann::json v;
  if (!json::read_value(r, v) || !r.finish()) return std::nullopt;
  return v;
}

// The type checks come before get, which throws on a value that is not a string; a document of any
// other shape gives nullopt.
std::optional<std::string> json_string_at(const std::optional<nlohmann::json>& doc, const char* key) {
  if (!doc || !doc->is_object()) return std::nullopt;
  auto it = doc->find(key);
  if (it == doc->end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

// status follows links, so a linked level.dat counts like a real one. A missing name and an error
// both give false.
bool folder_holds(const std::filesystem::path& folder, const char* name, bool want_folder) {
  std::error_code ec;
  const auto st = std::filesystem::status(folder / name, ec);
  if (ec) return false;
  return want_folder ? std::filesystem::is_directory(st) : std::filesystem::is_regular_file(st);
}

// Opens a regular file for reading without waiting; -1 for anything else.
int open_dropped(const std::filesystem::path& path) {
  int fd = -1;
  do {
    // O_NONBLOCK lets the open of a FIFO without a writer return at once, and O_NOCTTY keeps a
    // terminal from becoming the controlling one.
    fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return -1;
  struct stat st;
  // The type is read from the open descriptor, so it describes the very file that will be read
  // even if the path changes meanwhile.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// NBT stores a name after its length as two big-endian bytes, and searching for both keeps longer
// names out: "Regions" is sought as 00 07 and the seven letters, so "RegionsX", stored with 00 08,
// does not match. This is a plain byte search that looks at neither tag type nor nesting.
bool has_nbt_name(std::string_view data, std::string_view name) {
  std::string needle;
  needle += static_cast<char>((name.size() >> 8) & 0xFF);
  needle += static_cast<char>(name.size() & 0xFF);
  needle += name;
  return data.find(needle) != std::string_view::npos;
}

bool looks_like_schematic(const std::filesystem::path& path) {
  const int fd = open_dropped(path);
  if (fd < 0) return false;
  // On success the gz handle owns fd and gzclose closes it; only when gzdopen fails must fd be
  // closed here.
  gzFile gz = gzdopen(fd, "rb");
  if (!gz) {
    ::close(fd);
    return false;
  }
  // Has to come before the first read, since zlib allocates its buffers then.
  gzbuffer(gz, 32768);
  std::string data(kGzipKeep, '\0');
  size_t filled = 0;
  // gzread may deliver less than asked, 0 at the end or a negative value on an error. Either of
  // the last two ends the loop, and what earlier calls delivered is still tested.
  while (filled < data.size()) {
    const int n = gzread(gz, data.data() + filled, static_cast<unsigned>(data.size() - filled));
    if (n <= 0) break;
    filled += static_cast<size_t>(n);
  }
  // zlib passes a file that is not gzip through unchanged: such a file is no schematic.
  const bool plain = gzdirect(gz) == 1;
  // gzdirect has to be asked before this call, which frees the state it reads.
  gzclose(gz);
  if (plain) return false;
  // Cuts off the part of the buffer that was never filled, so the name search sees stream data
  // only. An NBT file starts with a compound tag, whose id is 10.
  data.resize(filled);
  if (data.empty() || data[0] != 10) return false;
  // "Schematic" is enough alone; the other names count only as pairs. A name that lies beyond the
  // first kGzipKeep bytes is not seen.
  return (has_nbt_name(data, "Metadata") && has_nbt_name(data, "Regions")) || has_nbt_name(data, "Schematic") ||
         (has_nbt_name(data, "Palette") && has_nbt_name(data, "BlockData")) ||
         (has_nbt_name(data, "Materials") && has_nbt_name(data, "Blocks"));
}

bool looks_like_image(std::string_view b) {
  if (b.starts_with("\x89PNG") || b.starts_with("\xFF\xD8\xFF") || b.starts_with("GIF8") || b.starts_with("BM"))
    return true;
  // Bytes 4 to 7 of a RIFF header hold a size that varies, so they are skipped; the full 12 bytes
  // are needed to reach the "WEBP" mark.
  return b.size() == 12 && b.substr(0, 4) == "RIFF" && b.substr(8, 4) == "WEBP";
}

// The schematic test comes first, then the skin test, and the image test last, because a skin is a
// PNG too and would otherwise be reported as a mere image.
void classify_plain_file(const std::filesystem::path& path, DroppedFile& out) {
  if (looks_like_schematic(path)) {
    out.kind = DropKind::Schematic;
    return;
  }
  std::error_code ec;
  const auto length = std::filesystem::file_size(path, ec);
  if (!ec && length <= kSkinLimit) {
    // A dropped link is read at its target, as every other test here reads it.
    const auto real = std::filesystem::canonical(path, ec);
    // canonical has reset ec, so ec now tells only whether the link could be resolved; if not, the
    // path is read as given.
    auto bytes = fs::read_regular_file(ec ? path : real, kSkinLimit);
    if (bytes && auth::skin::is_valid_skin_png(*bytes)) {
      out.kind = DropKind::Skin;
      return;
    }
  }
  // Set before the file is opened again, so a failed open or read leaves this answer standing and
  // only recognised image bytes change the problem.
  out.kind = DropKind::Unknown;
  out.problem = DropProblem::NotGameFile;
  const int fd = open_dropped(path);
  if (fd < 0) return;
  char head[12];
  ssize_t n;
  do {
    n = ::read(fd, head, sizeof head);
  } while (n < 0 && errno == EINTR);
  ::close(fd);
  if (n > 0 && looks_like_image(std::string_view(head, static_cast<size_t>(n)))) out.problem = DropProblem::Image;
}

// True when all entries share one top folder that directly holds mmc-pack.json.
// "Pack/mmc-pack.json" with "Pack/.minecraft/options.txt" passes; an extra "readme.txt" at the
// root or a second top folder makes it false.
bool is_instance_export(const std::vector<std::string>& names) {
  if (names.empty()) return false;
  std::optional<std::string_view> top;
  for (const auto& n : names) {
    const size_t slash = n.find('/');
    if (slash == std::string::npos || slash == 0) return false;
    const std::string_view first = std::string_view(n).substr(0, slash);
    if (top && *top != first) return false;
    top = first;
  }
  // top is set here, because names is not empty and each pass through the loop assigns it.
  const std::string wanted = std::string(*top) + "/mmc-pack.json";
  return std::find(names.begin(), names.end(), wanted) != names.end();
}

// Cuts at the last dot only: "World.v2.zip" gives "World.v2". A name whose only dot comes first,
// such as ".zip", stays whole.
std::string stem_of_archive(const std::string& name) {
  const size_t dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0) return name;
  return name.substr(0, dot);
}

void mod_from_metadata(ZipReader& zip, DroppedFile& out, std::vector<std::string> loaders,
                       std::optional<std::string> id) {
  out.kind = DropKind::Mod;
  out.loaders = std::move(loaders);
  out.mod_id = std::move(id);
  EmbeddedMetadata meta = read_embedded_metadata(zip);
  out.title = std::move(meta.title);
  out.version = std::move(meta.version);
  out.icon = std::move(meta.icon);
}

// Rule 4 of the classification: what a readable zip archive holds.
void classify_archive(ZipReader& zip, DroppedFile& out) {
  // Tested before the names are copied, so an archive with too many entries costs no name list.
  if (zip.count() > kMaxArchiveEntries) {
    out.problem = DropProblem::UnknownArchive;
    return;
  }
  std::vector<std::string> names;
  names.reserve(zip.count());
  for (uint64_t i = 0; i < zip.count(); ++i) names.push_back(zip.entry(i).name);
  // The views point into the strings of names, which therefore must not change while the set is in
  // use.
  const std::unordered_set<std::string_view> set(names.begin(), names.end());
  auto any_starts = [&](std::string_view prefix) {
    return std::any_of(names.begin(), names.end(), [&](const std::string& n) { return n.starts_with(prefix); });
  };

  // Modpacks and installers.
  if (set.contains("modrinth.index.json")) {
    out.kind = DropKind::Modpack;
    return;
  }
  if (set.contains("manifest.json")) {
    // The name manifest.json alone proves nothing, so its content has to show a modpack: the
    // manifestType value or a "minecraft" key. Otherwise the archive goes on to the tests below.
    auto doc = parse_classify_json(text_entry(zip, "manifest.json"));
    if (doc && doc->is_object() &&
        (json_string_at(doc, "manifestType") == std::optional<std::string>("minecraftModpack") ||
         doc->contains("minecraft"))) {
      out.kind = DropKind::Modpack;
      return;
    }
  }
  if (set.contains("mmc-pack.json") || is_instance_export(names)) {
    out.kind = DropKind::Modpack;
    return;
  }
  if (set.contains("install_profile.json")) {
    out.problem = DropProblem::Installer;
    return;
  }

  // Mods declared by their metadata files.
  std::vector<std::string> loaders;
  // The first metadata file that yields an id decides it, in the order NeoForge, Forge, Fabric,
  // Quilt; later files add their loader but leave the id alone.
  std::optional<std::string> id;
  // The lambda also fills loaders and id as it runs. It has to run before the other metadata
  // tests, since the check below expects "neoforge" at the front of loaders when this is true.
  const bool has_neoforge_toml = [&] {
    auto text = text_entry(zip, "META-INF/neoforge.mods.toml");
    if (!text) return false;
    loaders.push_back("neoforge");
    auto table = read_mods_toml_table(*text);
    if (auto it = table.find("modId"); it != table.end()) id = it->second;
    return true;
  }();
  if (auto text = text_entry(zip, "META-INF/mods.toml")) {
    // A mods.toml can belong to a NeoForge mod as well; naming the neoforge mod id in either
    // spacing is the sign, and without it the file counts as Forge.
    const bool neo = text->find("modId=\"neoforge\"") != std::string::npos ||
                     text->find("modId = \"neoforge\"") != std::string::npos;
    const std::string loader = neo ? "neoforge" : "forge";
    // Avoids listing a loader twice: with both files present, a mods.toml that names neoforge
    // leaves {"neoforge"}, and one that does not gives {"neoforge", "forge"}.
    if (!(has_neoforge_toml && loaders.front() == loader)) loaders.push_back(loader);
    if (!id) {
      auto table = read_mods_toml_table(*text);
      if (auto it = table.find("modId"); it != table.end()) id = it->second;
    }
  }
  if (auto text = text_entry(zip, "fabric.mod.json")) {
    loaders.push_back("fabric");
    if (!id) id = json_string_at(read_mod_metadata_json("fabric.mod.json", *text), "id");
  }
  if (auto text = text_entry(zip, "quilt.mod.json")) {
    loaders.push_back("quilt");
    if (!id) {
      auto doc = read_mod_metadata_json("quilt.mod.json", *text);
      // Quilt keeps the id one level down, inside quilt_loader; if that is not an object,
      // json_string_at gives nullopt.
      if (doc && doc->is_object() && doc->contains("quilt_loader"))
        id = json_string_at(std::optional<nlohmann::json>((*doc)["quilt_loader"]), "id");
    }
  }
  // A metadata file that text_entry refused has added no loader, so an archive with nothing else
  // falls through to the next tests.
  if (!loaders.empty()) return mod_from_metadata(zip, out, std::move(loaders), std::move(id));
  // Here the name alone settles the kind. The bytes are read without the UTF-8 check, and if they
  // yield no entry the mod simply has no id.
  if (set.contains("mcmod.info")) {
    if (auto bytes = zip.read("mcmod.info", kTextEntryLimit))
      if (auto entry = read_mcmod_info(*bytes)) id = entry->id;
    return mod_from_metadata(zip, out, {"forge"}, std::move(id));
  }

  // Mods declared by other signs.
  if (any_starts("META-INF/services/net.neoforged.")) loaders.push_back("neoforge");
  else if (any_starts("META-INF/services/net.minecraftforge.")) loaders.push_back("forge");
  const auto manifest = text_entry(zip, "META-INF/MANIFEST.MF");
  const bool jarjar = set.contains("META-INF/jarjar/metadata.json");
  // Any one of the three signs is enough, so loaders may stay empty here; dropped_mod_loader_fit
  // accepts an empty list for any loader.
  if (!loaders.empty() || jarjar || (manifest && manifest_attribute(*manifest, "FMLModType"))) {
    out.kind = DropKind::Mod;
    out.loaders = std::move(loaders);
    if (auto meta = text_entry(zip, "META-INF/jarjar/metadata.json");
        meta && meta->find("org.sinytra") != std::string::npos && meta->find("connector") != std::string::npos)
      out.mod_id = "connector";
    EmbeddedMetadata embedded = read_embedded_metadata(zip);
    out.version = std::move(embedded.version);
    // The manifest's version is only a fallback for when the embedded metadata gives none.
    if (!out.version && manifest) out.version = manifest_attribute(*manifest, "Implementation-Version");
    out.icon = std::move(embedded.icon);
    return;
  }

  // Stands before the pack.mcmeta test, so an archive with both counts as a shader pack.
  if (any_starts("shaders/")) {
    out.kind = DropKind::Shader;
    return;
  }
  if (set.contains("pack.mcmeta")) {
    // Only data/ without assets/ makes a data pack; both folders, or neither, give a resource
    // pack.
    out.kind = any_starts("assets/") || !any_starts("data/") ? DropKind::ResourcePack : DropKind::DataPack;
    out.icon = read_embedded_metadata(zip).icon;
    return;
  }

  const BundleScan scan = scan_bundle_entries(names);
  // One world and no installable file is a World; one world plus a file, two worlds, or files
  // alone make a Bundle. The scan's count of other files plays no part.
  if (!scan.files.empty() || scan.worlds.size() > 1) {
    out.kind = DropKind::Bundle;
  } else if (scan.worlds.empty()) {
    out.problem = DropProblem::UnknownArchive;
  } else {
    out.kind = DropKind::World;
    // The title is the last folder of the prefix: "saves/My World/" gives "My World". A world at
    // the root has an empty prefix and takes the archive's name, so "Backup.zip" gives "Backup".
    std::string_view prefix = scan.worlds.front();
    while (prefix.ends_with('/')) prefix.remove_suffix(1);
    if (const size_t slash = prefix.rfind('/'); slash != std::string_view::npos) prefix = prefix.substr(slash + 1);
    out.title = prefix.empty() ? stem_of_archive(out.name) : std::string(prefix);
  }
}

}  // namespace

// out.name must be set before the call, since a world at the archive's root takes its title from
// it.
void classify_dropped_archive(ZipReader& zip, DroppedFile& out) { classify_archive(zip, out); }

DroppedFile classify_dropped_file(const std::filesystem::path& path) {
  DroppedFile out;
  out.path = path;
  out.name = text::from_utf8_lossy(path.filename().string());
  std::error_code ec;
  const auto status = std::filesystem::status(path, ec);
  if (ec) {
    out.problem = DropProblem::Unreadable;
    return out;
  }
  if (std::filesystem::is_directory(status)) {
    // level.dat is tested first, so a folder that also holds a game folder's signs still counts as
    // a world.
    if (folder_holds(path, "level.dat", false)) {
      out.kind = DropKind::World;
      out.title = out.name;
    } else if (folder_holds(path, "versions", true) || folder_holds(path, "launcher_profiles.json", false) ||
               folder_holds(path, "instance.cfg", false) || folder_holds(path, "mmc-pack.json", false) ||
               folder_holds(path, ".minecraft", true)) {
      out.problem = DropProblem::GameDir;
    } else {
      out.problem = DropProblem::Folder;
    }
    return out;
  }
  if (!std::filesystem::is_regular_file(status)) {
    // A FIFO, a device or a socket: never opened, so nothing waits on it.
    out.problem = DropProblem::NotGameFile;
    return out;
  }
  const auto length = std::filesystem::file_size(path, ec);
  out.size = ec ? 0 : length;
  auto zip = ZipReader::open(path);
  // Only an I/O failure ends here; any other failure to open means the file is no usable zip, and
  // it is tested as a plain file.
  if (!zip && zip.error().kind == ZipOpenError::Kind::Io) {
    out.problem = DropProblem::Unreadable;
    return out;
  }
  if (zip) classify_dropped_archive(*zip, out);
  else classify_plain_file(path, out);
  return out;
}

std::vector<FolderMod> classify_dropped_files(const std::filesystem::path& folder, const std::function<bool()>& stopping,
                                              const std::function<DroppedFile(const std::filesystem::path&)>& read) {
  std::vector<FolderMod> mods;
  std::error_code ec;
  std::filesystem::directory_iterator it(folder, ec);
  if (ec) return mods;
  // An increment that fails turns the iterator into the end one, so the mods found so far are
  // returned.
  for (const std::filesystem::directory_iterator end; it != end; it.increment(ec)) {
    if (ec || (stopping && stopping())) break;
    const std::string name = it->path().filename().string();
    if (!text::is_valid_utf8(name)) continue;
    std::string lower = name;
    for (char& c : lower)
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (!lower.ends_with(".jar") && !lower.ends_with(".jar.disabled")) continue;
    DroppedFile file = read ? read(it->path()) : classify_dropped_file(it->path());
    if (!file.mod_id) continue;
    FolderMod mod;
    mod.mod_id = *file.mod_id;
    // ".disabled" has 9 characters: "Foo.jar.disabled" is recorded as "Foo.jar", the same name the
    // enabled jar has.
    mod.file_name = name.ends_with(".disabled") ? name.substr(0, name.size() - 9) : name;
    mod.version = file.version;
    mods.push_back(std::move(mod));
  }
  return mods;
}

// The loader is judged before the game version, so a mod that misses on both is reported as
// WrongLoader.
ModFit dropped_mod_loader_fit(const std::string& game_version, const std::optional<std::string>& loader,
                              const std::vector<std::string>& mod_loaders,
                              const std::vector<std::string>& mod_game_versions, bool has_connector) {
  if (!loader) return ModFit{ModFitKind::NoLoader, {}, {}};
  auto declares = [&](std::string_view l) {
    return std::find(mod_loaders.begin(), mod_loaders.end(), l) != mod_loaders.end();
  };
  // An empty list means unknown and passes. NeoForge also takes Fabric mods when the connector is
  // there, and Forge mods on 1.20.1 only.
  const bool loader_fits = mod_loaders.empty() || declares(*loader) ||
                           (*loader == "neoforge" && has_connector && declares("fabric")) ||
                           (*loader == "neoforge" && game_version == "1.20.1" && declares("forge"));
  if (!loader_fits) return ModFit{ModFitKind::WrongLoader, mod_loaders, {}};
  if (mod_game_versions.empty() ||
      std::find(mod_game_versions.begin(), mod_game_versions.end(), game_version) != mod_game_versions.end())
    return ModFit{ModFitKind::Fits, {}, {}};
  std::vector<std::string> supports;
  // Walks from the newest version back and keeps up to three made of digits and dots, which skips
  // snapshots: {"1.19.2", "1.20", "23w31a", "1.20.1", "1.21"} gives {"1.21", "1.20.1", "1.20"}.
  for (auto it = mod_game_versions.rbegin(); it != mod_game_versions.rend() && supports.size() < 3; ++it) {
    if (std::all_of(it->begin(), it->end(), [](char c) { return (c >= '0' && c <= '9') || c == '.'; }))
      supports.push_back(*it);
  }
  return ModFit{ModFitKind::WrongGame, {}, std::move(supports)};
}

}  // namespace launcher_core::content::archives
