// The raw baseline for the bridge benchmark: one WebKitGTK web view, an `ipc` scheme whose
// handler echoes (or makes) bodies with no parsing at all, and an `ipc` message channel whose
// texts are evaluated straight back into the page. Speaks the test host's control protocol
// (one JSON request per line on stdin, one reply per line on stdout): ops "loaded" and "eval".
#include <gtk/gtk.h>
#include <libsoup/soup.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace {

using nlohmann::json;

WebKitWebView* gView = nullptr;
bool gLoaded = false;
// Ids of loaded requests that came before the page finished loading; each gets its reply when the
// load ends.
std::vector<json> gWaitingForLoad;

void reply(const json& id, bool ok, const json& value) {
  json out{{"id", id}, {"ok", ok}};
  out[ok ? "value" : "error"] = value;
  // dump escapes line breaks inside strings, so a reply stays on one line whatever its value, and
  // the reader can split at newlines.
  const std::string line = out.dump() + "\n";
  (void)!::write(1, line.data(), line.size());
}

void answer(WebKitURISchemeRequest* request, std::vector<std::uint8_t> body,
            const char* contentType) {
  // The bytes are lent to GLib without a copy, so the vector must live until the last reference to
  // them is dropped; the free function deletes it then.
  auto* owned = new std::vector<std::uint8_t>(std::move(body));
  GBytes* bytes = g_bytes_new_with_free_func(
      owned->data(), owned->size(),
      [](gpointer p) { delete static_cast<std::vector<std::uint8_t>*>(p); }, owned);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  WebKitURISchemeResponse* response =
      webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(bytes)));
  webkit_uri_scheme_response_set_status(response, 200, nullptr);
  webkit_uri_scheme_response_set_content_type(response, contentType);
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  // The page comes from another origin than the ipc scheme, so without these headers WebKit would
  // keep the answer from its script.
  soup_message_headers_append(headers, "Access-Control-Allow-Origin", "*");
  soup_message_headers_append(headers, "Access-Control-Allow-Headers", "*");
  // The response takes over the headers, which is why they are not freed below. The other three
  // objects are released here because each holder has its own reference.
  webkit_uri_scheme_response_set_http_headers(response, headers);
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

// What the finished body read needs after onScheme has returned. request is a counted reference
// that keeps the request alive and that the completion callback must release; the strings are
// copies.
struct BodyRead {
  WebKitURISchemeRequest* request;
  std::string path;
  std::string contentType;
};

void respondTo(WebKitURISchemeRequest* request, const std::string& path,
               std::vector<std::uint8_t> body, const std::string& contentType) {
  if (path == "/count") {
    const std::string text = json{{"size", body.size()}}.dump();
    answer(request, std::vector<std::uint8_t>(text.begin(), text.end()), "application/json");
  } else if (path.rfind("/bytes/", 0) == 0) {
    // 7 is the length of /bytes/, so /bytes/1048576 yields 1048576 bytes whatever the request body
    // held. The values run from 0 to 250 and start again: index 251 holds 0.
    std::vector<std::uint8_t> out(std::strtoul(path.c_str() + 7, nullptr, 10));
    for (std::size_t i = 0; i < out.size(); ++i) out[i] = static_cast<std::uint8_t>(i % 251);
    answer(request, std::move(out), "application/octet-stream");
  } else {
    answer(request, std::move(body),
           contentType.empty() ? "application/octet-stream" : contentType.c_str());
  }
}

void onScheme(WebKitURISchemeRequest* request, gpointer) {
  const std::string path = webkit_uri_scheme_request_get_path(request);
  const char* method = webkit_uri_scheme_request_get_http_method(request);
  // A fetch with a JSON content type to another origin is preceded by an OPTIONS preflight. It
  // gets an empty 200 with the permitting headers; the real request follows as a call of its own.
  if (method != nullptr && std::string(method) == "OPTIONS") {
    answer(request, {}, "text/plain");
    return;
  }
  SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request);
  const char* type = headers ? soup_message_headers_get_one(headers, "Content-Type") : nullptr;
  GInputStream* body = webkit_uri_scheme_request_get_http_body(request);
  if (body == nullptr) {
    respondTo(request, path, {}, type ? type : "");
    return;
  }
  GOutputStream* sink = g_memory_output_stream_new_resizable();
  g_output_stream_splice_async(
      sink, body,
      static_cast<GOutputStreamSpliceFlags>(G_OUTPUT_STREAM_SPLICE_CLOSE_SOURCE |
                                            G_OUTPUT_STREAM_SPLICE_CLOSE_TARGET),
      G_PRIORITY_DEFAULT, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        std::unique_ptr<BodyRead> read(static_cast<BodyRead*>(data));
        g_output_stream_splice_finish(G_OUTPUT_STREAM(source), result, nullptr);
        auto* memory = G_MEMORY_OUTPUT_STREAM(source);
        const auto* p = static_cast<const std::uint8_t*>(g_memory_output_stream_get_data(memory));
        // The data size is the count of bytes written; the stream's plain size is that of its
        // buffer, which may be larger.
        std::vector<std::uint8_t> bytes(p, p + g_memory_output_stream_get_data_size(memory));
        respondTo(read->request, read->path, std::move(bytes), read->contentType);
        g_object_unref(read->request);
        g_object_unref(source);
      },
      new BodyRead{WEBKIT_URI_SCHEME_REQUEST(g_object_ref(request)), path, type ? type : ""});
  g_object_unref(body);
}

void onMessage(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer) {
  char* text = jsc_value_to_string(webkit_javascript_result_get_js_value(result));
  // Dumping the text as a JSON string makes a quoted, escaped literal: {"a":1} becomes
  // window.__rawAnswer("{\"a\":1}"). The page gets the same text back and parses it itself.
  const std::string script = "window.__rawAnswer(" + json(std::string(text)).dump() + ")";
  g_free(text);
  webkit_web_view_evaluate_javascript(gView, script.c_str(), -1, nullptr, nullptr, nullptr, nullptr,
                                      nullptr);
}

void onEvalDone(GObject* source, GAsyncResult* result, gpointer data) {
  // Takes over the id allocated in onInput, so it is freed on either way out.
  std::unique_ptr<json> id(static_cast<json*>(data));
  GError* error = nullptr;
  JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source),
                                                                          result, &error);
  if (value == nullptr) {
    reply(*id, false, error ? error->message : "evaluation failed");
    if (error) g_error_free(error);
    return;
  }
  json out;
  if (!jsc_value_is_undefined(value) && !jsc_value_is_null(value)) {
    char* text = jsc_value_to_json(value, 0);
    out = text ? json::parse(text, nullptr, false) : json();
    g_free(text);
  }
  g_object_unref(value);
  reply(*id, true, out);
}

// The buffer outlives the call because reads do not keep to lines. With one and a half requests in
// it, the loop handles the first and leaves the half for the next read.
gboolean onInput(GIOChannel* source, GIOCondition, gpointer data) {
  auto* buffer = static_cast<std::string*>(data);
  char chunk[65536];
  // One read per wake-up: the descriptor has data or a hang-up waiting, while a second read could
  // block the main loop.
  const ssize_t n = ::read(g_io_channel_unix_get_fd(source), chunk, sizeof chunk);
  // Zero means the other side has closed stdin; leaving the main loop then ends the process.
  if (n <= 0) {
    gtk_main_quit();
    return G_SOURCE_REMOVE;
  }
  buffer->append(chunk, static_cast<std::size_t>(n));
  for (auto nl = buffer->find('\n'); nl != std::string::npos; nl = buffer->find('\n')) {
    const json request = json::parse(buffer->substr(0, nl), nullptr, false);
    buffer->erase(0, nl + 1);
    if (request.is_discarded()) continue;
    const json id = request.value("id", json());
    const std::string op = request.value("op", "");
    if (op == "loaded") {
      if (gLoaded) {
        reply(id, true, true);
      } else {
        gWaitingForLoad.push_back(id);
      }
    } else if (op == "eval") {
      const std::string js = request.value("js", "");
      // The text runs as the body of an async function, so it may use return and await. The reply
      // comes later from onEvalDone, so replies can overtake each other and must be matched by id.
      webkit_web_view_call_async_javascript_function(gView, js.c_str(), -1, nullptr, nullptr,
                                                     nullptr, nullptr, &onEvalDone, new json(id));
    } else {
      reply(id, false, "unknown operation");
    }
  }
  return G_SOURCE_CONTINUE;
}

}  // namespace

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  const char* url = std::getenv("SELVARO_TEST_URL");
  if (url == nullptr) return 2;

  WebKitWebContext* context = webkit_web_context_new_ephemeral();
  webkit_web_context_register_uri_scheme(context, "ipc", &onScheme, nullptr, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, "ipc");
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, "ipc");
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  webkit_user_content_manager_register_script_message_handler(content, "ipc");
  g_signal_connect(content, "script-message-received::ipc", G_CALLBACK(&onMessage), nullptr);
  // Both properties can be set only at construction, hence g_object_new. The view holds its own
  // references, so ours are dropped next.
  gView = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context,
                                       "user-content-manager", content, nullptr));
  g_object_unref(context);
  g_object_unref(content);
  g_signal_connect(gView, "load-changed",
                   G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer) {
                     if (event != WEBKIT_LOAD_FINISHED || gLoaded) return;
                     gLoaded = true;
                     for (const auto& id : gWaitingForLoad) reply(id, true, true);
                     gWaitingForLoad.clear();
                   }),
                   nullptr);

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 800, 600);
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(gView));
  gtk_widget_show_all(window);
  webkit_web_view_load_uri(gView, url);

  GIOChannel* io = g_io_channel_unix_new(0);
  // Watching for hang-up as well lets onInput see the end of input. The buffer belongs to the
  // watch, which deletes it once onInput returns G_SOURCE_REMOVE.
  g_io_add_watch_full(io, G_PRIORITY_DEFAULT, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP),
                      &onInput, new std::string(),
                      [](gpointer p) { delete static_cast<std::string*>(p); });
  g_io_channel_unref(io);
  gtk_main();
  return 0;
}
