// World notes: the limits a save applies, an empty save removing the world's entry, an unreadable
// file set aside (not overwritten) before the first write, a refused folder name, and the line
// shown under a world's name.
#include <gtest/gtest.h>

#include <string>

#include "core/saves/notes.h"
#include "support/temp_dir.h"

namespace {

namespace wn = launcher_core::saves::notes;
namespace notes_stdfs = std::filesystem;

// Takes a string as the unit because a character such as 家 is several bytes long, which the
// count-and-char constructor of std::string can't repeat.
std::string notes_repeat(const std::string& s, size_t n) {
  std::string out;
  for (size_t i = 0; i < n; ++i) out += s;
  return out;
}

TEST(WorldNotes, ASaveTidiesToTheLimits) {
  wn::WorldNotes in;
  for (int i = 0; i < 60; ++i) in.places.push_back({"p" + std::to_string(i), 0, 0, 0, wn::Dimension::Overworld});
  // The name has 45 characters after trimming and is cut to 40 characters, not bytes, so no
  // character is split. Each coordinate lies past its limit and is clamped: 40000000 to 30000000,
  // -5000 to -4096, -31000000 to -30000000.
  in.places[0] = {"  " + notes_repeat("家", 45) + " ", 40000000, -5000, -31000000, wn::Dimension::Nether};
  in.todos.push_back({"   ", false});
  for (int i = 0; i < 120; ++i) {
    // Real and empty items alternate to show that blanks go before the limit is applied. Cutting
    // to 100 first would leave only t0 to t49.
    in.todos.push_back({" t" + std::to_string(i) + " ", i == 0});
    in.todos.push_back({"", false});
  }
  // This item sits behind the 120 others and is lost to the count limit, so the cut to 200
  // characters is checked by itself at the end of the test.
  in.todos.push_back({notes_repeat("x", 201), false});
  // The limit is 5000 characters: "  lead" and its line break take 7, which leaves 4993 of the
  // y's. Blanks at the start survive.
  in.text = "  lead\n" + notes_repeat("y", 5001) + "\n\n  ";
  const wn::WorldNotes out = wn::tidy_notes(in);
  ASSERT_EQ(out.places.size(), 50u);
  EXPECT_EQ(out.places[0], (wn::Place{notes_repeat("家", 40), 30000000, -4096, -30000000, wn::Dimension::Nether}));
  EXPECT_EQ(out.places[49].name, "p49");
  ASSERT_EQ(out.todos.size(), 100u);  // the blank and empty items do not count
  EXPECT_EQ(out.todos[0], (wn::Todo{"t0", true}));
  EXPECT_EQ(out.todos[99].text, "t99");
  EXPECT_EQ(out.text, "  lead\n" + notes_repeat("y", 4993));
  EXPECT_EQ(wn::tidy_notes(wn::WorldNotes{{}, {{notes_repeat("x", 201), false}}, ""}).todos[0].text, notes_repeat("x", 200));
}

TEST(WorldNotes, SavedNotesReadBackAndAnEmptySaveRemovesTheEntry) {
  orvi_test::TempDir game;
  const wn::WorldNotes notes{{{"Base", 1, 64, -2, wn::Dimension::Overworld}}, {{"find diamonds", false}}, "hello"};
  ASSERT_TRUE(wn::save_world_notes(game.path(), "home", notes, 1));
  ASSERT_TRUE(wn::save_world_notes(game.path(), "Home", wn::WorldNotes{{}, {}, "other"}, 1));
  EXPECT_EQ(wn::world_notes_for(game.path(), "home"), notes);
  EXPECT_EQ(wn::world_notes_for(game.path(), "Home").text, "other");  // letter case keeps entries apart
  const std::string file = orvi_test::read_file(wn::notes_path(game.path()));
  // Entries are written in byte order, where 'H' comes before 'h'.
  EXPECT_LT(file.find("\"Home\""), file.find("\"home\""));
  EXPECT_NE(file.find("\"dimension\": \"overworld\""), std::string::npos) << file;

  // Nothing here survives tidying, so this counts as an empty save even though the fields passed
  // in are not empty.
  auto cleared = wn::save_world_notes(game.path(), "home", wn::WorldNotes{{}, {{"  ", false}}, " \n \n"}, 1);
  ASSERT_TRUE(cleared);
  EXPECT_TRUE(wn::notes_empty(*cleared));
  // Looks into the loaded map because world_notes_for gives empty notes for an unknown world too,
  // and could not show that the entry is gone.
  EXPECT_EQ(wn::load_world_notes(game.path()).count("home"), 0u);
  EXPECT_EQ(wn::world_notes_for(game.path(), "nothing"), wn::WorldNotes{});

  for (const char* bad : {"a/b", "..", ""}) {
    auto refused = wn::save_world_notes(game.path(), bad, notes, 1);
    ASSERT_FALSE(refused) << bad;
    EXPECT_EQ(refused.error().kind, wn::NotesError::Kind::Path);
  }
}

TEST(WorldNotes, AnUnreadableFileIsSetAsideBeforeTheFirstWrite) {
  orvi_test::TempDir game;
  const auto path = wn::notes_path(game.path());
  // This is valid JSON, but the fractional x makes the whole file count as unreadable.
  orvi_test::write_file(path, R"({"old": {"places": [{"name": "a", "x": 1.5, "y": 0, "z": 0}]}})");
  EXPECT_TRUE(wn::load_world_notes(game.path()).empty());
  ASSERT_TRUE(wn::save_world_notes(game.path(), "home", wn::WorldNotes{{}, {}, "new"}, 1234));
  // The last argument of the save, 1234, ends up in the name of the set-aside file. Position 1,
  // right after the opening brace, is where the key stood in the old content.
  EXPECT_EQ(orvi_test::read_file(notes_stdfs::path(path.string() + ".corrupt-1234")).find("\"old\""), 1u);
  EXPECT_EQ(wn::load_world_notes(game.path()).size(), 1u);
}

TEST(WorldNotes, TheLineUnderAWorldsName) {
  struct Case {
    wn::WorldNotes notes;
    std::optional<wn::NoteLine> line;
  };
  // The first open item wins, even over text. With every item done, the first text line that isn't
  // blank is used, without its blanks and carriage return. Places alone give no line.
  const std::vector<Case> cases = {
      {{{}, {{"done", true}, {"next", false}}, "text"}, wn::NoteLine{wn::NoteKind::Todo, "next"}},
      {{{}, {{"done", true}}, " \r\n  first line \r\nsecond"}, wn::NoteLine{wn::NoteKind::Text, "first line"}},
      {{{{"Base", 0, 0, 0, wn::Dimension::End}}, {}, "\n \n"}, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(wn::note_line(c.notes), c.line) << c.notes.text;
}

}  // namespace
