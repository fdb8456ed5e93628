// Game sessions: the state the output tells, the final state, the session table's refusals and
// log limit, the records' JSON forms, and the line conversion (log4j events, redaction).
#include <gtest/gtest.h>

#include "core/json/json.h"
#include "core/launch/log_line.h"
#include "core/launch/session.h"

using namespace launcher_core::launch;
using session::GameKind;
using session::GameState;

TEST(GameSessionState, MarkerPhrasesMoveTheStateByTheTable) {
  struct Step {
    std::string message;
    GameKind expect;
  };
  // The steps build on each other, so their order matters: one tracker sees them all. A phrase
  // that means nothing in the current state leaves it alone, as the last step shows in the main
  // menu.
  const std::vector<Step> road = {
      {"Backend library: LWJGL", GameKind::Loading},
      {"Backend library: again", GameKind::Loading},  // nothing while loading
      {"Connecting to example.org, 25565", GameKind::Connecting},
      {"[CHAT] hello", GameKind::InWorld},
      {"Client disconnected with reason: bye", GameKind::MainMenu},
      {"Connecting to x, 1", GameKind::Connecting},
      {"Couldn't connect to server", GameKind::MainMenu},
      {"Sound engine started", GameKind::MainMenu},
  };
  session::StateTracker t;
  for (const auto& s : road) {
    t.observe(s.message);
    EXPECT_EQ(t.state().kind, s.expect) << s.message;
  }
}

TEST(GameSessionState, CrashMarkersAndExitCodesDecideTheFinalState) {
  // The same tracker is finished three times, so each result must depend only on its arguments and
  // the output seen, not on an earlier finish.
  session::StateTracker clean;
  EXPECT_EQ(clean.finish(0, false), GameState::exited(0));
  EXPECT_EQ(clean.finish(1, false), GameState::crashed(1, std::nullopt));
  EXPECT_EQ(clean.finish(137, true), GameState::exited(137));  // a stop is never a crash

  session::StateTracker crashed;
  crashed.observe("---- Minecraft Crash Report ----");
  // The report banner alone makes the end a crash, even with exit code 0.
  EXPECT_EQ(crashed.finish(0, false).kind, GameKind::Crashed);
  crashed.observe("#@!@# Game crashed! Crash report saved to:  #@!@#  C:\\g\\crash-reports\\c.txt ");
  // The path is what follows the second "#@!@#" mark, with the spaces around it trimmed.
  EXPECT_EQ(crashed.finish(0, false), GameState::crashed(0, "C:\\g\\crash-reports\\c.txt"));
}

TEST(GameSessionTable, OneLiveSessionPerInstanceAndFolder) {
  session::SessionTable table;
  auto token = table.begin("a", "/g/one", 5.0);
  ASSERT_TRUE(token);
  // A live session blocks both its instance id and its folder: here the id is taken though the
  // folder is new, and next the folder is taken though the id is new.
  EXPECT_FALSE(table.begin("a", "/g/two", 6.0));
  EXPECT_FALSE(table.begin("b", "/g//one/", 6.0));  // the same folder, written otherwise
  EXPECT_TRUE(table.has_live_session_in("/g/one/."));
  EXPECT_TRUE(table.stop("a"));
  // The token returned by begin is how a stop reaches the running launch.
  EXPECT_TRUE(token->is_cancelled());

  std::vector<log::LogLine> lines;
  // The log keeps the newest 5000 lines, so of 5003 the lines "0", "1" and "2" fall out and "3"
  // comes first.
  for (int i = 0; i < 5003; ++i) lines.push_back(log::LogLine{log::LogLevel::Info, std::nullopt, std::to_string(i)});
  table.append_log("a", lines);
  auto kept = table.log_copy("a");
  ASSERT_EQ(kept.size(), 5000u);
  EXPECT_EQ(kept.front().message, "3");

  // Once the state is final, stop finds nothing to do and answers false, just as for an unknown
  // id.
  table.set_state("a", GameState::exited(0));
  EXPECT_FALSE(table.stop("a"));
  EXPECT_FALSE(table.stop("unknown"));
  ASSERT_TRUE(table.begin("b", "/g/one", 7.0));  // the folder is free again
  ASSERT_TRUE(table.begin("a", "/g/two", 8.0));  // replaces the ended entry and its log
  EXPECT_TRUE(table.log_copy("a").empty());
  auto failed = table.end_failed("b", launcher_core::shown_text("失败了", "error.backend.launch.failed"));
  ASSERT_TRUE(failed);
  // A launch that failed has no exit code, so it ends as exited with an empty code and not as
  // crashed.
  EXPECT_EQ(failed->state, GameState::exited(std::nullopt));
}

TEST(GameSessionTable, SnapshotJsonForms) {
  using launcher_core::json::to_json;
  session::SessionSnapshot s{"inst", GameState::of(GameKind::MainMenu), 1700000000000.0, std::nullopt, std::nullopt};
  // Empty optionals appear as null, and a state without a code carries only its kind.
  EXPECT_EQ(to_json(s),
            R"({"instanceId":"inst","state":{"kind":"mainMenu"},"startedAt":1700000000000.0,"error":null,"recordId":null})");
  EXPECT_EQ(to_json(GameState::exited(0)), R"({"kind":"exited","code":0})");
  // The key is spelled "crash_report" here, unlike the camelCase keys of the snapshot; the exact
  // text is what readers of this JSON get.
  EXPECT_EQ(to_json(GameState::crashed(-1, std::nullopt)), R"({"kind":"crashed","code":-1,"crash_report":null})");
}

TEST(GameOutputLines, Log4jEventsAreAssembledAndTheTokenNeverShows) {
  log::OutputLines conv("TOKEN123");
  // An event spans several lines, so the converter holds its level, thread and message and returns
  // nothing until the closing tag arrives.
  EXPECT_TRUE(conv.convert("<log4j:Event logger=\"a\" level=\"WARN\" thread=\"Render thread\">").empty());
  EXPECT_TRUE(conv.convert("  <log4j:Message><![CDATA[key TOKEN123 &amp; more]]></log4j:Message>").empty());
  auto lines = conv.convert("</log4j:Event>");
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].level, log::LogLevel::Warn);
  EXPECT_EQ(lines[0].thread, "Render thread");
  // CDATA content is taken literally, so "&amp;" is not decoded, while the token is still
  // replaced.
  EXPECT_EQ(lines[0].message, "key <redacted> &amp; more");

  // The same converter goes back to plain lines after the event closes. The token is replaced even
  // when it is glued to another word.
  auto plain = conv.convert("[10:00:00] [main/ERROR]: boomTOKEN123");
  ASSERT_EQ(plain.size(), 1u);
  EXPECT_EQ(plain[0].level, log::LogLevel::Error);
  EXPECT_EQ(plain[0].thread, "main");
  EXPECT_EQ(plain[0].message, "boom<redacted>");
  EXPECT_TRUE(conv.convert("   ").empty());
}
