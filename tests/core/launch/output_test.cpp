#include "core/launch/output.h"
#include "core/launch/log_line.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <thread>

using namespace launcher_core::launch;

namespace {

// Converts every line in order with the running loop's conversion.
std::vector<LogLine> convert_all(const std::vector<std::string>& lines, std::string_view secret = "") {
  log::OutputLines conversion{std::string(secret)};
  std::vector<LogLine> out;
  for (const auto& l : lines)
    for (auto& line : conversion.convert(l)) out.push_back(std::move(line));
  for (auto& line : conversion.finish()) out.push_back(std::move(line));
  return out;
}

// Writes `bytes` into a pipe read by one reader; the texts it queued.
std::vector<std::string> read_through_pipe(const std::string& bytes) {
  int fds[2];
  EXPECT_EQ(::pipe(fds), 0);
  auto queue = LineQueue::create();
  std::thread reader([fd = fds[0], p = LineQueue::Producer(queue)]() mutable { read_game_output(fd, std::move(p)); });
  std::thread writer([&] {
    size_t done = 0;
    while (done < bytes.size()) {
      ssize_t n = ::write(fds[1], bytes.data() + done, bytes.size() - done);
      if (n <= 0) break;
      done += static_cast<size_t>(n);
    }
    ::close(fds[1]);
  });
  std::vector<std::string> lines;
  while (auto l = queue->pop()) lines.push_back(std::move(*l));
  writer.join();
  reader.join();
  ::close(fds[0]);
  return lines;
}

}  // namespace

TEST(GameOutput, RecordedLog4jStream) {
  const std::vector<std::string> stream = {
      R"(<log4j:Event logger="ekx" timestamp="1700000000000" level="INFO" thread="Render thread">)",
      R"(  <log4j:Message><![CDATA[Setting user: Steve]]></log4j:Message>)",
      R"(</log4j:Event>)",
      "",
      R"(<log4j:Event logger="x" level="ERROR" thread="main"><log4j:Message><![CDATA[boom a<b]]></log4j:Message><log4j:Throwable><![CDATA[java.lang.RuntimeException: x)",
      "\tat a.b(C.java:1)]]></log4j:Throwable></log4j:Event>",
      R"(  <log4j:Event logger="x" level="WARN" thread="Worker &amp; 1"><log4j:Message>token tok.SECRET &lt;here&gt;</log4j:Message></log4j:Event>)",
  };
  auto lines = convert_all(stream, "tok.SECRET");
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0], (LogLine{LogLevel::Info, "Render thread", "Setting user: Steve"}));
  EXPECT_EQ(lines[1], (LogLine{LogLevel::Error, "main", "boom a<b\njava.lang.RuntimeException: x\n\tat a.b(C.java:1)"}));
  EXPECT_EQ(lines[2], (LogLine{LogLevel::Warn, "Worker & 1", "token <redacted> <here>"}));
}

TEST(GameOutput, PlainLines) {
  struct Case {
    std::string line;
    LogLine expected;
  };
  const std::vector<Case> cases = {
      {"[12:34:56] [Render thread/INFO]: Setting user: Player", {LogLevel::Info, "Render thread", "Setting user: Player"}},
      {"[12:34:56] [Worker/Main/WARNING]: x", {LogLevel::Warn, "Worker/Main", "x"}},
      {"[12:34:56] [main/NOTICE]: x", {LogLevel::Info, std::nullopt, "[12:34:56] [main/NOTICE]: x"}},
      {"WARN low memory", {LogLevel::Warn, std::nullopt, "WARN low memory"}},
      {"java.io.IOException: closed", {LogLevel::Error, std::nullopt, "java.io.IOException: closed"}},
      {"\tat net.minecraft.Main.main(Main.java:1)", {LogLevel::Error, std::nullopt, "\tat net.minecraft.Main.main(Main.java:1)"}},
      {"Caused by: java.lang.IllegalStateException: x",
       {LogLevel::Error, std::nullopt, "Caused by: java.lang.IllegalStateException: x"}},
      {"Some Warning", {LogLevel::Warn, std::nullopt, "Some Warning"}},
      {"hello", {LogLevel::Info, std::nullopt, "hello"}},
      {"session tok.SECRET!", {LogLevel::Info, std::nullopt, "session <redacted>!"}},
  };
  for (const auto& c : cases) {
    auto lines = convert_all({c.line}, "tok.SECRET");
    ASSERT_EQ(lines.size(), 1u) << c.line;
    EXPECT_EQ(lines[0], c.expected) << c.line;
  }
  EXPECT_TRUE(convert_all({"", " \t "}).empty());
  EXPECT_EQ(launcher_core::json::to_json(LogLine{LogLevel::Warn, std::nullopt, "m"}),
            R"({"level":"warn","thread":null,"message":"m"})");
}

TEST(GameOutput, DecodingAndReading) {
  EXPECT_EQ(decode_output_line("\xC4\xE3\xBA\xC3\r\n"), "你好");                   // GBK
  EXPECT_EQ(decode_output_line(std::string("\xFF\xFEh\0i\0", 6)), "hi");      // UTF-16LE
  EXPECT_EQ(decode_output_line("\xEF\xBB\xBFok\n"), "\xEF\xBB\xBFok");          // valid UTF-8 keeps its mark
  EXPECT_EQ(decode_output_line("\x81"), "\uFFFD");

  auto lines = read_through_pipe("one\r\ntwo\n\nlast");
  EXPECT_EQ(lines, (std::vector<std::string>{"one", "two", "", "last"}));

  // A 10 MB line: cut to the limit on a character boundary, the rest skipped, the next line intact.
  std::string huge;
  for (size_t i = 0; i < 10 * 1024 * 1024 / 3; ++i) huge += "错";
  lines = read_through_pipe(huge + "\nnext\n");
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_LE(lines[0].size(), kMaxLineBytes);
  EXPECT_GT(lines[0].size(), kMaxLineBytes - 3);
  EXPECT_EQ(lines[0].substr(0, 6), "错错");
  EXPECT_EQ(lines[1], "next");
}
