/*
 * Reads, checks and writes the patches of an instance and applies them to a version description.
 * validate_meta_patch guards both the parsing functions and apply_instance_patches, so patches
 * built in memory meet the same rules as those from disk. Applying merges the patches one after
 * another in list order, collecting their tweakers and JVM arguments on the way, and adds these
 * and the Java requirement once the merges are done. The Java helpers reduce the majors that the
 * patches name to a single one.
 */
#include "core/instance/patches.h"

#include <algorithm>

#include "core/fs/json_read.h"
#include "core/install/vanilla/merge.h"
#include "core/paths.h"
#include "core/text/rules.h"
#include "core/text/unicode.h"

namespace launcher_core::instance {
namespace stdfs = std::filesystem;

namespace {

bool ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool ascii_digit(char c) { return c >= '0' && c <= '9'; }

meta::MetaError invalid(std::string text) { return meta::MetaError::invalid_patch(std::move(text)); }

// Checks dot-separated parts, each starting with an ASCII letter, "_" or "$". "a..b" and "a." fail
// on an empty part, and "a.1b" on its leading digit.
bool valid_main_class(std::string_view s) {
  if (s.empty()) return false;
  size_t start = 0;
  while (true) {
    const auto dot = s.find('.', start);
    const std::string_view part = s.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
    if (part.empty()) return false;
    if (!(ascii_letter(part[0]) || part[0] == '_' || part[0] == '$')) return false;
    for (char c : part.substr(1))
      if (!(ascii_letter(c) || ascii_digit(c) || c == '_' || c == '$')) return false;
    if (dot == std::string_view::npos) return true;
    start = dot + 1;
  }
}

// An empty URL passes, as an entry may name no download address; the scheme is compared in lower
// case only.
bool https_or_empty(const std::string& url) { return url.empty() || url.starts_with("https://"); }

bool is_local_hint(const std::optional<std::string>& hint) {
  return hint && hint->size() == 5 && text::rules::iequals_ascii(*hint, "local");
}

// Checks the name, URLs and paths of one library entry and stops at the first failure. The patch
// is needed only for its uid in the messages.
Status<meta::MetaError> check_library(const MetaPatch& p, const PatchLibrary& lib) {
  const std::string& uid = p.uid;
  if (text::trim(lib.name).empty()) return err(invalid("补丁 " + uid + " 包含空名称的库条目"));
  if (lib.url && !https_or_empty(*lib.url)) return err(invalid("补丁 " + uid + " 包含非 HTTPS 下载地址：" + *lib.url));
  auto check_path = [&](const std::optional<std::string>& path, const char* label) -> Status<meta::MetaError> {
    if (!path) return ok_unit();
    // The joined path is thrown away: the call only tests that the relative path is accepted. An
    // absent path passes.
    auto joined = paths::join_relative_safe("libraries", *path);
    if (!joined) return err(invalid("补丁 " + uid + " 的" + label + "（" + *path + "：" + joined.error().to_string() + "）"));
    return ok_unit();
  };
  if (lib.downloads) {
    if (const auto& a = lib.downloads->artifact) {
      if (!https_or_empty(a->url)) return err(invalid("补丁 " + uid + " 包含非 HTTPS 下载地址：" + a->url));
      ORVI_TRY(ok, check_path(a->path, "库路径不安全"));
      (void)ok;
    }
    // value_or gives a copy that the loop keeps alive, and absent classifiers simply mean no
    // rounds.
    for (const auto& [key, a] : lib.downloads->classifiers.value_or(meta::ClassifierFiles{})) {
      if (!https_or_empty(a.url)) return err(invalid("补丁 " + uid + " 包含非 HTTPS 下载地址：" + a.url));
      ORVI_TRY(ok, check_path(a.path, "本地库路径不安全"));
      (void)ok;
    }
  }
  if (is_local_hint(lib.mmc_hint)) {
    // A local library is found by its file name, which resolve_patch_library needs to set
    // local_file.
    if (!lib.mmc_filename) return err(invalid("补丁 " + uid + " 的本地库 " + lib.name + " 缺少 MMC-filename"));
    ORVI_TRY(ok, check_path(lib.mmc_filename, "本地库路径不安全"));
    (void)ok;
  }
  return ok_unit();
}

}  // namespace

// The uid alone is not enough: the Forge patch must bring a main class, libraries or tweakers, and
// a "forgepatches" one libraries or maven files. A "net.minecraftforge" patch holding only JVM
// arguments does not count.
bool has_forge_component(const std::vector<MetaPatch>& patches) {
  for (const auto& p : patches)
    if (text::rules::iequals_ascii(p.uid, "net.minecraftforge") && (p.main_class || !p.libraries.empty() || !p.tweakers.empty()))
      return true;
  for (const auto& p : patches) {
    std::string uid = p.uid;
    for (char& c : uid)
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (uid.find("forgepatches") != std::string::npos && (!p.libraries.empty() || !p.maven_files.empty())) return true;
  }
  return false;
}

Status<meta::MetaError> validate_meta_patch(const MetaPatch& p) {
  const std::string& uid = p.uid;
  // The blank test is needed because all_of is true for an empty string.
  const bool uid_ok = !text::trim(uid).empty() &&
                      std::all_of(uid.begin(), uid.end(), [](char c) {
                        return ascii_letter(c) || ascii_digit(c) || c == '-' || c == '.' || c == '_';
                      });
  if (!uid_ok) return err(invalid("补丁 uid 不合法：" + uid));
  if (p.main_class && !valid_main_class(*p.main_class)) {
    return err(invalid("补丁 " + uid + " 的 mainClass 不合法：" + *p.main_class));
  }
  for (const auto& t : p.tweakers) {
    // Looser than the main class rule, since dots and digits may stand anywhere. Refusing white
    // space matters because add_tweak_classes may put the name into a space-separated argument
    // string.
    const bool ok = !t.empty() && std::all_of(t.begin(), t.end(), [](char c) {
      return ascii_letter(c) || ascii_digit(c) || c == '$' || c == '.' || c == '_';
    });
    if (!ok) return err(invalid("补丁 " + uid + " 的 tweaker 类名不合法：" + t));
  }
  // Pointers into p, gathered so that libraries, maven files and the main jar go through one
  // check; they are used only within this call.
  std::vector<const PatchLibrary*> all;
  for (const auto& lib : p.libraries) all.push_back(&lib);
  for (const auto& lib : p.maven_files) all.push_back(&lib);
  if (p.main_jar) all.push_back(&*p.main_jar);
  for (const PatchLibrary* lib : all) {
    if (auto checked = check_library(p, *lib); !checked) return checked;
  }
  return ok_unit();
}

// source only labels a parse error. A patch that parses but breaks a rule fails with the
// validation error instead.
Result<MetaPatch, meta::MetaError> parse_meta_patch(std::string_view source, std::string_view text) {
  auto patch = json::from_json<MetaPatch>(text);
  if (!patch) return err(meta::MetaError::parse_error(std::string(source), patch.error()));
  ORVI_TRY(ok, validate_meta_patch(patch.value()));
  (void)ok;
  return std::move(patch).value();
}

Result<std::optional<InstancePatches>, meta::MetaError> read_instance_patches(const stdfs::path& dir) {
  const stdfs::path path = dir / "Orvi" / "patches.json";
  auto bytes = fs::read_file_if_exists(path);
  if (!bytes) return err(meta::MetaError::io_error(path, bytes.error()));
  // A missing file is a success without a value, distinct from a file whose patch list is empty.
  if (!bytes.value()) return std::optional<InstancePatches>{};
  auto patches = json::from_json<InstancePatches>(*bytes.value());
  if (!patches) return err(meta::MetaError::parse_error("patches.json", patches.error()));
  // Counted before the patches are validated one by one, so an oversized list is refused early.
  if (patches->patches.size() > kMaxPatches) {
    return err(invalid("补丁数量过多（" + std::to_string(patches->patches.size()) + " 项，上限 " +
                       std::to_string(kMaxPatches) + "）"));
  }
  for (const auto& p : patches->patches) {
    ORVI_TRY(ok, validate_meta_patch(p));
    (void)ok;
  }
  return std::optional<InstancePatches>{std::move(patches).value()};
}

Status<fs::atomic::JsonWriteError> write_instance_patches(const stdfs::path& dir, const InstancePatches& patches) {
  return fs::atomic::atomic_write(dir / "Orvi" / "patches.json", json::to_json_pretty(patches) + "\n");
}

std::string serialize_meta_patch(const MetaPatch& patch) { return json::to_json_pretty(patch); }

// Copies the entry's fields into a launcher library and adds what depends on the instance: the
// file under local_dir for a local entry, and whether it stays off the class path.
meta::Library resolve_patch_library(const PatchLibrary& lib, const stdfs::path& local_dir, bool maven_file_only) {
  meta::Library out;
  out.name = lib.name;
  out.downloads = lib.downloads;
  out.url = lib.url;
  out.rules = lib.rules;
  out.natives = lib.natives;
  out.extract = lib.extract;
  out.sha1 = lib.sha1;
  out.size = lib.size;
  if (is_local_hint(lib.mmc_hint) && lib.mmc_filename) {
    // When the join is refused, local_file stays unset.
    if (auto file = paths::join_relative_safe(local_dir, *lib.mmc_filename)) out.local_file = file.value();
  }
  out.not_on_classpath = maven_file_only;
  return out;
}

// Adds each class as a "--tweakClass" pair unless that pair is already there. The pairs go to the
// argument list when it has game entries, otherwise to the older single string, so a version whose
// list is empty still uses the string.
void add_tweak_classes(meta::VersionJson& v, const std::vector<std::string>& classes) {
  if (v.arguments && !v.arguments->game.empty()) {
    // Only plain string arguments are collected; those of another form are skipped and cannot
    // match.
    auto plain = [&] {
      std::vector<std::string> texts;
      for (const auto& a : v.arguments->game)
        if (const auto* s = std::get_if<std::string>(&a.form)) texts.push_back(*s);
      return texts;
    };
    for (const auto& cls : classes) {
      // Gathered again for each class, so one added in an earlier round is seen and a repeated
      // class is not added twice.
      const auto texts = plain();
      bool present = false;
      for (size_t i = 0; i + 1 < texts.size(); ++i) present = present || (texts[i] == "--tweakClass" && texts[i + 1] == cls);
      if (present) continue;
      v.arguments->game.push_back(meta::Argument{std::string("--tweakClass")});
      v.arguments->game.push_back(meta::Argument{cls});
    }
    return;
  }
  std::string args = v.minecraft_arguments.value_or("");
  for (const auto& cls : classes) {
    // Split again for each class, for the same reason as in the list branch.
    std::vector<std::string> words;
    std::string_view rest = args;
    while (true) {
      rest = text::trim_start(rest);
      if (rest.empty()) break;
      size_t end = 0;
      while (end < rest.size()) {
        // White space by the Unicode rule: decode one character at a time.
        const std::string_view tail = rest.substr(end);
        const std::string_view trimmed = text::trim_start(tail);
        // A shorter trimmed tail means that white space starts at end, so the word stops there.
        if (trimmed.size() != tail.size()) break;
        // Steps over one whole character, its continuation bytes included, so the next substr does
        // not begin inside one.
        ++end;
        while (end < rest.size() && (static_cast<unsigned char>(rest[end]) & 0xC0) == 0x80) ++end;
      }
      words.emplace_back(rest.substr(0, end));
      rest.remove_prefix(end);
    }
    bool present = false;
    // The class counts only directly after the flag; the same text elsewhere is no match.
    for (size_t i = 0; i + 1 < words.size(); ++i) present = present || (words[i] == "--tweakClass" && words[i + 1] == cls);
    if (present) continue;
    // "--demo" with class a.B becomes "--demo --tweakClass a.B", and an empty string gets no
    // leading space.
    if (!args.empty() && !args.ends_with(' ')) args += ' ';
    args += "--tweakClass " + cls;
  }
  v.minecraft_arguments = std::move(args);
}

// Narrows the majors patch by patch; when nothing is shared, the later patch wins. {8, 17} and
// {17, 21} leave {17}, and a following {8} shares nothing with it, so the result is {8}.
std::vector<uint32_t> common_java_majors(const std::vector<MetaPatch>& patches) {
  std::optional<std::vector<uint32_t>> running;
  for (const auto& p : patches) {
    std::vector<uint32_t> usable;
    for (uint32_t m : p.compatible_java_majors)
      if (m >= 8 && m <= 99) usable.push_back(m);
    // A patch naming no major from 8 to 99 sets no limit and must not empty the running set.
    if (usable.empty()) continue;
    if (!running || running->empty()) {
      running = usable;
      continue;
    }
    std::vector<uint32_t> kept;
    for (uint32_t m : *running)
      if (std::find(usable.begin(), usable.end(), m) != usable.end()) kept.push_back(m);
    running = kept.empty() ? usable : kept;
  }
  // Removes repeats while keeping the first-seen order.
  std::vector<uint32_t> out;
  if (running) {
    for (uint32_t m : *running)
      if (std::find(out.begin(), out.end(), m) == out.end()) out.push_back(m);
  }
  return out;
}

// Tries 21, 17 and 8 in that order, then takes the highest: {8, 17} gives 17 and {11, 16} gives
// 16. The empty test has to precede max_element, whose result could not be dereferenced.
std::optional<uint32_t> pick_preferred_java_major(const std::vector<uint32_t>& majors) {
  for (uint32_t preferred : {21u, 17u, 8u})
    if (std::find(majors.begin(), majors.end(), preferred) != majors.end()) return preferred;
  if (majors.empty()) return std::nullopt;
  return *std::max_element(majors.begin(), majors.end());
}

std::optional<uint32_t> preferred_java_major_for_patches(const std::vector<MetaPatch>& patches) {
  return pick_preferred_java_major(common_java_majors(patches));
}

Result<meta::VersionJson, meta::MetaError> apply_instance_patches(meta::VersionJson version,
                                                                  const InstancePatches& patches,
                                                                  const stdfs::path& game_dir) {
  if (patches.patches.size() > kMaxPatches) {
    return err(invalid("补丁数量过多（" + std::to_string(patches.patches.size()) + " 项，上限 " +
                       std::to_string(kMaxPatches) + "）"));
  }
  // All patches are checked before the version is touched, so a bad one stops the work before any
  // merge.
  for (const auto& p : patches.patches) {
    ORVI_TRY(ok, validate_meta_patch(p));
    (void)ok;
  }
  if (patches.patches.empty() && !patches.replace_lwjgl2) return version;

  const bool lwjgl3 = std::any_of(patches.patches.begin(), patches.patches.end(),
                                  [](const MetaPatch& p) { return text::rules::iequals_ascii(p.uid, "org.lwjgl3"); });
  if (patches.replace_lwjgl2 || lwjgl3) {
    // Runs before the merges, so libraries that the patches bring are not removed. The colon ends
    // the group name: "org.lwjgl.lwjgl:lwjgl:2.9.4" goes, "org.lwjgl:lwjgl:3.3.1" stays.
    std::erase_if(version.libraries, [](const meta::Library& l) { return l.name.starts_with("org.lwjgl.lwjgl:"); });
  }
  const stdfs::path local_dir = game_dir / "Orvi" / "libraries";
  std::vector<std::string> tweakers;
  std::vector<std::string> jvm_args;
  for (const auto& p : patches.patches) {
    // Each patch becomes a small version description laid over the result so far, so a later patch
    // is merged on top of the earlier ones.
    meta::VersionJson overlay;
    overlay.id = version.id;
    for (const auto& l : p.libraries) overlay.libraries.push_back(resolve_patch_library(l, local_dir, false));
    for (const auto& l : p.maven_files) overlay.libraries.push_back(resolve_patch_library(l, local_dir, true));
    if (p.main_jar) overlay.libraries.push_back(resolve_patch_library(*p.main_jar, local_dir, false));
    overlay.main_class = p.main_class;
    overlay.minecraft_arguments = p.minecraft_arguments;
    // Copied because version is moved into the merge, then put back so that patching does not
    // change the id.
    const std::string id = version.id;
    version = install::vanilla::merge_version_json(std::move(overlay), std::move(version));
    version.id = id;
    for (const auto& t : p.tweakers)
      if (std::find(tweakers.begin(), tweakers.end(), t) == tweakers.end()) tweakers.push_back(t);
    jvm_args.insert(jvm_args.end(), p.jvm_args.begin(), p.jvm_args.end());
  }
  // Waits until the merges are done, since a patch may bring its own minecraft_arguments and the
  // classes must go into the final arguments.
  if (!tweakers.empty()) add_tweak_classes(version, tweakers);
  if (!jvm_args.empty()) {
    if (!version.arguments) version.arguments = meta::Arguments{};
    // An empty JVM list first gets the natives path and class path; with the patch arguments alone
    // it would hold no "-cp".
    if (version.arguments->jvm.empty()) {
      for (const char* a : {"-Djava.library.path=${natives_directory}", "-cp", "${classpath}"}) {
        version.arguments->jvm.push_back(meta::Argument{std::string(a)});
      }
    }
    for (const auto& a : jvm_args) version.arguments->jvm.push_back(meta::Argument{a});
  }
  // Replaces the version's own Java requirement, and leaves it alone when no patch names a usable
  // major.
  if (auto major = preferred_java_major_for_patches(patches.patches)) {
    version.java_version = meta::JavaVersionReq{std::nullopt, *major};
  }
  return version;
}

}  // namespace launcher_core::instance
