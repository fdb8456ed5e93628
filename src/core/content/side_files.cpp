/*
 * Reads and rewrites the small files that hold an instance's content records, locks, shader choice
 * and resource-pack list, and edits the in-memory copy that a content change works on.
 * load_content_state gathers that copy into a transaction, the planning helpers adjust it, and the
 * text builders turn values back into file contents. The JSON readers answer damage with a warning
 * and an empty value, so a writer has to move a damaged file away before replacing it. Items are
 * keyed by their name without the disabled suffix, while the path on disk carries it.
 */
#include "core/content/side_files.h"

#include <sys/stat.h>

#include "base/log.h"
#include "core/fs/json_read.h"
#include "core/fs/read_file.h"
#include "core/text/unicode.h"

namespace launcher_core::content {
namespace {

constexpr std::string_view kSideLog = "launcher_core::content";

// Follows symbolic links, so a link whose target is gone counts as absent.
bool meta_readable(const std::filesystem::path& p) {
  struct stat st;
  return ::stat(p.c_str(), &st) == 0;
}

// Does not follow links: a link to a folder is no real folder here, unlike in meta_readable.
bool side_is_real_folder(const std::filesystem::path& p) {
  struct stat st;
  return ::lstat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Lines split at "\n", a "\r" before it dropped, no empty last line after a final "\n".
std::vector<std::string> split_lines(std::string_view text) {
  // Blank lines inside the text are kept: "a\r\n\r\nb\n" gives "a", "" and "b". Without a final
  // "\n" the last `start` lands one past the end, which also ends the loop.
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.emplace_back(line);
    start = end + 1;
  }
  return lines;
}

// Ends every line with "\n", so text passed through split_lines and back loses its "\r" and gains
// a final newline; no lines give an empty text.
std::string join_lines(const std::vector<std::string>& lines) {
  std::string out;
  for (const auto& l : lines) {
    out += l;
    out += '\n';
  }
  return out;
}

// The first matching line wins and is split at its first "=", so a value may contain more of them:
// "shaderPack = a\=b.zip" yields "a\=b.zip", still escaped.
std::optional<std::string> property_value(const std::vector<std::string>& lines, std::string_view key) {
  for (const auto& line : lines) {
    const auto eq = line.find('=');
    if (eq == std::string::npos) continue;
    if (text::trim(std::string_view(line).substr(0, eq)) == key) return std::string(text::trim(std::string_view(line).substr(eq + 1)));
  }
  return std::nullopt;
}

// `from` must not be empty, or the search would match forever. Stepping past the inserted text is
// what lets "\" become "\\" without the result being matched again.
std::string replace_all(std::string s, std::string_view from, std::string_view to) {
  size_t pos = 0;
  while ((pos = s.find(from, pos)) != std::string::npos) {
    s.replace(pos, from.size(), to);
    pos += to.size();
  }
  return s;
}

// Backslashes go first; otherwise those added for "=" and ":" would be doubled as well. The name
// "a\b=c" becomes "a\\b\=c".
std::string escape_property(std::string_view v) {
  return replace_all(replace_all(replace_all(std::string(v), "\\", "\\\\"), "=", "\\="), ":", "\\:");
}
// Undoes escape_property in the reverse order, with backslashes last, so a doubled backslash still
// marks an escaped one while the other two are resolved.
std::string unescape_property(std::string_view v) {
  return replace_all(replace_all(replace_all(std::string(v), "\\:", ":"), "\\=", "="), "\\\\", "\\");
}

constexpr std::string_view kResourcePacksPrefix = "resourcePacks:";

// A text as JSON, or the warning's error text.
template <class T>
std::optional<T> read_side_json(const std::filesystem::path& file, std::string_view warning) {
  auto bytes = fs::read_file_if_exists(file, 64u << 20);
  if (!bytes) {
    log::warn(kSideLog, warning, {{"error", fs::JsonReadError::io(file, bytes.error()).to_string() + "：" + bytes.error().message()}});
    return std::nullopt;
  }
  // An absent file is normal and gives no warning, but the caller gets the same nullopt as for an
  // unreadable or damaged one.
  if (!*bytes) return std::nullopt;
  auto parsed = json::from_json<T>(**bytes);
  if (!parsed) {
    log::warn(kSideLog, warning, {{"error", fs::JsonReadError::parse_error(file, parsed.error()).to_string() + "：" + parsed.error().to_string()}});
    return std::nullopt;
  }
  return std::move(parsed).value();
}

}  // namespace

// Serves both as the key into the content records and as the item's path relative to the instance;
// a switched-off file needs kDisabledSuffix added for the path.
std::string item_key(ContentKind kind, std::string_view file_name) {
  return std::string(kind_folder(kind)) + "/" + std::string(file_name);
}

std::filesystem::path content_dir_for_kind(const std::filesystem::path& instance_dir, ContentKind kind) {
  return instance_dir / std::string(kind_folder(kind));
}
std::filesystem::path content_records_path(const std::filesystem::path& instance_dir) {
  return instance_dir / "Orvi" / "content.json";
}
std::filesystem::path content_locks_path(const std::filesystem::path& instance_dir) {
  return instance_dir / "Orvi" / "content-locks.json";
}

// Takes the name without the suffix and tries it as it stands first, so an enabled file wins when
// both forms exist. The returned flag tells which form was found.
Result<LocatedFile, ContentError> locate_content_file(const std::filesystem::path& instance_dir, ContentKind kind,
                                                      std::string_view file_name) {
  const auto dir = content_dir_for_kind(instance_dir, kind);
  auto plain = paths::join_relative_safe(dir, file_name);
  if (!plain) return err(ContentError::unsafe_path(plain.error()));
  if (meta_readable(*plain)) return LocatedFile{*plain, false};
  auto off = paths::join_relative_safe(dir, std::string(file_name) + std::string(kDisabledSuffix));
  if (!off) return err(ContentError::unsafe_path(off.error()));
  // Only a file is switched off by its name; a folder "x.disabled" is the pack "x.disabled".
  if (meta_readable(*off) && !side_is_real_folder(*off)) return LocatedFile{*off, true};
  return err(ContentError::not_found(std::string(file_name)));
}

// Unlike the lenient readers, this passes failures on: nullopt means the file is absent, while
// text that is not UTF-8 is refused rather than treated as empty, so an edit cannot replace
// contents it did not understand.
Result<std::optional<std::string>, ContentError> read_optional_file(const std::filesystem::path& path) {
  auto bytes = fs::read_file_if_exists(path);
  if (!bytes) return err(ContentError::io(path, bytes.error()));
  if (!*bytes) return std::optional<std::string>{};
  if (!text::is_valid_utf8(**bytes)) {
    const std::string name = fs::display_path(path.filename());
    return err(ContentError::refusal("「" + name + "」里有认不出的字符，没法安全地改", "odd_text", {{"name", name}}));
  }
  return std::move(bytes).value();
}

ContentRecords read_content_records(const std::filesystem::path& instance_dir) {
  return read_side_json<ContentRecords>(content_records_path(instance_dir), "内容记录读不了，按空记录处理")
      .value_or(ContentRecords{});
}

std::set<std::string> read_content_locks(const std::filesystem::path& instance_dir) {
  return read_side_json<std::set<std::string>>(content_locks_path(instance_dir), "锁定记录读不了，按未锁定处理")
      .value_or(std::set<std::string>{});
}

std::string content_locks_text(const std::set<std::string>& locks) { return json::to_json_pretty(locks) + "\n"; }
std::string content_records_text(const ContentRecords& records) { return json::to_json_pretty(records) + "\n"; }

// These checks parse into the same types the records are stored as, so a text that the record or
// lock reader would drop as damaged also counts as unsound for set_aside_if_damaged.
bool content_records_sound(std::string_view text) { return json::from_json<ContentRecords>(text).ok(); }
bool content_locks_sound(std::string_view text) { return json::from_json<std::set<std::string>>(text).ok(); }
bool history_sound(std::string_view text) { return json::from_json<std::vector<HistoryEntry>>(text).ok(); }

void set_aside_if_damaged(const std::filesystem::path& file, bool (*sound)(std::string_view), const Clock& clock) {
  auto bytes = fs::read_file_if_exists(file, 64u << 20);
  // An absent file or a sound one stays where it is.
  if (bytes && (!*bytes || sound(**bytes))) return;
  // When reading failed and the path cannot be examined either, there is nothing to move. A file
  // that exists but could not be read goes on to be moved aside.
  if (!bytes && !meta_readable(file)) return;
  auto aside = fs::move_aside_as_corrupt(file, clock.now_unix_ms());
  if (aside) {
    log::warn(kSideLog, "读不了的记录文件挪到一边再写新的", {{"file", fs::display_path(file)}, {"aside", fs::display_path(*aside)}});
  } else {
    // A failed move is logged and not returned, so the caller's write goes ahead regardless.
    log::warn(kSideLog, "挪开读不了的记录文件失败", {{"file", fs::display_path(file)}, {"error", aside.error()}});
  }
}

Status<ContentError> write_content_locks(const std::filesystem::path& instance_dir, const std::set<std::string>& locks,
                                         const Clock& clock) {
  const auto file = content_locks_path(instance_dir);
  // Has to come before the write: a damaged lock file reads as no locks, and writing directly
  // would replace its contents with a set built from that empty reading.
  set_aside_if_damaged(file, content_locks_sound, clock);
  if (auto w = fs::atomic::atomic_write(file, content_locks_text(locks)); !w) return err(ContentError::write(w.error()));
  return ok_unit();
}

std::optional<std::string> read_shader_settings(const std::filesystem::path& instance_dir) {
  auto bytes = fs::read_file_if_exists(instance_dir / "config" / "iris.properties", 16u << 20);
  if (!bytes || !*bytes || !text::is_valid_utf8(**bytes)) return std::nullopt;
  const auto lines = split_lines(**bytes);
  // Just the exact value "false" switches shaders off; a missing enableShaders line leaves the
  // named pack in force.
  if (property_value(lines, "enableShaders") == std::optional<std::string>("false")) return std::nullopt;
  auto pack = property_value(lines, "shaderPack");
  if (!pack) return std::nullopt;
  std::string name = unescape_property(*pack);
  if (name.empty()) return std::nullopt;
  return name;
}

// Rewrites the matching lines in place, duplicates included, and appends a setting that no line
// held. For b.zip, "shaderPack=a.zip\nx=1\n" becomes
// "shaderPack=b.zip\nx=1\nenableShaders=true\n". Without a pack just enableShaders is written, so
// an existing shaderPack line keeps its name.
std::string set_shader_pack_option(std::string_view existing, const std::optional<std::string>& pack) {
  std::vector<std::pair<std::string, std::string>> settings = {{"enableShaders", pack ? "true" : "false"}};
  if (pack) settings.emplace_back("shaderPack", *pack);
  std::vector<bool> seen(settings.size(), false);
  auto lines = split_lines(existing);
  for (auto& line : lines) {
    const auto eq = line.find('=');
    if (eq == std::string::npos) continue;
    // `key` is a view into `line`, which the assignment below overwrites; the break after it keeps
    // the stale view from being compared again.
    const std::string_view key = text::trim(std::string_view(line).substr(0, eq));
    for (size_t i = 0; i < settings.size(); ++i) {
      if (key == settings[i].first) {
        line = settings[i].first + "=" + escape_property(settings[i].second);
        seen[i] = true;
        break;
      }
    }
  }
  for (size_t i = 0; i < settings.size(); ++i)
    if (!seen[i]) lines.push_back(settings[i].first + "=" + escape_property(settings[i].second));
  return join_lines(lines);
}

std::vector<std::string> read_options_resource_packs(const std::filesystem::path& instance_dir) {
  auto bytes = fs::read_file_if_exists(instance_dir / "options.txt", 16u << 20);
  if (!bytes || !*bytes || !text::is_valid_utf8(**bytes)) return {};
  for (const auto& line : split_lines(**bytes)) {
    if (!line.starts_with(kResourcePacksPrefix)) continue;
    auto entries = json::from_json<std::vector<std::string>>(std::string_view(line).substr(kResourcePacksPrefix.size()));
    // The first resourcePacks line decides. If its list does not parse, the result is empty and
    // later lines are not tried.
    return entries ? std::move(entries).value() : std::vector<std::string>{};
  }
  return {};
}

// Other lines keep their text and order. If several lines carry the prefix, all receive the new
// list, so the reader's choice of the first one stays correct.
std::string set_resource_packs_option(std::string_view existing, const std::vector<std::string>& entries) {
  const std::string line_text = std::string(kResourcePacksPrefix) + json::to_json(entries);
  auto lines = split_lines(existing);
  bool replaced = false;
  for (auto& line : lines) {
    if (line.starts_with(kResourcePacksPrefix)) {
      line = line_text;
      replaced = true;
    }
  }
  if (!replaced) lines.push_back(line_text);
  return join_lines(lines);
}

ContentTxn load_content_state(const std::filesystem::path& instance_dir) {
  return load_content_state(ContentPaths{instance_dir, {}, {}});
}

// Cannot fail: whatever is missing or unreadable arrives as an empty value. The original_ copies
// keep the state as read, so edits to the working fields can be told apart from it. Records live
// under home_dir(), the game's own settings under root.
ContentTxn load_content_state(const ContentPaths& paths) {
  ContentTxn txn;
  txn.records = read_content_records(paths.home_dir());
  txn.original_records = txn.records;
  txn.shader = read_shader_settings(paths.root);
  txn.original_shader = txn.shader;
  txn.resource_packs = read_options_resource_packs(paths.root);
  txn.original_resource_packs = txn.resource_packs;
  return txn;
}

// A mod's state rests on its file name alone; a shader pack must also be the selected one, and a
// resource pack must be listed as "file/" plus its name.
bool is_item_active(const std::optional<std::string>& shader, const std::vector<std::string>& resource_packs,
                    ContentKind kind, std::string_view file_name, bool disabled) {
  switch (kind) {
    case ContentKind::Mod: return !disabled;
    case ContentKind::Shader: return !disabled && shader && *shader == file_name;
    case ContentKind::ResourcePack: {
      if (disabled) return false;  // the game does not see "x.zip.disabled" as "x.zip"
      const std::string entry = "file/" + std::string(file_name);
      for (const auto& e : resource_packs)
        if (e == entry) return true;
      return false;
    }
  }
  return false;
}

void set_item_active(std::optional<std::string>& shader, std::vector<std::string>& resource_packs, ContentKind kind,
                     std::string_view file_name, bool active) {
  switch (kind) {
    // Nothing to set for a mod, since is_item_active looks at its disabled flag alone.
    case ContentKind::Mod: return;
    case ContentKind::Shader:
      if (active) shader = std::string(file_name);
      else if (shader && *shader == file_name) shader.reset();
      return;
    case ContentKind::ResourcePack: {
      const std::string entry = "file/" + std::string(file_name);
      // Erasing first prevents duplicates and moves a pack that is activated again to the end:
      // vanilla, a, b becomes vanilla, b, a when a is activated.
      std::erase(resource_packs, entry);
      if (active) {
        // A list that would hold this pack alone gets "vanilla" in front, so activating a.zip on
        // an empty list gives "vanilla", "file/a.zip".
        if (resource_packs.empty()) resource_packs.push_back("vanilla");
        resource_packs.push_back(entry);
      }
      return;
    }
  }
}

Result<FileRef, ContentError> plan_take_content_file(ContentTxn& txn, ContentKind kind, std::string_view file_name,
                                                     bool disabled, std::string sha1) {
  // Must be read before the next line clears the selection, because the returned FileRef carries
  // it and a rollback uses it to activate the item again.
  const bool was_active = is_item_active(txn.shader, txn.resource_packs, kind, file_name, disabled);
  set_item_active(txn.shader, txn.resource_packs, kind, file_name, false);
  // On a refusal here the selection in `txn` has already been changed, so a caller has to drop the
  // transaction rather than commit it.
  if (auto safe = paths::push_safe_segment(file_name); !safe) return err(ContentError::unsafe_path(safe.error()));
  txn.journal.take(item_key(kind, file_name) + (disabled ? std::string(kDisabledSuffix) : std::string()), sha1);
  std::optional<Record> record;
  // The journal path above has the suffix, the record key does not: a switched-off a.zip is taken
  // as a.zip.disabled but its record is found under a.zip. The record moves into the FileRef, from
  // which a rollback can put it back.
  if (auto it = txn.records.find(item_key(kind, file_name)); it != txn.records.end()) {
    record = std::move(it->second);
    txn.records.erase(it);
  }
  return FileRef{std::string(file_name), std::move(sha1), disabled, was_active, std::move(record)};
}

}  // namespace launcher_core::content
