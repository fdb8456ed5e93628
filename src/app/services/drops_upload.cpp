// The browser page's uploads of dropped files (see receive_drop_upload in drops.h).
#include <algorithm>
#include <charconv>
#include <cstdint>
#include <exception>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "app/main_thread.h"
#include "app/services/drops.h"
#include "app/services/instances.h"
#include "core/drops/unpack_folder.h"

namespace launcher_app::services {

namespace dr = launcher_core::drops;

namespace {

// Returns -1 for anything but a hex digit, so callers only test for a negative value. Both letter
// cases pass here; is_batch_id turns upper case away itself.
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The percent-decoded value of `key` in a query string; none when absent or malformed.
std::optional<std::string> query_param(std::string_view query, std::string_view key) {
  // Each pass cuts one pair off the front, so the first pair with a matching key decides. If its
  // value is malformed the search ends there, even when a later duplicate is well formed.
  while (!query.empty()) {
    const size_t amp = query.find('&');
    std::string_view pair = query.substr(0, amp);
    query = amp == std::string_view::npos ? std::string_view{} : query.substr(amp + 1);
    const size_t eq = pair.find('=');
    // A bare key without "=" is skipped as absent, while "name=" gives an empty string. The eq
    // test must come before the substr below: npos + 1 wraps to 0 and would take the whole pair as
    // the value.
    if (pair.substr(0, eq) != key || eq == std::string_view::npos) continue;
    std::string out;
    const std::string_view raw = pair.substr(eq + 1);
    for (size_t i = 0; i < raw.size(); ++i) {
      if (raw[i] == '%') {
        // An escape cut off by the end of the value counts as a bad digit, so "%4" makes the whole
        // parameter malformed instead of reading past the view.
        const int hi = i + 1 < raw.size() ? hex_value(raw[i + 1]) : -1;
        const int lo = i + 2 < raw.size() ? hex_value(raw[i + 2]) : -1;
        if (hi < 0 || lo < 0) return std::nullopt;
        // For "%2F" hi is 2 and lo is 15, giving 2 * 16 + 15 = 47, which is "/". The extra step of
        // 2 plus the loop's own ++i passes all three characters.
        out.push_back(static_cast<char>(hi * 16 + lo));
        i += 2;
      } else {
        out.push_back(raw[i] == '+' ? ' ' : raw[i]);
      }
    }
    return out;
  }
  return std::nullopt;
}

template <class T>
std::optional<T> number_param(std::string_view query, std::string_view key) {
  auto text = query_param(query, key);
  if (!text || text->empty()) return std::nullopt;
  T value{};
  const auto [end, ec] = std::from_chars(text->data(), text->data() + text->size(), value);
  // The whole text has to be consumed and fit T: "12a" stops early at "a", and 4294967296 is out
  // of range for uint32_t. Both give none, just like a missing parameter.
  if (ec != std::errc{} || end != text->data() + text->size()) return std::nullopt;
  return value;
}

// Accepts exactly 32 lowercase hex digits, so an id has one spelling and holds no character that
// would need escaping.
bool is_batch_id(std::string_view id) {
  if (id.size() != 32) return false;
  for (char c : id)
    if (hex_value(c) < 0 || (c >= 'A' && c <= 'F')) return false;
  return true;
}

dr::UploadRefusal bad(std::string message) { return dr::UploadRefusal{400, std::move(message)}; }

}  // namespace

// Tells three addresses apart: "start" opens a batch, "<batch>/done" finishes it, and
// "<batch>?name=..&index=..&offset=.." appends the body to one of its files. The answer is JSON
// text, "null" where there is nothing to tell.
launcher_core::Result<std::string, dr::UploadRefusal> receive_drop_upload(AppState& state, std::string_view target,
                                                                        std::string_view body) {
  auto service = drop_service(state);
  const size_t qpos = target.find('?');
  const std::string_view path = target.substr(0, qpos);
  // Without the npos case, qpos + 1 would wrap to 0 and the whole target would be read as the
  // query.
  const std::string_view query = qpos == std::string_view::npos ? std::string_view{} : target.substr(qpos + 1);
  if (path == "start") {
    auto batch = service->uploads.begin(dr::drops_tmp_dir(current_game_dir(state) / ".qorn-store"), service->deleter);
    if (!batch) return launcher_core::err(std::move(batch).error());
    // The id is 32 hex digits: nothing in it needs escaping.
    return "{\"batch\":\"" + *batch + "\"}";
  }
  const size_t slash = path.find('/');
  const std::string_view batch = path.substr(0, slash);
  // The id is checked before the part after the slash, so a bad id gives 400 even when the rest of
  // the address is unknown too.
  if (!is_batch_id(batch)) return launcher_core::err(bad("上传的编号不对"));
  if (slash != std::string_view::npos) {
    if (path.substr(slash + 1) != "done") return launcher_core::err(dr::UploadRefusal{404, "没有这个上传地址"});
    auto done = service->uploads.finish(batch, service->deleter);
    if (!done) return launcher_core::err(std::move(done).error());
    // The same road as files dropped on the window, on the main thread; the upload's folder goes
    // once nothing of that drop uses its files any more.
    auto run = [&state, paths = std::move(done->paths), held = std::move(done->folder)]() mutable {
      on_drag_drop(state, DragEventKind::Drop, std::move(paths), std::move(held));
    };
    // Passed without std::move, so run still holds its paths and folder for the direct call when
    // post returns false. Without a main thread the drop is handled on the calling thread.
    if (!state.main_thread || !state.main_thread->post(run)) run();
    return std::string("null");
  }
  auto name = query_param(query, "name");
  auto index = number_param<uint32_t>(query, "index");
  auto offset = number_param<uint64_t>(query, "offset");
  // The test is for presence, not value: index 0 and offset 0 are valid and start the first file.
  if (!name || !index || !offset) return launcher_core::err(bad("上传缺少 name、index 或 offset"));
  auto appended = service->uploads.append(batch, *index, *name, *offset, body);
  if (!appended) return launcher_core::err(std::move(appended).error());
  return std::string("null");
}

void post_drop_upload(AppState& state, std::string target, std::string body, DropUploadReply reply) {
  // The lane is the batch: the address up to its first "/" or "?" ("start" has a lane of its own).
  std::string lane = target.substr(0, std::min(target.find('/'), target.find('?')));
  drop_service(state)->upload_lanes.post(
      state.spawn, std::move(lane), [&state, target = std::move(target), body = std::move(body), reply = std::move(reply)] {
        // Turns a std::exception into a 500 refusal, so the page still gets an answer. The reply
        // is called outside this try, so an exception thrown by it cannot cause a second reply.
        auto answer = [&]() -> launcher_core::Result<std::string, dr::UploadRefusal> {
          try {
            return receive_drop_upload(state, target, body);
          } catch (const std::exception& e) {
            return launcher_core::err(dr::UploadRefusal{500, std::string("上传出错了：") + e.what()});
          }
        }();
        reply(std::move(answer));
      });
}

}  // namespace launcher_app::services
