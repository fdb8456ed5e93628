// Game output parsing: plain and bracketed lines, multi-line log4j events, the JSON form.
#include <gtest/gtest.h>

#include "core/launch/log/output.h"

namespace {

using namespace launcher_core::launch::log;

// The one line a pushed text completes, if any.
std::optional<LogLine> push_one(GameOutputParser& p, std::string_view text) {
  auto lines = p.push(text);
  EXPECT_LE(lines.size(), 1u) << text;
  if (lines.empty()) return std::nullopt;
  return lines.front();
}

struct LineCase {
  const char* in;
  LogLevel level;
  std::optional<std::string> thread;
  std::string message;
};

TEST(GameOutputParser, PlainAndBracketedLines) {
  const LineCase cases[] = {
      {"[12:00:00] [Render thread/INFO]: Loading 42 mods", LogLevel::Info, "Render thread", "Loading 42 mods"},
      {"[12:00:00] [/warn]: x", LogLevel::Warn, "", "x"},
      // No level word after the slash: a plain line guessed from its content.
      {"[12:00:00] [Worker-Main-1/NOTE]: x", LogLevel::Info, std::nullopt, "[12:00:00] [Worker-Main-1/NOTE]: x"},
      {"WARNING: low memory", LogLevel::Warn, std::nullopt, "WARNING: low memory"},
      {"ERROR something", LogLevel::Error, std::nullopt, "ERROR something"},
      {"\tat net.minecraft.client.Main.main(Main.java:10)", LogLevel::Error, std::nullopt,
       "\tat net.minecraft.client.Main.main(Main.java:10)"},
      {"Caused by: java.lang.IllegalStateException", LogLevel::Error, std::nullopt,
       "Caused by: java.lang.IllegalStateException"},
      {"Setting user: Steve", LogLevel::Info, std::nullopt, "Setting user: Steve"},
  };
  for (const auto& c : cases) {
    GameOutputParser p;
    auto line = push_one(p, c.in);
    ASSERT_TRUE(line) << c.in;
    EXPECT_EQ(*line, (LogLine{c.level, c.thread, c.message})) << c.in;
  }
  GameOutputParser p;
  EXPECT_FALSE(push_one(p, "   \t"));
}

TEST(GameOutputParser, Log4jEventsOverSeveralLines) {
  GameOutputParser p;
  EXPECT_FALSE(push_one(p, R"(<log4j:Event logger="a" timestamp="1" level="WARN" thread="main">)"));
  EXPECT_FALSE(push_one(p, "  <log4j:Message><![CDATA[a < b]]></log4j:Message>"));
  EXPECT_FALSE(push_one(p, ""));  // a blank line while collecting adds a line feed only
  auto line = push_one(p, "</log4j:Event>");
  ASSERT_TRUE(line);
  EXPECT_EQ(*line, (LogLine{LogLevel::Warn, "main", "a < b"}));
  EXPECT_FALSE(p.collecting());

  GameOutputParser fresh;
  auto one = push_one(fresh, 
      R"(  <log4j:Event level="VERBOSE" thread="t"><log4j:Message>&lt;tag&gt; &amp;amp;</log4j:Message></log4j:Event>)");
  ASSERT_TRUE(one);
  EXPECT_EQ(*one, (LogLine{LogLevel::Info, "t", "<tag> &amp;"}));

  auto thrown = parse_log4j_event(
      "<log4j:Event><log4j:Throwable><![CDATA[java.lang.RuntimeException: x\n\tat A]]></log4j:Throwable></log4j:Event>");
  EXPECT_EQ(thrown, (LogLine{LogLevel::Info, std::nullopt, "\njava.lang.RuntimeException: x\n\tat A"}));
  EXPECT_EQ(log4j_element_text("<m><![CDATA[x]]]]><![CDATA[>y]]></m>", "<m>", "</m>"), "x]]>y");
}

// An opening tag that never closes gives its lines back as plain lines as soon as a plain log
// line, another event or the size limit shows it was no event, and at the end of the output.
TEST(GameOutputParser, AnUnclosedEventNeverSwallowsTheOutput) {
  const std::string stray = R"(<log4j:Event logger="x" level="INFO" thread="main">)";
  {
    GameOutputParser p;
    EXPECT_TRUE(p.push(stray).empty());
    EXPECT_TRUE(p.push("  some text of the event").empty());
    auto lines = p.push("[12:00:00] [Server thread/INFO]: Steve joined the game");
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0].message, stray);
    EXPECT_EQ(lines[1].message, "  some text of the event");
    EXPECT_EQ(lines[2], (LogLine{LogLevel::Info, "Server thread", "Steve joined the game"}));
    EXPECT_FALSE(p.collecting());
  }
  {
    GameOutputParser p;
    EXPECT_TRUE(p.push(stray).empty());
    auto lines = p.push(R"(<log4j:Event level="WARN" thread="t"><log4j:Message>m</log4j:Message></log4j:Event>)");
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[1], (LogLine{LogLevel::Warn, "t", "m"}));
  }
  {
    GameOutputParser p;
    EXPECT_TRUE(p.push(stray).empty());
    const std::string filler(4096, 'x');
    size_t out = 0, pushed = 0;
    while (out == 0 && pushed < 1000) {
      out += p.push(filler).size();
      ++pushed;
    }
    EXPECT_LT(pushed * filler.size(), GameOutputParser::kMaxEventBytes + 2 * filler.size());
    EXPECT_EQ(out, pushed + 1);  // the opening line and every held line, none lost
    EXPECT_FALSE(p.collecting());
  }
  {
    GameOutputParser p;
    EXPECT_TRUE(p.push(stray).empty());
    EXPECT_TRUE(p.push("tail").empty());
    EXPECT_EQ(p.finish().size(), 2u);
    EXPECT_TRUE(p.finish().empty());
  }
}

TEST(GameOutputParser, CrashReportPathInALine) {
  EXPECT_EQ(crash_report_path_in_line("#@!@# Game crashed! Crash report saved to: #@!@# C:\\mc\\crash-reports\\crash-1.txt "),
            "C:\\mc\\crash-reports\\crash-1.txt");
  EXPECT_EQ(crash_report_path_in_line("[main/FATAL]: This crash report has been saved to: /g/crash-reports/c.txt"),
            "/g/crash-reports/c.txt");
  EXPECT_FALSE(crash_report_path_in_line("Crash report not saved"));
}

TEST(GameOutputParser, JsonFormOfLines) {
  EXPECT_EQ(serialize_log_lines({}), "[]");
  EXPECT_EQ(serialize_log_lines({{LogLevel::Fatal, std::nullopt, "m"}, {LogLevel::Debug, "main", "n"}}),
            R"([{"level":"fatal","thread":null,"message":"m"},{"level":"debug","thread":"main","message":"n"}])");
}

}  // namespace
