/*
 * Keeps the notes of all worlds of a game directory in one JSON map and rewrites that map on each
 * save. Reading and saving share read_notes_file, whose result separates a missing file (an empty
 * map) from an unusable one (none): readers treat both as no notes, while saving first moves an
 * unusable file aside. Nothing is cached, so a save is a read, change and write of the whole file,
 * and two at once could lose one.
 */
#include "core/saves/notes.h"

#include <algorithm>

#include "base/log.h"
#include "core/fs/json_read.h"
#include "core/fs/read_file.h"
#include "core/text/unicode.h"

namespace launcher_core::saves::notes {

namespace {

namespace notes_stdfs = std::filesystem;
constexpr std::string_view kNotesLog = "launcher_core::saves";

// The first `limit` scalar values of valid UTF-8.
std::string notes_cut_chars(std::string_view s, size_t limit) {
  size_t chars = 0;
  for (size_t i = 0; i < s.size(); ++i) {
    // Bytes of the form 10xxxxxx continue a character and aren't counted, so a cut falls only
    // before a lead byte. For "aéb" with limit 2, the third lead byte sits at index 3 and the
    // first 3 bytes are kept.
    if ((static_cast<unsigned char>(s[i]) & 0xC0) == 0x80) continue;
    if (chars == limit) return std::string(s.substr(0, i));
    ++chars;
  }
  return std::string(s);
}

// The map, or nothing for a file that is there but cannot be read or parsed.
std::optional<std::map<std::string, WorldNotes>> read_notes_file(const notes_stdfs::path& game_dir) {
  auto bytes = fs::read_file_if_exists(notes_path(game_dir));
  if (!bytes) {
    log::warn(kNotesLog, "世界笔记读不了，当作没有", {{"error", bytes.error().message()}});
    return std::nullopt;
  }
  if (!bytes.value()) return std::map<std::string, WorldNotes>{};
  auto parsed = json::from_json<std::map<std::string, WorldNotes>>(*bytes.value());
  if (!parsed) {
    log::warn(kNotesLog, "世界笔记读不了，当作没有", {{"error", parsed.error().to_string()}});
    return std::nullopt;
  }
  return std::move(parsed).value();
}

}  // namespace

std::string NotesError::to_string() const {
  if (kind == Kind::Path && path) return path->to_string();
  return "保存世界笔记失败";
}

notes_stdfs::path notes_path(const notes_stdfs::path& game_dir) { return game_dir / "Orvi" / "world-notes.json"; }

std::map<std::string, WorldNotes> load_world_notes(const notes_stdfs::path& game_dir) {
  return read_notes_file(game_dir).value_or(std::map<std::string, WorldNotes>{});
}

WorldNotes world_notes_for(const notes_stdfs::path& game_dir, std::string_view folder) {
  auto all = load_world_notes(game_dir);
  auto found = all.find(std::string(folder));
  return found == all.end() ? WorldNotes{} : found->second;
}

WorldNotes tidy_notes(WorldNotes notes) {
  if (notes.places.size() > kMaxPlaces) notes.places.resize(kMaxPlaces);
  for (auto& p : notes.places) {
    // Trimming comes before the cut so that leading blanks don't use up the limit.
    p.name = notes_cut_chars(text::trim(p.name), kMaxPlaceName);
    p.x = std::clamp(p.x, -30000000, 30000000);
    p.y = std::clamp(p.y, -4096, 4096);
    p.z = std::clamp(p.z, -30000000, 30000000);
  }
  std::vector<Todo> todos;
  for (auto& t : notes.todos) {
    // The limit counts kept to-dos, so blank ones before it don't take a slot.
    if (todos.size() == kMaxTodos) break;
    t.text = notes_cut_chars(text::trim(t.text), kMaxTodoText);
    if (!t.text.empty()) todos.push_back(std::move(t));
  }
  notes.todos = std::move(todos);
  // Only the end is trimmed; leading blanks and indentation of the free text survive.
  notes.text = notes_cut_chars(text::trim_end(notes.text), kMaxNoteText);
  return notes;
}

bool notes_empty(const WorldNotes& notes) {
  return notes.places.empty() && notes.todos.empty() && text::trim(notes.text).empty();
}

Result<WorldNotes, NotesError> save_world_notes(const notes_stdfs::path& game_dir, std::string_view folder,
                                                WorldNotes notes, uint64_t now_ms) {
  // Only the check matters here: the map key is the folder as given, and a refused name leaves the
  // file untouched.
  auto name = paths::push_safe_segment(folder);
  if (!name) return err(NotesError{NotesError::Kind::Path, name.error(), ""});
  notes = tidy_notes(std::move(notes));
  const auto path = notes_path(game_dir);
  auto all = read_notes_file(game_dir);
  if (!all) {
    // The other worlds' notes stay readable in the set-aside copy.
    if (auto moved = fs::move_aside_as_corrupt(path, now_ms); !moved)
      return err(NotesError{NotesError::Kind::Write, std::nullopt, moved.error()});
    // After the move the new file starts with this world alone.
    all.emplace();
  }
  if (notes_empty(notes)) {
    // Erasing a world that has no entry is harmless, and the file is written either way.
    all->erase(std::string(folder));
  } else {
    (*all)[std::string(folder)] = notes;
  }
  if (auto written = fs::atomic::atomic_write(path, json::to_json_pretty(*all) + "\n"); !written)
    return err(NotesError{NotesError::Kind::Write, std::nullopt, written.error().to_string()});
  return notes;
}

std::optional<NoteLine> note_line(const WorldNotes& notes) {
  for (const auto& t : notes.todos)
    if (!t.done) return NoteLine{NoteKind::Todo, t.text};
  std::string_view rest = notes.text;
  while (true) {
    const size_t end = rest.find('\n');
    // On the last line end is npos, and substr then takes everything left. "\n base\nx" skips the
    // blank first line and gives "base".
    const auto line = text::trim(rest.substr(0, end));
    if (!line.empty()) return NoteLine{NoteKind::Text, std::string(line)};
    if (end == std::string_view::npos) return std::nullopt;
    rest.remove_prefix(end + 1);
  }
}

}  // namespace launcher_core::saves::notes
