// The page side of the desktop window: the schemes that serve the interface and its images, the
// isolated world with the message handler, the navigation policy and event delivery.
#include <cstring>
#include <memory>
#include <string>

#include "app/logging.h"
#include "app/registry/command.h"
#include "app/shell/webview/ipc_script.h"
#include "app/shell/webview/webview_impl.h"

namespace launcher_app::shell::webview {

namespace {

// Serves the interface and its images to WebKit, carries the page's calls to the command gateway
// and pushes events back into the page. init_page_side prepares the context, content manager and
// settings, and attach_view_signals then needs an existing view. Requests for both schemes end in
// respond, images by way of the shared image handler. Work that finishes elsewhere, such as image
// replies, command answers and emitted events, is posted to the main thread before it touches
// WebKit objects. page_is_ours guards both directions of the message traffic.
constexpr std::string_view kTarget = "launcher_app_lib::shell";
constexpr std::string_view kImagePrefix = "/qorn-image/";

// Parts that the address lacks are empty strings, so callers compare them without a null check.
struct Uri {
  std::string scheme, host, path, query;
};

std::optional<Uri> parse_uri(const char* text) {
  if (text == nullptr) return std::nullopt;
  // G_URI_FLAGS_ENCODED leaves percent escapes as written, so the path "/a%20b" stays "/a%20b" and
  // image targets reach their handler still encoded.
  GUri* uri = g_uri_parse(text, static_cast<GUriFlags>(G_URI_FLAGS_ENCODED | G_URI_FLAGS_SCHEME_NORMALIZE), nullptr);
  if (uri == nullptr) return std::nullopt;
  auto str = [](const char* s) { return std::string(s ? s : ""); };
  Uri out{str(g_uri_get_scheme(uri)), str(g_uri_get_host(uri)), str(g_uri_get_path(uri)), str(g_uri_get_query(uri))};
  g_uri_unref(uri);
  return out;
}

// Sends a complete response from memory. A non-null csp marks a page asset: it gets the policy
// header and must be revalidated, while other answers may be kept for an hour.
void respond(WebKitURISchemeRequest* request, unsigned status, std::string_view content_type, std::string body,
             const std::string* csp) {
  // g_bytes_new copies the body, so the response does not depend on this function's string.
  GBytes* bytes = g_bytes_new(body.data(), body.size());
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(body.size()));
  webkit_uri_scheme_response_set_status(response, status, nullptr);
  // WebKit takes the bare media type here; the full type (with its charset) goes in the header.
  const std::string media_type(content_type.substr(0, content_type.find(';')));
  webkit_uri_scheme_response_set_content_type(response, media_type.c_str());
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Type", std::string(content_type).c_str());
  soup_message_headers_append(headers, "X-Content-Type-Options", "nosniff");
  if (csp != nullptr) {
    soup_message_headers_append(headers, "Content-Security-Policy", csp->c_str());
    soup_message_headers_append(headers, "Cache-Control", "no-cache");
  } else {
    soup_message_headers_append(headers, "Cache-Control", "private, max-age=3600");
  }
  webkit_uri_scheme_response_set_http_headers(response, headers);  // takes the headers
  webkit_uri_scheme_request_finish_with_response(request, response);
  // These drop only the local references; WebKit holds its own for as long as it reads the stream.
  g_object_unref(response);
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

void respond_text(WebKitURISchemeRequest* request, unsigned status, std::string text) {
  respond(request, status, "text/plain; charset=utf-8", std::move(text), nullptr);
}

// A missing method counts as a read.
bool is_read_method(WebKitURISchemeRequest* request) {
  const char* method = webkit_uri_scheme_request_get_http_method(request);
  return method == nullptr || std::strcmp(method, "GET") == 0 || std::strcmp(method, "HEAD") == 0;
}

// An image: handed to the image handler; the answer comes back to the main thread.
void serve_image(WebviewShell::Impl& impl, WebKitURISchemeRequest* request, std::string target) {
  // The handler is copied under the lock and called outside it. set_image_handler can then replace
  // it during a call, and a slow handler does not hold up other users of the lock.
  ImageRequestHandler handler;
  {
    std::lock_guard lock(impl.image_mutex);
    handler = impl.image_handler;
  }
  if (!handler) return respond_text(request, 404, "没有这张图片");
  // The reply may come after this callback has returned, so the request is kept alive until finish
  // releases it on the main thread.
  g_object_ref(request);
  std::weak_ptr<MainThread> main = impl.main;
  handler(std::move(target), [request, main](ImageResponse image) {
    auto thread = main.lock();
    // The lambda is mutable so that the image body can be moved into respond instead of copied.
    auto finish = [request, image = std::move(image)]() mutable {
      const std::string type = image.content_type.empty() ? "application/octet-stream" : image.content_type;
      respond(request, image.status, type, std::move(image.body), nullptr);
      g_object_unref(request);
    };
    // A request whose loop has ended is dropped with the process.
    if (thread) thread->post(std::move(finish));
  });
}

void on_page_request(WebKitURISchemeRequest* request, gpointer data) {
  auto& impl = *static_cast<WebviewShell::Impl*>(data);
  auto uri = parse_uri(webkit_uri_scheme_request_get_uri(request));
  if (!uri || uri->host != "app") return respond_text(request, 404, "not found\n");
  if (!is_read_method(request)) return respond_text(request, 405, "只接受 GET\n");
  // Image paths are picked out before the asset lookup. "/qorn-image/cover/1.png" with the query
  // "w=64" becomes the target "cover/1.png?w=64".
  if (uri->path.rfind(kImagePrefix, 0) == 0) {
    std::string target = uri->path.substr(kImagePrefix.size());
    if (!uri->query.empty()) target += "?" + uri->query;
    return serve_image(impl, request, std::move(target));
  }
  const EmbeddedAsset* asset = find_asset(impl.options.assets, uri->path);
  if (asset == nullptr) return respond_text(request, 404, "not found\n");
  // Assets are stored compressed and unpacked for each request; one that does not unpack gives a
  // 500, apart from the 404 for an unknown path.
  auto body = gunzip_asset(*asset);
  if (!body) return respond_text(request, 500, "界面文件损坏\n");
  respond(request, 200, asset->content_type, std::move(*body), &impl.options.content_security_policy);
}

void on_image_request(WebKitURISchemeRequest* request, gpointer data) {
  auto& impl = *static_cast<WebviewShell::Impl*>(data);
  auto uri = parse_uri(webkit_uri_scheme_request_get_uri(request));
  if (!uri || !is_read_method(request)) return respond_text(request, 404, "没有这张图片");
  // Only the leading slash is removed here, so "/cover/1.png" gives the same target as the
  // prefixed path of the page scheme. A bare "/" or an empty path gives an empty target.
  std::string target = uri->path.size() > 1 ? uri->path.substr(1) : std::string();
  if (!uri->query.empty()) target += "?" + uri->query;
  serve_image(impl, request, std::move(target));
}

// "kind\njson" for the isolated world's reply.
std::string reply_text(const InvokeReply& reply) {
  // The isolated world's script cuts at the first newline only, so the JSON may itself contain
  // newlines but the kind may not.
  switch (reply.kind) {
    case InvokeReply::Kind::Ok: return "ok\n" + reply.json;
    case InvokeReply::Kind::Rejected: return "rejected\n" + reply.json;
    case InvokeReply::Kind::NotFound: return "notfound\n" + reply.json;
  }
  // Reached only by a value outside the cases above; the page sees it as a refused call.
  return "refused\nnull";
}

// The reply keeps its own reference to the value, so the local one is released here.
void return_text(JSCContext* context, WebKitScriptMessageReply* reply, const std::string& text) {
  JSCValue* value = jsc_value_new_string(context, text.c_str());
  webkit_script_message_reply_return_value(reply, value);
  g_object_unref(value);
}

gboolean on_message(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply, gpointer data) {
  auto& impl = *static_cast<WebviewShell::Impl*>(data);
  JSCContext* context = jsc_value_get_context(message);
  // All three conditions are checked before the message text is read. A refused call still gets an
  // answer, so the page's promise does not stay open.
  if (!impl.page_is_ours() || !jsc_value_is_string(message) || impl.options.gateway == nullptr) {
    log_warn(kTarget, "拒绝了不是启动器界面发来的调用");
    return_text(context, reply, "refused\nnull");
    return TRUE;
  }
  char* raw = jsc_value_to_string(message);
  std::string text(raw ? raw : "");
  g_free(raw);
  // The text is the command name, a newline and the arguments: "save\n{}" gives the name "save"
  // and the arguments "{}". Without a newline the whole text is the name, and the arguments
  // default to "{}".
  const auto cut = text.find('\n');
  std::string name = text.substr(0, cut);
  std::string args = cut == std::string::npos ? "{}" : text.substr(cut + 1);

  // The context and the reply must outlive this callback, since the answer can come later. Each
  // reference taken here is released in finish.
  g_object_ref(context);
  webkit_script_message_reply_ref(reply);
  std::weak_ptr<MainThread> main = impl.main;
  impl.options.gateway->invoke(std::move(name), std::move(args), [main, context, reply](InvokeReply answer) {
    // The reply text is built before posting, so the task carries its own string and does not need
    // the answer any more.
    auto finish = [context, reply, text = reply_text(answer)] {
      return_text(context, reply, text);
      webkit_script_message_reply_unref(reply);
      g_object_unref(context);
    };
    if (auto thread = main.lock()) thread->post(std::move(finish));
  });
  // TRUE tells WebKit that the reply is handled here, even when it is sent later.
  return TRUE;
}

void open_externally(const char* uri) {
  GError* error = nullptr;
  if (!g_app_info_launch_default_for_uri(uri, nullptr, &error)) {
    log_warn(kTarget, "无法用浏览器打开链接", {debug_field("error", error ? error->message : "")});
    g_clear_error(&error);
  }
}

// Only "https" passes; "http", "file" and "mailto" addresses and text that does not parse do not.
bool is_secure_web_address(const char* uri) {
  auto parsed = parse_uri(uri);
  return parsed && parsed->scheme == "https";
}

gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer) {
  // Must come first: a response decision is not a navigation decision, so the cast below would be
  // wrong for it.
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;  // the default: use it
  auto* action = webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  auto parsed = parse_uri(uri);
  const bool ours = parsed && parsed->scheme == kPageScheme && parsed->host == "app";
  // Only a navigation in the view itself is let through. A request for a new window is ignored
  // even for our own page, because its type differs.
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && ours) {
    webkit_policy_decision_use(decision);
    return TRUE;
  }
  // Everything else stays out of the window; a secure web address the player clicked opens in
  // the browser.
  if (uri != nullptr && is_secure_web_address(uri) && webkit_navigation_action_is_user_gesture(action)) {
    open_externally(uri);
  }
  webkit_policy_decision_ignore(decision);
  return TRUE;
}

void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
  auto& impl = *static_cast<WebviewShell::Impl*>(data);
  // Committed is the point where the new document replaces the old one; the other load events are
  // not reported.
  if (event == WEBKIT_LOAD_COMMITTED && impl.options.on_page_load) impl.options.on_page_load();
}

// The view outlives its web process, so loading the start page gives it a new one. Reasons other
// than the memory limit are logged as "crash".
void on_web_process_gone(WebKitWebView* view, WebKitWebProcessTerminationReason reason, gpointer) {
  log_error(kTarget, "界面进程意外退出，重新载入界面",
            {{"reason", reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT ? "memory" : "crash"}});
  webkit_web_view_load_uri(view, std::string(kStartPage).c_str());
}

}  // namespace

void WebviewShell::Impl::init_page_side() {
  // Lasting page data goes below profile_dir and the cache below cache_dir, so that the cache can
  // be removed without losing the page's storage.
  const std::string base = options.profile_dir.string();
  const std::string cache = (options.cache_dir / "webview").string();
  WebKitWebsiteDataManager* data = webkit_website_data_manager_new("base-data-directory", base.c_str(),
                                                                   "base-cache-directory", cache.c_str(), nullptr);
  context = webkit_web_context_new_with_website_data_manager(data);
  g_object_unref(data);
  webkit_web_context_set_cache_model(context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
  // Both schemes are registered with a plain pointer to this Impl, which must therefore outlive
  // the requests of the context.
  webkit_web_context_register_uri_scheme(context, std::string(kPageScheme).c_str(), on_page_request, this, nullptr);
  webkit_web_context_register_uri_scheme(context, std::string(kImageScheme).c_str(), on_image_request, this, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  // Registering the schemes as secure lets the page use them without mixed-content blocking, and
  // CORS-enabled lets scripts make cross-origin requests to them.
  for (std::string_view scheme : {kPageScheme, kImageScheme}) {
    webkit_security_manager_register_uri_scheme_as_secure(security, std::string(scheme).c_str());
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, std::string(scheme).c_str());
  }

  content = webkit_user_content_manager_new();
  // The handler is registered for the isolated world alone; scripts in the page's main world do
  // not see it and must go through the DOM events.
  webkit_user_content_manager_register_script_message_handler_with_reply(content, kMessageHandler, kIsolatedWorld);
  // The signal's detail is the handler name, so on_message hears only messages sent to that
  // handler.
  g_signal_connect(content, (std::string("script-message-with-reply-received::") + kMessageHandler).c_str(),
                   G_CALLBACK(on_message), this);
  // The two null lists set no address limits on the injection; the script checks scheme and host
  // itself and returns early elsewhere.
  WebKitUserScript* script =
      webkit_user_script_new_for_world(kIpcScript, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                       WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, kIsolatedWorld, nullptr, nullptr);
  webkit_user_content_manager_add_script(content, script);
  webkit_user_script_unref(script);

  settings = webkit_settings_new();
  webkit_settings_set_enable_developer_extras(settings, FALSE);
  webkit_settings_set_enable_write_console_messages_to_stdout(settings, FALSE);
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  // The interface is one page of flat panels: drawn without GL compositing, the web process loads
  // no GL stack and keeps no layer buffers (about 90 MiB less idle memory under Xvfb), and with
  // no page cache nothing is kept for a navigation back.
  webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  webkit_settings_set_enable_page_cache(settings, FALSE);
}

void WebviewShell::Impl::attach_view_signals() {
  g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), this);
  g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), this);
  g_signal_connect(view, "web-process-terminated", G_CALLBACK(on_web_process_gone), this);
  attach_drag_signals();
}

bool WebviewShell::Impl::page_is_ours() const {
  if (view == nullptr) return false;
  // Before the first load the view's address is null, which parse_uri turns into no value, so the
  // answer is false.
  auto uri = parse_uri(webkit_web_view_get_uri(view));
  return uri && uri->scheme == kPageScheme && uri->host == "app";
}

namespace {

// The page's answer to one event: a script that did not run is a failed delivery, logged and
// dropped as the emitter does with a failure it sees at once.
void event_delivered(GObject* view, GAsyncResult* result, gpointer name) {
  // Takes back the string that deliver_event allocated, so every return below frees it.
  std::unique_ptr<std::string> event(static_cast<std::string*>(name));
  GError* error = nullptr;
  JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view), result, &error);
  if (value != nullptr) g_object_unref(value);
  if (error == nullptr) return;
  // A view that went away meanwhile had nobody listening: no failure.
  if (g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED)) {
    g_error_free(error);
    return;
  }
  log_warn("launcher_app_lib::events", "推送事件失败",
           {LogField{"error", *event + ": " + (error->message ? error->message : "")}});
  g_error_free(error);
}

}  // namespace

void WebviewShell::Impl::deliver_event(const std::string& name, const std::string& payload) {
  // Checked again on the main thread, because the window may have gone or the page changed since
  // emit posted the event.
  if (view == nullptr || !page_is_ours()) return;
  // The && makes an event that arrives before the isolated script has run evaluate quietly instead
  // of raising an error. Both arguments are encoded as JSON strings, so the payload {"n":1}
  // arrives as text for the page to parse and cannot break out of the call.
  const std::string script = "globalThis.__orviEvent && globalThis.__orviEvent(" + registry::json_string(name) + "," +
                             registry::json_string(payload) + ")";
  // Runs in the isolated world, the only one where __orviEvent is defined. The new string passes
  // to event_delivered, which names the event in its log line.
  webkit_web_view_evaluate_javascript(view, script.c_str(), static_cast<gssize>(script.size()), kIsolatedWorld,
                                      nullptr, nullptr, &event_delivered, new std::string(name));
}

launcher_core::Result<bool, std::string> WebviewShell::emit(std::string_view name, std::string_view payload_json) {
  // window_present is atomic because emit may be called from any thread, while view may be read on
  // the main thread only.
  if (!impl_->window_present.load()) return false;
  Impl* impl = impl_.get();
  // The name and payload are copied because the views may end before the task runs. A true result
  // means the event was queued, not that the page received it.
  return impl_->main->post([impl, name = std::string(name), payload = std::string(payload_json)] {
    impl->deliver_event(name, payload);
  });
}

void WebviewShell::set_image_handler(ImageRequestHandler handler) {
  // Applies to requests that start afterwards; one already being served keeps the copy it took.
  std::lock_guard lock(impl_->image_mutex);
  impl_->image_handler = std::move(handler);
}

}  // namespace launcher_app::shell::webview
