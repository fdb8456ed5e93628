/*
 * Turns one stored launch record and its side texts into the bytes of a zip held in memory.
 * build_diagnostic_bundle classifies the texts as read, then passes them and the record's strings
 * through a Context, which tells redact_for_bundle which paths and server address to hide. libzip
 * reads the resulting strings in place, so they have to outlive the archive. Closing the archive
 * writes the zip into a buffer source, and the result is read back from there.
 */
#include "core/launch/diagnostics/bundle.h"

#include <zip.h>

#include <cmath>
#include <memory>

#include "core/launch/diagnostics/crash.h"
#include "core/redact.h"
#include "core/text/replace.h"
#include "core/text/unicode.h"

namespace launcher_core::launch::diagnostics {

namespace stdfs = std::filesystem;
using record::RecordIoError;

namespace {

using text::replace_all;

// Without a chat marker the text comes back byte for byte. With one, the remaining lines are
// joined again by "\n", so "\r\n" endings and a final newline are lost: "a\r\n[CHAT] hi\r\nb\n"
// becomes "a\nb".
std::string drop_chat_lines(std::string_view text) {
  if (text.find("[CHAT]") == std::string_view::npos) return std::string(text);
  std::string out;
  bool first = true;
  size_t pos = 0;
  while (pos < text.size()) {
    const size_t nl = text.find('\n', pos);
    std::string_view line = text.substr(pos, nl == std::string_view::npos ? std::string_view::npos : nl - pos);
    pos = nl == std::string_view::npos ? text.size() : nl + 1;
    if (nl != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
    if (line.find("[CHAT]") != std::string_view::npos) continue;
    // A flag rather than out.empty(), because a kept blank first line leaves out empty and still
    // needs its newline.
    if (!first) out.push_back('\n');
    out.append(line);
    first = false;
  }
  return out;
}

// Replaces three spellings of the path: as written, with forward slashes, and with doubled
// backslashes as in escaped strings. For C:\g these are C:\g, C:/g and C:\\g. An absent or empty
// path, or one that is not valid UTF-8, leaves the text unchanged.
std::string replace_path(std::string text, const std::optional<stdfs::path>& path, std::string_view placeholder) {
  if (!path || path->empty()) return text;
  const std::string written = path->string();
  if (!text::is_valid_utf8(written)) return text;
  text = replace_all(text, written, placeholder);
  text = replace_all(text, replace_all(written, "\\", "/"), placeholder);
  text = replace_all(text, replace_all(written, "\\", "\\\\"), placeholder);
  return text;
}

// The values to hide, bundled so that summary and the log texts are redacted in the same way.
// server stays empty unless the launch was a quick play onto a server.
struct Context {
  std::optional<stdfs::path> game_dir;
  std::optional<stdfs::path> home;
  std::optional<std::string> server;
  std::string operator()(std::string_view t) const { return redact_for_bundle(t, game_dir, home, server); }
};

void opt_string(json::Writer& w, const std::optional<std::string>& v, const Context& r) {
  if (v) w.string(r(*v));
  else w.null();
}

// Writes every key for every record, in alphabetical order, with null for an absent value, so
// readers can rely on a fixed set of keys. Strings taken from the record go through r; enum names
// and the launcher version are written as they are.
std::string summary(const record::LaunchRecord& rec, CrashKind kind, const Context& r, std::string_view version) {
  std::string out;
  json::Writer w(out, true);
  w.begin_object();
  w.key("diagnosis");
  w.string(json::enum_to_string(kind));
  w.key("endedAt");
  if (rec.ended_at && std::isfinite(*rec.ended_at)) w.number(*rec.ended_at);
  else w.null();
  w.key("error");
  opt_string(w, rec.error, r);
  w.key("errorCode");
  opt_string(w, rec.error_code, r);
  w.key("exitCode");
  if (rec.exit_code) w.integer(static_cast<int64_t>(*rec.exit_code));
  else w.null();
  w.key("gameVersion");
  w.string(r(rec.game_version));
  w.key("javaVersion");
  opt_string(w, rec.java_version, r);
  w.key("launcherVersion");
  w.string(version);
  w.key("loader");
  opt_string(w, rec.loader, r);
  w.key("memoryMb");
  if (rec.memory_mb) w.integer(static_cast<uint64_t>(*rec.memory_mb));
  else w.null();
  w.key("mods");
  w.begin_array();
  for (const auto& m : rec.mods) {
    w.begin_object();
    w.key("enabled");
    w.boolean(m.enabled);
    w.key("fileName");
    w.string(r(m.file_name));
    w.key("source");
    if (m.source) w.string(json::enum_to_string(*m.source));
    else w.null();
    w.key("title");
    w.string(r(m.title));
    w.key("version");
    opt_string(w, m.version, r);
    w.end_object();
  }
  w.end_array();
  w.key("outcome");
  w.string(json::enum_to_string(rec.outcome));
  w.key("reachedWorld");
  w.boolean(rec.reached_world);
  w.key("startedAt");
  w.number(rec.started_at);  // a non-finite value is written as null
  w.end_object();
  return out;
}

// Copies the message at once, since the string from zip_error_strerror belongs to e and is gone
// after zip_error_fini or once the archive is freed.
RecordIoError zip_error(zip_error_t* e) {
  return RecordIoError{std::make_error_code(std::errc::io_error), std::string("zip: ") + zip_error_strerror(e)};
}

// Adds one deflated entry without a time of its own (the format's earliest date).
bool add_entry(zip_t* archive, const char* name, const std::string& data, RecordIoError& error) {
  // The last argument 0 means libzip neither copies nor frees the data, so the caller's string
  // must stay unchanged until the archive is closed or discarded.
  zip_source_t* src = zip_source_buffer(archive, data.data(), data.size(), 0);
  if (!src) {
    error = zip_error(zip_get_error(archive));
    return false;
  }
  const zip_int64_t index = zip_file_add(archive, name, src, ZIP_FL_ENC_UTF_8);
  if (index < 0) {
    // zip_file_add takes over the source only when it succeeds; after a failure it still belongs
    // to this function.
    zip_source_free(src);
    error = zip_error(zip_get_error(archive));
    return false;
  }
  // 1980-01-01 00:00:00 in MS-DOS form: date ((1980-1980)<<9)|(1<<5)|1, time 0.
  if (zip_set_file_compression(archive, static_cast<zip_uint64_t>(index), ZIP_CM_DEFLATE, 6) < 0 ||
      zip_file_set_dostime(archive, static_cast<zip_uint64_t>(index), 0, (1 << 5) | 1, 0) < 0) {
    error = zip_error(zip_get_error(archive));
    return false;
  }
  return true;
}

}  // namespace

std::string redact_for_bundle(std::string_view text, const std::optional<stdfs::path>& game_dir,
                              const std::optional<stdfs::path>& home, const std::optional<std::string>& server) {
  std::string out = drop_chat_lines(redact::redact(text));
  // The game directory goes before the home folder because it may lie inside it. With home /home/u
  // and game /home/u/mc, "/home/u/mc/logs" becomes "<game-dir>/logs"; the other order would give
  // "<home>/mc/logs".
  out = replace_path(std::move(out), game_dir, "<game-dir>");
  out = replace_path(std::move(out), home, "<home>");
  if (server && !server->empty()) out = replace_all(out, *server, "<server>");
  return out;
}

Result<std::string, RecordIoError> build_diagnostic_bundle(const stdfs::path& game_dir, std::string_view record_id,
                                                           const std::optional<stdfs::path>& home,
                                                           std::string_view launcher_version) {
  auto texts = read_record_texts(game_dir, record_id);
  if (!texts) return err(std::move(texts).error());
  // Runs on the texts before redaction, so dropped lines and placeholders cannot change the
  // diagnosis.
  const CrashKind kind = classify_crash(texts->record, texts->output, texts->crash_report);
  Context r{game_dir, home, std::nullopt};
  if (texts->record.quick_play && texts->record.quick_play->kind == record::QuickPlayRecord::Kind::Server) {
    r.server = texts->record.quick_play->address;
  }
  // The entry data must live until the archive is closed.
  std::vector<std::pair<const char*, std::string>> entries;
  entries.emplace_back("record.json", summary(texts->record, kind, r, launcher_version));
  if (texts->output) entries.emplace_back("game.log", r(*texts->output));
  if (texts->crash_report) entries.emplace_back("crash-report.txt", r(*texts->crash_report));

  zip_error_t ze;
  zip_error_init(&ze);
  zip_source_t* buffer = zip_source_buffer_create(nullptr, 0, 0, &ze);
  if (!buffer) {
    RecordIoError e = zip_error(&ze);
    zip_error_fini(&ze);
    return err(std::move(e));
  }
  // Closing the archive releases its reference to the buffer. This second reference keeps the
  // buffer alive so that the zip can be read out afterwards.
  zip_source_keep(buffer);
  std::unique_ptr<zip_source_t, void (*)(zip_source_t*)> keep(buffer, &zip_source_free);
  zip_t* archive = zip_open_from_source(buffer, ZIP_TRUNCATE, &ze);
  if (!archive) {
    RecordIoError e = zip_error(&ze);
    zip_error_fini(&ze);
    return err(std::move(e));
  }
  zip_error_fini(&ze);
  RecordIoError error;
  for (const auto& [name, data] : entries) {
    if (!add_entry(archive, name, data, error)) {
      // Drops the archive without writing it, so a failed entry never yields a partial bundle.
      zip_discard(archive);
      return err(std::move(error));
    }
  }
  // The entries are read and compressed here, not when they are added. A failed close leaves the
  // archive open, so the error is copied first and the archive then discarded.
  if (zip_close(archive) < 0) {
    error = zip_error(zip_get_error(archive));
    zip_discard(archive);
    return err(std::move(error));
  }
  zip_stat_t st;
  if (zip_source_stat(buffer, &st) < 0 || zip_source_open(buffer) < 0) return err(zip_error(zip_source_error(buffer)));
  std::string bytes(static_cast<size_t>(st.size), '\0');
  const zip_int64_t n = zip_source_read(buffer, bytes.data(), st.size);
  zip_source_close(buffer);
  // A short read counts as a failure, so the caller gets a whole zip or an error.
  if (n < 0 || static_cast<zip_uint64_t>(n) != st.size) return err(zip_error(zip_source_error(buffer)));
  return bytes;
}

}  // namespace launcher_core::launch::diagnostics
