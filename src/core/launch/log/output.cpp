/*
 * Turns console text into log lines, one input line at a time: push either completes a line at
 * once or adds it to held_, where a log4j event waits for its end tag. A completed event goes to
 * parse_log4j_event, which finds attributes and elements by plain text search, not with an XML
 * parser. Other text goes to one_line, which tries the bracketed form first and then guesses a
 * level from the words. held_ and held_bytes_ change together, so one parser must see the lines of
 * one output in order, with finish called last.
 */
#include "core/launch/log/output.h"

#include "core/text/unicode.h"

namespace launcher_core::launch::log {

namespace {

constexpr std::string_view kEventStart = "<log4j:Event";
constexpr std::string_view kEventEnd = "</log4j:Event>";

// Length of the white-space character at `i`, or 0 when the text there is not white space.
size_t space_at(std::string_view s, size_t i) {
  const auto c = static_cast<unsigned char>(s[i]);
  if (c < 0x80) return text::is_white_space(c) ? 1 : 0;
  // The lead byte gives the length. A stray continuation byte (length 1) and a sequence cut off by
  // the end of the text count as no white space, so the loop below stays inside the text.
  size_t len = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
  if (i + len > s.size() || len == 1) return 0;
  // Keeps the lead byte's payload bits, to which each further byte adds six: E3 80 80 gives 0x3,
  // then 0xC0, then 0x3000.
  char32_t cp = c & (len == 2 ? 0x1F : len == 3 ? 0x0F : 0x07);
  for (size_t k = 1; k < len; ++k) {
    const auto cc = static_cast<unsigned char>(s[i + k]);
    if ((cc & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (cc & 0x3F);
  }
  return text::is_white_space(cp) ? len : 0;
}

std::string_view first_word(std::string_view s) {
  size_t i = 0;
  while (i < s.size()) {
    size_t n = space_at(s, i);
    if (n == 0) break;
    i += n;
  }
  size_t j = i;
  while (j < s.size() && space_at(s, j) == 0) ++j;
  return s.substr(i, j - i);
}

std::string ascii_lower(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

// One pass from left to right; text already put in is not searched again. `from` must not be
// empty, or `pos` would not advance.
void replace_all(std::string& s, std::string_view from, std::string_view to) {
  std::string out;
  size_t pos = 0;
  for (size_t hit; (hit = s.find(from, pos)) != std::string::npos; pos = hit + from.size()) {
    out.append(s, pos, hit - pos);
    out.append(to);
  }
  if (pos == 0) return;
  out.append(s, pos);
  s = std::move(out);
}

// "[12:00:00] [Render thread/INFO]: x" gives Info, thread "Render thread" and message "x"; the
// time is dropped.
std::optional<LogLine> bracketed(std::string_view line) {
  if (line.empty() || line[0] != '[') return std::nullopt;
  const size_t open = line.find("] [", 1);
  if (open == std::string_view::npos) return std::nullopt;
  const std::string_view rest = line.substr(open + 3);
  const size_t close = rest.find("]: ");
  if (close == std::string_view::npos) return std::nullopt;
  const std::string_view head = rest.substr(0, close);
  // The last slash divides, so a thread name may hold slashes itself: "Worker/1/WARN" gives thread
  // "Worker/1".
  const size_t slash = head.rfind('/');
  if (slash == std::string_view::npos) return std::nullopt;
  auto level = parse_log_level(head.substr(slash + 1));
  if (!level) return std::nullopt;
  return LogLine{*level, std::string(head.substr(0, slash)), std::string(rest.substr(close + 3))};
}

// A level word at the start wins over the search below, so "INFO no error found" stays Info. The
// message keeps the whole line, level word included.
LogLine plain(std::string_view line) {
  if (auto level = parse_log_level(first_word(line)); level && !first_word(line).empty()) {
    return LogLine{*level, std::nullopt, std::string(line)};
  }
  const std::string lower = ascii_lower(line);
  LogLevel level = LogLevel::Info;
  // Errors are looked for before warnings: "warning: an error occurred" becomes Error.
  if (lower.find("exception") != std::string::npos || lower.find("error") != std::string::npos) {
    level = LogLevel::Error;
  } else if (text::trim_start(line).starts_with("at ")) {
    level = LogLevel::Error;
  } else if (lower.find("warn") != std::string::npos) {
    level = LogLevel::Warn;
  }
  return LogLine{level, std::nullopt, std::string(line)};
}

}  // namespace

std::string_view level_word(LogLevel level) {
  switch (level) {
    case LogLevel::Trace: return "TRACE";
    case LogLevel::Debug: return "DEBUG";
    case LogLevel::Info: return "INFO";
    case LogLevel::Warn: return "WARN";
    case LogLevel::Error: return "ERROR";
    case LogLevel::Fatal: return "FATAL";
  }
  return "INFO";
}

std::string_view level_title(LogLevel level) {
  switch (level) {
    case LogLevel::Trace: return "Trace";
    case LogLevel::Debug: return "Debug";
    case LogLevel::Info: return "Info";
    case LogLevel::Warn: return "Warn";
    case LogLevel::Error: return "Error";
    case LogLevel::Fatal: return "Fatal";
  }
  return "Info";
}

std::optional<LogLine> GameOutputParser::one_line(std::string_view line) {
  const std::string_view s = text::trim_start(line);
  if (s.empty()) return std::nullopt;
  // Both forms get the untrimmed line: the message keeps its indent, and an indented "[time]
  // [thread/LEVEL]" line counts as plain.
  if (auto b = bracketed(line)) return b;
  return plain(line);
}

// Appends in order of arrival, so a caller can add the current line after the held ones. Blank
// held lines are dropped.
void GameOutputParser::give_up(std::vector<LogLine>& out) {
  for (const std::string& held : held_) {
    if (auto l = one_line(held)) out.push_back(std::move(*l));
  }
  held_.clear();
  held_bytes_ = 0;
}

std::vector<LogLine> GameOutputParser::push(std::string_view line) {
  std::vector<LogLine> out;
  const std::string_view s = text::trim_start(line);
  if (!held_.empty()) {
    // An event that is still open when a new one starts, when a line of the plain form comes or
    // past the size limit was never an event: its lines are given back as they are, so a stray
    // opening tag cannot swallow the rest of the output.
    if (s.starts_with(kEventStart) || bracketed(line)) {
      // Control then leaves this block, and the current line is handled below as if nothing had
      // been held.
      give_up(out);
    } else {
      held_.emplace_back(line);
      // The extra byte is the line feed put between joined lines, which makes held_bytes_ the
      // exact length of the joined event.
      held_bytes_ += line.size() + 1;
      // Tested before the size limit, so an event whose end tag comes on the line that crosses the
      // limit is still parsed.
      if (line.find(kEventEnd) != std::string_view::npos) {
        std::string event;
        event.reserve(held_bytes_);
        for (size_t i = 0; i < held_.size(); ++i) {
          if (i) event.push_back('\n');
          event += held_[i];
        }
        held_.clear();
        held_bytes_ = 0;
        out.push_back(parse_log4j_event(event));
      } else if (held_bytes_ > kMaxEventBytes) {
        give_up(out);
      }
      return out;
    }
  }
  if (s.starts_with(kEventStart)) {
    if (s.find(kEventEnd) != std::string_view::npos) {
      out.push_back(parse_log4j_event(s));
    } else {
      // Only the first line loses its leading white space; later ones are held unchanged, so a
      // stack trace keeps its indent.
      held_.emplace_back(s);
      held_bytes_ = s.size();
    }
    return out;
  }
  if (auto l = one_line(line)) out.push_back(std::move(*l));
  return out;
}

std::vector<LogLine> GameOutputParser::finish() {
  std::vector<LogLine> out;
  give_up(out);
  return out;
}

// Missing parts get defaults: Info for an absent or unknown level, no thread, an empty message.
LogLine parse_log4j_event(std::string_view text) {
  // Attributes are sought only before the first '>', so text such as level="x" inside the message
  // is not taken for the event's own.
  const size_t gt = text.find('>');
  const std::string_view start = gt == std::string_view::npos ? text : text.substr(0, gt);
  LogLine out;
  out.level = LogLevel::Info;
  if (auto value = log4j_attribute(start, "level")) {
    if (auto level = parse_log_level(*value)) out.level = *level;
  }
  out.thread = log4j_attribute(start, "thread");
  out.message = log4j_element_text(text, "<log4j:Message>", "</log4j:Message>").value_or(std::string());
  if (auto thrown = log4j_element_text(text, "<log4j:Throwable>", "</log4j:Throwable>")) {
    out.message.push_back('\n');
    out.message += *thrown;
  }
  return out;
}

std::optional<LogLevel> parse_log_level(std::string_view word) {
  std::string w(text::trim(word));
  for (char& c : w)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  if (w == "TRACE") return LogLevel::Trace;
  if (w == "DEBUG") return LogLevel::Debug;
  if (w == "INFO") return LogLevel::Info;
  if (w == "WARN" || w == "WARNING") return LogLevel::Warn;
  if (w == "ERROR") return LogLevel::Error;
  if (w == "FATAL") return LogLevel::Fatal;
  return std::nullopt;
}

std::optional<std::string> log4j_attribute(std::string_view start_tag, std::string_view name) {
  // The leading space keeps `name` from matching the tail of a longer attribute name.
  const std::string needle = " " + std::string(name) + "=\"";
  const size_t at = start_tag.find(needle);
  if (at == std::string_view::npos) return std::nullopt;
  const size_t from = at + needle.size();
  const size_t to = start_tag.find('"', from);
  if (to == std::string_view::npos) return std::nullopt;
  // Decoded only after the closing quote is found, so a &quot; inside the value does not end it.
  return decode_xml_entities(start_tag.substr(from, to - from));
}

std::optional<std::string> log4j_element_text(std::string_view text, std::string_view open, std::string_view close) {
  const size_t a = text.find(open);
  if (a == std::string_view::npos) return std::nullopt;
  const size_t from = a + open.size();
  const size_t b = text.find(close, from);
  if (b == std::string_view::npos) return std::nullopt;
  const std::string_view content = text::trim(text.substr(from, b - from));
  constexpr std::string_view kCdataOpen = "<![CDATA[";
  constexpr std::string_view kCdataClose = "]]>";
  // 12 is the length of both markers, 9 and 3, so an empty section passes and gives an empty text.
  // Entities inside a section are literal text and stay undecoded.
  if (content.size() >= 12 && content.starts_with(kCdataOpen) && content.ends_with(kCdataClose)) {
    std::string inner(content.substr(kCdataOpen.size(), content.size() - kCdataOpen.size() - kCdataClose.size()));
    // A section cannot contain its own end marker, so such text arrives split over two sections:
    // "a]]]]><![CDATA[>b" becomes "a]]>b".
    replace_all(inner, "]]]]><![CDATA[>", "]]>");
    return inner;
  }
  return decode_xml_entities(content);
}

std::string decode_xml_entities(std::string_view text) {
  std::string s(text);
  replace_all(s, "&lt;", "<");
  replace_all(s, "&gt;", ">");
  replace_all(s, "&quot;", "\"");
  replace_all(s, "&apos;", "'");
  // Must come last: "&amp;lt;" stands for the text "&lt;", and decoding the ampersand earlier
  // would turn it into "<".
  replace_all(s, "&amp;", "&");
  return s;
}

std::optional<std::string> crash_report_path_in_line(std::string_view line) {
  for (std::string_view phrase : {"This crash report has been saved to:", "Crash report saved to:",
                                  "#@!@# Game crashed! Crash report saved to:"}) {
    const size_t at = line.find(phrase);
    if (at == std::string_view::npos) continue;
    std::string_view rest = text::trim(line.substr(at + phrase.size()));
    while (rest.starts_with("#@!@#")) rest.remove_prefix(5);
    // A phrase with nothing after it gives an empty string, not none.
    return std::string(text::trim(rest));
  }
  return std::nullopt;
}

std::string serialize_log_lines(const std::vector<LogLine>& lines) { return json::to_json(lines); }

}  // namespace launcher_core::launch::log
