// World notes (`launcher_core::saves::notes`): per world a free text, named places and a to-do
// list, all worlds of a game directory in one file, Orvi/world-notes.json, keyed by world folder
// name. Saving tidies the notes (trimmed, cut to their limits, empty to-dos dropped), stores them
// or, when nothing is left, removes the world's entry, and rewrites the whole file atomically; a
// file that cannot be read is set aside (never overwritten) before the first write. Reading never
// fails: no usable file is no notes. The one line shown under a world's name comes from here too.
// Blocking; callers serialise saves of one game directory.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "core/fs/atomic.h"
#include "core/json/json.h"
#include "core/paths.h"

namespace launcher_core::saves::notes {

enum class Dimension { Overworld, Nether, End };
ORVI_JSON_ENUM(Dimension, {Dimension::Overworld, "overworld"}, {Dimension::Nether, "nether"}, {Dimension::End, "end"})
constexpr std::string_view orvi_registry_module(const Dimension*) { return "launcher_core::saves::notes"; }

struct Place {
  std::string name;
  int32_t x = 0;
  int32_t y = 0;
  int32_t z = 0;
  Dimension dimension = Dimension::Overworld;
  bool operator==(const Place&) const = default;
};
ORVI_JSON_RECORD(Place, "Place", ORVI_FIELD(name, "name"), ORVI_FIELD(x, "x"), ORVI_FIELD(y, "y"), ORVI_FIELD(z, "z"),
                 ORVI_FIELD(dimension, "dimension", json::kDefault))
constexpr std::string_view orvi_registry_module(const Place*) { return "launcher_core::saves::notes"; }
constexpr std::string_view orvi_registry_doc(const Place*) { return " 一个坐标（基地、矿洞、村庄……）"; }

struct Todo {
  std::string text;
  bool done = false;
  bool operator==(const Todo&) const = default;
};
ORVI_JSON_RECORD(Todo, "Todo", ORVI_FIELD(text, "text"), ORVI_FIELD(done, "done", json::kDefault))
constexpr std::string_view orvi_registry_module(const Todo*) { return "launcher_core::saves::notes"; }

struct WorldNotes {
  std::vector<Place> places;
  std::vector<Todo> todos;
  std::string text;
  bool operator==(const WorldNotes&) const = default;
};
ORVI_JSON_RECORD(WorldNotes, "WorldNotes", ORVI_FIELD(places, "places", json::kDefault),
                 ORVI_FIELD(todos, "todos", json::kDefault), ORVI_FIELD(text, "text", json::kDefault))
constexpr std::string_view orvi_registry_module(const WorldNotes*) { return "launcher_core::saves::notes"; }
constexpr std::string_view orvi_registry_doc(const WorldNotes*) { return " 一个世界的笔记"; }

inline constexpr size_t kMaxPlaces = 50;
inline constexpr size_t kMaxPlaceName = 40;
inline constexpr size_t kMaxTodos = 100;
inline constexpr size_t kMaxTodoText = 200;
inline constexpr size_t kMaxNoteText = 5000;

struct NotesError {
  enum class Kind { Path, Write };
  Kind kind = Kind::Write;
  std::optional<paths::SafePathError> path;
  std::string cause;  // Write: the writer's error (kept out of the display text)
  // Path: the name check's text; Write: "保存世界笔记失败".
  std::string to_string() const;
};

// Where the line under a world's name comes from.
enum class NoteKind { Todo, Text };
ORVI_JSON_ENUM(NoteKind, {NoteKind::Todo, "todo", " 第一条没做完的待办"}, {NoteKind::Text, "text", " 随手记的第一行"})
constexpr std::string_view orvi_registry_module(const NoteKind*) { return "launcher_core::saves::notes"; }

struct NoteLine {
  NoteKind kind = NoteKind::Text;
  std::string text;
  bool operator==(const NoteLine&) const = default;
};
ORVI_JSON_RECORD(NoteLine, "NoteLine", ORVI_FIELD(kind, "kind"), ORVI_FIELD(text, "text"))
constexpr std::string_view orvi_registry_module(const NoteLine*) { return "launcher_core::saves::notes"; }
constexpr std::string_view orvi_registry_doc(const NoteLine*) { return " 首页世界名下面那一行"; }

std::filesystem::path notes_path(const std::filesystem::path& game_dir);

// The notes of every world; empty (with the warning "世界笔记读不了，当作没有") for a file that
// cannot be read or parsed.
std::map<std::string, WorldNotes> load_world_notes(const std::filesystem::path& game_dir);
// One world's notes, empty when it has none.
WorldNotes world_notes_for(const std::filesystem::path& game_dir, std::string_view folder);

// The notes cut to their limits.
WorldNotes tidy_notes(WorldNotes notes);
bool notes_empty(const WorldNotes& notes);

// Stores (or, when empty, removes) one world's notes; returns them as stored. `now_ms` names the
// copy of an unreadable file that is set aside first.
Result<WorldNotes, NotesError> save_world_notes(const std::filesystem::path& game_dir, std::string_view folder,
                                                WorldNotes notes, uint64_t now_ms);

// The first to-do not done, else the first non-blank line of the text (trimmed), else none.
std::optional<NoteLine> note_line(const WorldNotes& notes);

}  // namespace launcher_core::saves::notes
