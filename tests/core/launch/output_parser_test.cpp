// Game output parsing: plain and bracketed lines, multi-line log4j events, the JSON form.
#include <gtest/gtest.h>

#include "core/launch/log/output.h"

namespace {

using namespace launcher_core::launch::log;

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
    auto line = p.push_line(c.in);
    ASSERT_TRUE(line) << c.in;
    EXPECT_EQ(*line, (LogLine{c.level, c.thread, c.message})) << c.in;
  }
  GameOutputParser p;
  EXPECT_FALSE(p.push_line("   \t"));
}

TEST(GameOutputParser, Log4jEventsOverSeveralLines) {
  GameOutputParser p;
  EXPECT_FALSE(p.push_line(R"(<log4j:Event logger="a" timestamp="1" level="WARN" thread="main">)"));
  EXPECT_FALSE(p.push_line("  <log4j:Message><![CDATA[a < b]]></log4j:Message>"));
  EXPECT_FALSE(p.push_line(""));  // a blank line while collecting adds a line feed only
  auto line = p.push_line("</log4j:Event>");
  ASSERT_TRUE(line);
  EXPECT_EQ(*line, (LogLine{LogLevel::Warn, "main", "a < b"}));
  EXPECT_FALSE(p.collecting());

  auto one = GameOutputParser().push_line(
      R"(  <log4j:Event level="VERBOSE" thread="t"><log4j:Message>&lt;tag&gt; &amp;amp;</log4j:Message></log4j:Event>)");
  ASSERT_TRUE(one);
  EXPECT_EQ(*one, (LogLine{LogLevel::Info, "t", "<tag> &amp;"}));

  auto thrown = parse_log4j_event(
      "<log4j:Event><log4j:Throwable><![CDATA[java.lang.RuntimeException: x\n\tat A]]></log4j:Throwable></log4j:Event>");
  EXPECT_EQ(thrown, (LogLine{LogLevel::Info, std::nullopt, "\njava.lang.RuntimeException: x\n\tat A"}));
  EXPECT_EQ(log4j_element_text("<m><![CDATA[x]]]]><![CDATA[>y]]></m>", "<m>", "</m>"), "x]]>y");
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
