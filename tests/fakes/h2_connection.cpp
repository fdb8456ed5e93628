/*
 * Runs the server side of one HTTP/2 connection on the calling thread. Received bytes go into an
 * nghttp2 session, whose callbacks collect each request in a StreamState keyed by stream id. When
 * a request ends, on_frame_recv calls the responder and queues the answer; the loop in
 * serve_h2_connection then drains the session, which pulls the body through read_body. The
 * callbacks share a Connection that lives on that function's stack.
 */
#include "fakes/h2_connection.h"

#include <nghttp2/nghttp2.h>

#include <cstring>
#include <map>

namespace orvi_test {
namespace {

// Kept from the request headers until the stream closes. The answer's body has to stay in `out`
// because nghttp2 asks for it piece by piece after on_frame_recv has returned; `offset` counts the
// bytes already handed over.
struct StreamState {
  H2Request request;
  std::string out;
  size_t offset = 0;
};

struct Connection {
  const std::function<H2Response(const H2Request&)>* respond = nullptr;
  std::map<int32_t, StreamState> streams;
};

// HTTP/2 field names are lower case. The cast to unsigned char is needed because std::tolower is
// undefined for negative values.
std::string lower_h2(std::string s) {
  for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

ssize_t read_body(nghttp2_session*, int32_t stream_id, uint8_t* buf, size_t length, uint32_t* flags,
                  nghttp2_data_source*, void* user) {
  auto* conn = static_cast<Connection*>(user);
  auto it = conn->streams.find(stream_id);
  if (it == conn->streams.end()) {
    *flags |= NGHTTP2_DATA_FLAG_EOF;
    return 0;
  }
  StreamState& st = it->second;
  // With 16384 bytes of room per call, a 40000-byte body goes out as 16384, 16384 and 7232. The
  // call that takes the last bytes also sets EOF, which ends the stream.
  size_t n = std::min(length, st.out.size() - st.offset);
  std::memcpy(buf, st.out.data() + st.offset, n);
  st.offset += n;
  if (st.offset == st.out.size()) *flags |= NGHTTP2_DATA_FLAG_EOF;
  return static_cast<ssize_t>(n);
}

int on_begin_headers(nghttp2_session*, const nghttp2_frame* frame, void* user) {
  // Only a block that opens a request creates an entry; trailers find the existing one, and
  // on_header appends their fields to the same list.
  if (frame->hd.type == NGHTTP2_HEADERS && frame->headers.cat == NGHTTP2_HCAT_REQUEST)
    static_cast<Connection*>(user)->streams[frame->hd.stream_id];
  return 0;
}

int on_header(nghttp2_session*, const nghttp2_frame* frame, const uint8_t* name, size_t namelen,
              const uint8_t* value, size_t valuelen, uint8_t, void* user) {
  auto* conn = static_cast<Connection*>(user);
  auto it = conn->streams.find(frame->hd.stream_id);
  if (it == conn->streams.end()) return 0;
  std::string n(reinterpret_cast<const char*>(name), namelen);
  std::string v(reinterpret_cast<const char*>(value), valuelen);
  H2Request& r = it->second.request;
  if (n == ":method") r.method = v;
  else if (n == ":path") r.path = v;
  else if (n == ":authority") r.authority = v;
  else if (!n.empty() && n[0] != ':') r.headers.emplace_back(n, v);
  return 0;
}

int on_data_chunk(nghttp2_session*, uint8_t, int32_t stream_id, const uint8_t* data, size_t len, void* user) {
  auto* conn = static_cast<Connection*>(user);
  auto it = conn->streams.find(stream_id);
  if (it != conn->streams.end()) it->second.request.body.append(reinterpret_cast<const char*>(data), len);
  return 0;
}

int on_frame_recv(nghttp2_session* session, const nghttp2_frame* frame, void* user) {
  auto* conn = static_cast<Connection*>(user);
  // END_STREAM marks the request as complete, on HEADERS when it has no body and on the last DATA
  // frame otherwise. Other frames need no answer.
  if ((frame->hd.type != NGHTTP2_HEADERS && frame->hd.type != NGHTTP2_DATA) ||
      !(frame->hd.flags & NGHTTP2_FLAG_END_STREAM))
    return 0;
  auto it = conn->streams.find(frame->hd.stream_id);
  if (it == conn->streams.end()) return 0;
  // Runs inside the receive callback, so a slow responder holds up every stream of this
  // connection.
  H2Response resp = (*conn->respond)(it->second.request);
  std::vector<std::pair<std::string, std::string>> fields;
  fields.emplace_back(":status", std::to_string(resp.status));
  for (const auto& [k, v] : resp.headers) {
    std::string name = lower_h2(k);
    // These headers describe an HTTP/1.1 connection and are not allowed in HTTP/2.
    if (name == "connection" || name == "transfer-encoding" || name == "keep-alive") continue;
    fields.emplace_back(name, v);
  }
  // Has to be computed before the body is moved out below. It is also sent when send_body is
  // false, so HEAD still reports the size.
  fields.emplace_back("content-length", std::to_string(resp.body.size()));
  // The entries point into the strings of `fields`, which must not change until the response is
  // submitted; nghttp2 then makes its own copies.
  std::vector<nghttp2_nv> nva;
  for (auto& [k, v] : fields)
    nva.push_back({reinterpret_cast<uint8_t*>(k.data()), reinterpret_cast<uint8_t*>(v.data()), k.size(), v.size(),
                   NGHTTP2_NV_FLAG_NONE});
  if (resp.send_body && !resp.body.empty()) {
    it->second.out = std::move(resp.body);
    nghttp2_data_provider provider{};
    provider.read_callback = &read_body;
    nghttp2_submit_response(session, frame->hd.stream_id, nva.data(), nva.size(), &provider);
  } else {
    // Without a data provider, the HEADERS frame itself ends the stream.
    nghttp2_submit_response(session, frame->hd.stream_id, nva.data(), nva.size(), nullptr);
  }
  return 0;
}

int on_stream_close(nghttp2_session*, int32_t stream_id, uint32_t, void* user) {
  static_cast<Connection*>(user)->streams.erase(stream_id);
  return 0;
}

}  // namespace

void serve_h2_connection(const std::function<long(uint8_t*, size_t)>& read,
                         const std::function<bool(const uint8_t*, size_t)>& write,
                         const std::function<H2Response(const H2Request&)>& respond) {
  Connection conn;
  conn.respond = &respond;
  nghttp2_session_callbacks* cbs = nullptr;
  nghttp2_session_callbacks_new(&cbs);
  nghttp2_session_callbacks_set_on_begin_headers_callback(cbs, &on_begin_headers);
  nghttp2_session_callbacks_set_on_header_callback(cbs, &on_header);
  nghttp2_session_callbacks_set_on_data_chunk_recv_callback(cbs, &on_data_chunk);
  nghttp2_session_callbacks_set_on_frame_recv_callback(cbs, &on_frame_recv);
  nghttp2_session_callbacks_set_on_stream_close_callback(cbs, &on_stream_close);
  nghttp2_session* session = nullptr;
  nghttp2_session_server_new(&session, cbs, &conn);
  // The session has copied the callback table, so it can be freed here.
  nghttp2_session_callbacks_del(cbs);
  nghttp2_settings_entry settings[] = {{NGHTTP2_SETTINGS_MAX_CONCURRENT_STREAMS, 100}};
  nghttp2_submit_settings(session, NGHTTP2_FLAG_NONE, settings, 1);

  uint8_t buf[16384];
  // Sending comes before reading: the queued SETTINGS must go out first, and answers must leave
  // before read blocks waiting for the client.
  for (;;) {
    // Flush everything the session has to say.
    for (;;) {
      const uint8_t* data = nullptr;
      ssize_t n = nghttp2_session_mem_send(session, &data);
      if (n < 0) goto done;
      if (n == 0) break;
      // `data` belongs to the session and is valid only until the next mem_send, so write has to
      // be finished with it on return.
      if (!write(data, static_cast<size_t>(n))) goto done;
    }
    if (!nghttp2_session_want_read(session) && !nghttp2_session_want_write(session)) break;
    long got = read(buf, sizeof buf);
    if (got <= 0) break;
    if (nghttp2_session_mem_recv(session, buf, static_cast<size_t>(got)) < 0) break;
  }
done:
  nghttp2_session_del(session);
}

}  // namespace orvi_test
