/*
 * Bytes from a pipe are cut into lines, decoded to UTF-8 and passed through a mutex-guarded queue
 * to one consumer. read_game_output blocks on its descriptor and holds a Producer while it runs;
 * on return the Producer's destructor lowers the count that pop waits on, which is how the
 * consumer learns of the end. A closed consumer travels the other way, as a false answer from push
 * that ends the reading. The parsers at the bottom keep no state, so an event spread over several
 * lines has to be joined before parse_log4j_event gets it.
 */
#include "core/launch/output.h"

#include <unicode/ucnv.h>
#include <unicode/ucnv_cb.h>
#include <unicode/unistr.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "base/log.h"
#include "core/launch/text_util.h"
#include "core/redact.h"
#include "core/text/unicode.h"

namespace launcher_core::launch {

using detail::ascii_lower;

// --- the queue -------------------------------------------------------------------------------

LineQueue::Producer::Producer(std::shared_ptr<LineQueue> q) : q_(std::move(q)) {
  // Producers have to exist before the consumer first calls pop: with a count of 0 and no lines,
  // pop reports the end at once.
  std::lock_guard lock(q_->mutex_);
  ++q_->producers_;
}

LineQueue::Producer::~Producer() {
  // A moved-from producer has a null q_. The move did not raise the count, so it must not lower it
  // either.
  if (!q_) return;
  {
    std::lock_guard lock(q_->mutex_);
    --q_->producers_;
  }
  // Without this, a pop waiting on an empty queue would sleep on after the last producer left.
  q_->changed_.notify_all();
}

bool LineQueue::Producer::push(std::string line) const {
  {
    std::lock_guard lock(q_->mutex_);
    if (q_->consumer_gone_) return false;
    q_->lines_.push_back(std::move(line));
  }
  q_->changed_.notify_one();
  return true;
}

std::optional<std::string> LineQueue::pop() {
  std::unique_lock lock(mutex_);
  // Queued lines win over the end: with two lines left and no producers, two calls return them and
  // the third returns none.
  changed_.wait(lock, [&] { return !lines_.empty() || producers_ == 0; });
  if (lines_.empty()) return std::nullopt;
  std::string s = std::move(lines_.front());
  lines_.pop_front();
  return s;
}

void LineQueue::close_consumer() {
  std::lock_guard lock(mutex_);
  consumer_gone_ = true;
  lines_.clear();
}

// --- decoding --------------------------------------------------------------------------------

namespace {

void to_u_replacement(const void*, UConverterToUnicodeArgs* args, const char*, int32_t, UConverterCallbackReason reason,
                      UErrorCode* status) {
  // The reasons up to this one are unassigned, illegal and irregular sequences. The later ones are
  // reset, close and clone notices, which must not put a character into the text.
  if (reason > UCNV_IRREGULAR) return;
  static const UChar kReplacement[] = {0xFFFD};
  *status = U_ZERO_ERROR;
  ucnv_cbToUWriteUChars(args, kReplacement, 1, 0, status);
}

std::string decode_with(const char* charset, std::string_view bytes) {
  UErrorCode status = U_ZERO_ERROR;
  UConverter* conv = ucnv_open(charset, &status);
  if (U_FAILURE(status)) return text::from_utf8_lossy(bytes);
  ucnv_setToUCallBack(conv, to_u_replacement, nullptr, nullptr, nullptr, &status);
  // Two UTF-16 units per input byte plus 4, so 100 bytes get 204 units.
  std::vector<UChar> out(bytes.size() * 2 + 4);
  status = U_ZERO_ERROR;
  int32_t n = ucnv_toUChars(conv, out.data(), static_cast<int32_t>(out.size()), bytes.data(),
                            static_cast<int32_t>(bytes.size()), &status);
  ucnv_close(conv);
  if (U_FAILURE(status)) return text::from_utf8_lossy(bytes);
  std::string utf8;
  icu::UnicodeString(out.data(), n).toUTF8String(utf8);
  return utf8;
}

}  // namespace

std::string decode_output_line(std::string_view bytes) {
  if (!bytes.empty() && bytes.back() == '\n') bytes.remove_suffix(1);
  if (!bytes.empty() && bytes.back() == '\r') bytes.remove_suffix(1);
  // Valid UTF-8 returns unchanged, a leading mark included, so the mark tests below see only lines
  // with invalid bytes.
  if (text::is_valid_utf8(bytes)) return std::string(bytes);
  auto starts = [&](std::string_view mark) { return bytes.substr(0, mark.size()) == mark; };
  if (starts("\xEF\xBB\xBF")) return text::from_utf8_lossy(bytes.substr(3));
  if (starts("\xFF\xFE")) return decode_with("UTF-16LE", bytes.substr(2));
  if (starts("\xFE\xFF")) return decode_with("UTF-16BE", bytes.substr(2));
  return decode_with("GB18030", bytes);
}

// --- reading ---------------------------------------------------------------------------------

namespace {

// The longest prefix of at most `limit` bytes that does not end inside a UTF-8 sequence.
size_t cut_at_char(std::string_view s, size_t limit) {
  if (s.size() <= limit) return s.size();
  size_t cut = limit;
  size_t back = 0;
  // s[cut] is the first byte left out. While it is a continuation byte the cut moves left, three
  // steps at most: "abcd€" with limit 5 would split the three-byte sign, so the cut becomes 4.
  while (cut > 0 && back < 3 && (static_cast<unsigned char>(s[cut]) & 0xC0) == 0x80) {
    --cut;
    ++back;
  }
  // Still on a continuation byte means the bytes are not UTF-8, and the plain limit is used.
  return (static_cast<unsigned char>(s[cut]) & 0xC0) == 0x80 ? limit : cut;
}

}  // namespace

void read_game_output(int fd, LineQueue::Producer producer) {
  char buf[8192];
  std::string line;
  bool skipping = false;  // the current line passed the limit: drop bytes up to its line feed
  auto deliver = [&]() {
    // The limit counts raw bytes, before decoding, and the line feed may be what is cut: 65536
    // bytes plus a line feed keep exactly the 65536.
    if (line.size() > kMaxLineBytes) line.resize(cut_at_char(line, kMaxLineBytes));
    bool ok = producer.push(decode_output_line(line));
    line.clear();
    return ok;
  };
  while (true) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      launcher_core::log::warn("launcher_core::launch", "读取游戏输出失败", {{"error", std::strerror(errno)}});
      return;
    }
    if (n == 0) {
      // A last line without a line feed still counts, unless its beginning was already delivered
      // and only the skipped rest remains.
      if (!line.empty() && !skipping) deliver();
      return;
    }
    std::string_view chunk(buf, static_cast<size_t>(n));
    while (!chunk.empty()) {
      size_t nl = chunk.find('\n');
      std::string_view piece = chunk.substr(0, nl == std::string_view::npos ? chunk.size() : nl + 1);
      chunk.remove_prefix(piece.size());
      if (skipping) {
        if (nl != std::string_view::npos) skipping = false;
        continue;
      }
      // Keep a few bytes past the limit so the cut can find a character boundary.
      size_t room = line.size() < kMaxLineBytes + 4 ? kMaxLineBytes + 4 - line.size() : 0;
      line.append(piece.substr(0, room));
      bool ended = nl != std::string_view::npos;
      // An overlong line goes out as soon as it passes the limit, not at its line feed. With full
      // 8192-byte reads, eight give 65536 bytes, which still fits; the ninth adds 4 and triggers
      // delivery.
      if (!ended && line.size() > kMaxLineBytes) {
        skipping = true;
        if (!deliver()) return;
        continue;
      }
      if (ended && !deliver()) return;
    }
  }
}

// --- conversion ------------------------------------------------------------------------------

std::optional<LogLevel> parse_log_level(std::string_view word) {
  std::string w = ascii_lower(text::trim(word));
  if (w == "trace") return LogLevel::Trace;
  if (w == "debug") return LogLevel::Debug;
  if (w == "info") return LogLevel::Info;
  if (w == "warn" || w == "warning") return LogLevel::Warn;
  if (w == "error") return LogLevel::Error;
  if (w == "fatal") return LogLevel::Fatal;
  return std::nullopt;
}

namespace {

std::string unescape_xml(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '&') {
      out += s[i];
      continue;
    }
    size_t semi = s.find(';', i);
    std::string_view ent = semi == std::string_view::npos ? std::string_view() : s.substr(i + 1, semi - i - 1);
    const char* rep = ent == "lt" ? "<" : ent == "gt" ? ">" : ent == "amp" ? "&" : ent == "quot" ? "\"" : ent == "apos" ? "'" : nullptr;
    // An ampersand that starts none of the five entities is kept and scanning resumes right after
    // it, so "a & b &gt; c" becomes "a & b > c". Numeric references stay as written.
    if (!rep) {
      out += '&';
      continue;
    }
    out += rep;
    i = semi;
  }
  return out;
}

std::optional<std::string> attribute(std::string_view tag, std::string_view name) {
  // The leading space keeps "level" from matching the end of a longer attribute name.
  std::string key = " " + std::string(name) + "=\"";
  size_t at = tag.find(key);
  if (at == std::string_view::npos) return std::nullopt;
  size_t start = at + key.size();
  size_t end = tag.find('"', start);
  if (end == std::string_view::npos) return std::nullopt;
  return unescape_xml(tag.substr(start, end - start));
}

// The text of <name>…</name>: CDATA sections taken as they are, the rest unescaped.
std::optional<std::string> element_text(std::string_view xml, std::string_view name) {
  std::string open = "<" + std::string(name) + ">";
  size_t at = xml.find(open);
  if (at == std::string_view::npos) return std::nullopt;
  std::string_view body = xml.substr(at + open.size());
  size_t close = body.find("</" + std::string(name) + ">");
  // Without a closing tag, close is npos and the body runs to the end of the text.
  body = body.substr(0, close);
  std::string out;
  // Plain text and CDATA may alternate: "x<![CDATA[<y>]]>z" gives "x<y>z". An unclosed section is
  // taken to the end.
  while (!body.empty()) {
    size_t cdata = body.find("<![CDATA[");
    out += unescape_xml(body.substr(0, cdata));
    if (cdata == std::string_view::npos) break;
    body.remove_prefix(cdata + 9);
    size_t end = body.find("]]>");
    out += body.substr(0, end);
    if (end == std::string_view::npos) break;
    body.remove_prefix(end + 3);
  }
  return out;
}

}  // namespace

LogLine parse_log4j_event(std::string_view xml) {
  LogLine out;
  size_t open = xml.find("<log4j:Event");
  std::string_view tag = open == std::string_view::npos ? std::string_view() : xml.substr(open);
  // Attributes are sought only up to the first ">", so text in the message cannot pass for a level
  // or thread.
  tag = tag.substr(0, tag.find('>'));
  if (auto level = attribute(tag, "level")) out.level = parse_log_level(*level).value_or(LogLevel::Info);
  out.thread = attribute(tag, "thread");
  out.message = element_text(xml, "log4j:Message").value_or("");
  if (auto thrown = element_text(xml, "log4j:Throwable")) out.message += "\n" + *thrown;
  return out;
}

}  // namespace launcher_core::launch
