#include "core/launch/log_line.h"

#include "core/redact.h"

namespace launcher_core::launch::log {

namespace {

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\r' || s.front() == '\n')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n')) s.remove_suffix(1);
  return s;
}

bool iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'a' && x <= 'z') x = char(x - 32);
    if (y >= 'a' && y <= 'z') y = char(y - 32);
    if (x != y) return false;
  }
  return true;
}

std::optional<std::string> attribute(std::string_view tag, std::string_view name) {
  const std::string key = " " + std::string(name) + "=\"";
  auto at = tag.find(key);
  if (at == std::string_view::npos) return std::nullopt;
  at += key.size();
  auto end = tag.find('"', at);
  if (end == std::string_view::npos) return std::nullopt;
  return std::string(tag.substr(at, end - at));
}

std::string decode_entities(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  static constexpr std::pair<std::string_view, char> kEntities[] = {
      {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}, {"&apos;", '\''}, {"&amp;", '&'}};
  for (size_t i = 0; i < s.size();) {
    bool done = false;
    if (s[i] == '&') {
      for (auto [name, c] : kEntities) {
        if (s.substr(i, name.size()) == name) {
          out += c;
          i += name.size();
          done = true;
          break;
        }
      }
    }
    if (!done) out += s[i++];
  }
  return out;
}

// The text of an element: CDATA sections unwrapped, the rest entity-decoded.
std::optional<std::string> element_text(std::string_view event, std::string_view name) {
  const std::string open = "<" + std::string(name);
  const std::string close = "</" + std::string(name) + ">";
  auto start = event.find(open);
  if (start == std::string_view::npos) return std::nullopt;
  auto body = event.find('>', start);
  if (body == std::string_view::npos) return std::nullopt;
  ++body;
  auto end = event.find(close, body);
  if (end == std::string_view::npos) return std::nullopt;
  std::string_view inner = event.substr(body, end - body);
  std::string out;
  while (!inner.empty()) {
    auto cdata = inner.find("<![CDATA[");
    if (cdata == std::string_view::npos) {
      out += decode_entities(inner);
      break;
    }
    out += decode_entities(inner.substr(0, cdata));
    inner.remove_prefix(cdata + 9);
    auto stop = inner.find("]]>");
    out += inner.substr(0, stop);
    inner = stop == std::string_view::npos ? std::string_view() : inner.substr(stop + 3);
  }
  return out;
}

// "[12:00:00] [Render thread/INFO]: message" and the like.
LogLine plain_line(std::string_view text) {
  LogLine line;
  std::string_view rest = text;
  if (!rest.empty() && rest.front() == '[') {
    auto close = rest.find(']');
    if (close != std::string_view::npos) {
      std::string_view after = rest.substr(close + 1);
      while (!after.empty() && after.front() == ' ') after.remove_prefix(1);
      if (!after.empty() && after.front() == '[') {
        auto end = after.find(']');
        std::string_view inside = end == std::string_view::npos ? std::string_view() : after.substr(1, end - 1);
        auto slash = inside.rfind('/');
        if (slash != std::string_view::npos) {
          if (auto level = parse_log_level(inside.substr(slash + 1))) {
            line.level = *level;
            line.thread = std::string(inside.substr(0, slash));
            std::string_view message = after.substr(end + 1);
            if (message.starts_with(":")) message.remove_prefix(1);
            if (message.starts_with(" ")) message.remove_prefix(1);
            line.message = std::string(message);
            return line;
          }
        }
      }
    }
  }
  if (text.find("Exception") != std::string_view::npos || text.starts_with("\tat ") || text.starts_with("Caused by:")) {
    line.level = LogLevel::Error;
  }
  line.message = std::string(text);
  return line;
}

}  // namespace

std::optional<LogLevel> parse_log_level(std::string_view text) {
  text = trim(text);
  static constexpr std::pair<std::string_view, LogLevel> kLevels[] = {
      {"TRACE", LogLevel::Trace}, {"DEBUG", LogLevel::Debug}, {"INFO", LogLevel::Info},   {"WARN", LogLevel::Warn},
      {"WARNING", LogLevel::Warn}, {"ERROR", LogLevel::Error}, {"FATAL", LogLevel::Fatal}};
  for (auto [word, level] : kLevels) {
    if (iequals(text, word)) return level;
  }
  return std::nullopt;
}

LogLine parse_log4j_event(std::string_view event) {
  LogLine line;
  auto tag_end = event.find('>');
  std::string_view tag = event.substr(0, tag_end);
  if (auto level = attribute(tag, "level")) line.level = parse_log_level(*level).value_or(LogLevel::Info);
  line.thread = attribute(tag, "thread");
  line.message = element_text(event, "log4j:Message").value_or("");
  if (auto thrown = element_text(event, "log4j:Throwable")) line.message += "\n" + *thrown;
  return line;
}

std::optional<LogLine> OutputLines::convert(std::string_view raw) {
  std::string text = redact::redact_with_secret(token_, raw);
  while (!text.empty() && (text.back() == '\r' || text.back() == '\n')) text.pop_back();
  if (pending_) {
    *pending_ += "\n";
    *pending_ += text;
    if (text.find("</log4j:Event>") == std::string::npos) return std::nullopt;
    LogLine line = parse_log4j_event(*pending_);
    pending_.reset();
    return line;
  }
  std::string_view view = trim(text);
  if (view.empty()) return std::nullopt;
  if (view.starts_with("<log4j:Event")) {
    if (view.find("</log4j:Event>") != std::string_view::npos) return parse_log4j_event(view);
    pending_ = std::string(view);
    return std::nullopt;
  }
  return plain_line(text);
}

}  // namespace launcher_core::launch::log
