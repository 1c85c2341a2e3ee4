#include "platform/gtk/window/bridge_transport.hpp"

#include <libsoup/soup.h>

#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/gtk/gobject_ptr.hpp"
#include "platform/gtk/web_extension/page_link.hpp"
#include "shell/log.hpp"

namespace selvaro::platform::gtk {
namespace {

constexpr const char* kViewBridgeKey = "selvaro-bridge-transport";
constexpr const char* kSchemeRegisteredKey = "selvaro-bridge-scheme-registered";

// What one web view's transport needs; shared by the view and its signal handlers so that a late
// signal never reaches freed hooks.
struct ViewBridge {
  shell::WebViewHooks hooks;
  shell::MainThread& main;
  // A main document committed and its announcement by the page link not yet in; at the end of
  // its load, a page link that never announced it is missing, said once per web view.
  bool mainDocumentUnannounced = false;
  bool toldNoPageLink = false;
  std::size_t bodyBytesReading = 0;  // of this view's requests being read; main thread
};
using ViewBridgePtr = std::shared_ptr<ViewBridge>;

void finishWithError(WebKitURISchemeRequest* request, const char* message) {
  GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_FAILED, message);
  webkit_uri_scheme_request_finish_error(request, error);
  g_error_free(error);
}

void finishWithResponse(WebKitURISchemeRequest* request, shell::ProtocolResponse& answer) {
  auto* body = new std::vector<std::uint8_t>(std::move(answer.body));
  GBytes* bytes = g_bytes_new_with_free_func(
      body->data(), body->size(),
      [](gpointer data) { delete static_cast<std::vector<std::uint8_t>*>(data); }, body);
  const auto stream = GObjectPtr<GInputStream>::adopt(g_memory_input_stream_new_from_bytes(bytes));
  const auto response = GObjectPtr<WebKitURISchemeResponse>::adopt(
      webkit_uri_scheme_response_new(stream.get(), static_cast<gint64>(g_bytes_get_size(bytes))));
  g_bytes_unref(bytes);

  webkit_uri_scheme_response_set_status(response.get(), static_cast<guint>(answer.status), nullptr);
  if (const auto type = answer.headers.get("Content-Type")) {
    webkit_uri_scheme_response_set_content_type(response.get(), std::string(*type).c_str());
  }
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  for (const auto& [name, value] : answer.headers.items()) {
    soup_message_headers_append(headers, name.c_str(), value.c_str());
  }
  webkit_uri_scheme_response_set_http_headers(response.get(), headers);  // takes the headers
  webkit_uri_scheme_request_finish_with_response(request, response.get());
}

using RequestPtr = GObjectPtr<WebKitURISchemeRequest>;

// Answers one scheme request exactly once, from any thread; the native finish always runs on the
// main thread. Dropped unanswered, it still finishes the request, with an error, so WebKit never
// waits forever.
class SchemeResponder final : public shell::ProtocolResponder {
 public:
  SchemeResponder(WebKitURISchemeRequest* request, shell::MainThread& main)
      : request_(RequestPtr::ref(request)), main_(main) {}

  ~SchemeResponder() override {
    const bool answered = answered_.exchange(true);
    // std::function needs a copyable callable, so the reference travels bare and is adopted on
    // arrival: it is dropped on the main thread, after the finish.
    main_.run([request = request_.release(), answered] {
      const auto owned = RequestPtr::adopt(request);
      if (!answered) finishWithError(request, "the host dropped the bridge request unanswered");
    });
  }

  void respond(shell::ProtocolResponse response) override {
    if (answered_.exchange(true)) return;
    // Shared, not copied: std::function needs a copyable callable and bodies can be large.
    auto answer = std::make_shared<shell::ProtocolResponse>(std::move(response));
    main_.run([request = RequestPtr::ref(request_.get()).release(), answer] {
      const auto owned = RequestPtr::adopt(request);
      finishWithResponse(request, *answer);
    });
  }

 private:
  RequestPtr request_;
  shell::MainThread& main_;
  std::atomic<bool> answered_{false};
};

// A request whose body is being read; owns its references until it is handed on.
struct PendingRequest {
  PendingRequest(ViewBridgePtr bridge, WebKitURISchemeRequest* request)
      : bridge(std::move(bridge)), request(RequestPtr::ref(request)) {}
  ~PendingRequest() { bridge->bodyBytesReading -= counted; }

  ViewBridgePtr bridge;
  RequestPtr request;
  shell::ProtocolRequest parsed;
  GObjectPtr<GInputStream> body;
  std::size_t counted = 0;  // this body's bytes in the view's reading total
};

// Bodies are read in pieces straight into the request, so none is copied, and a body over
// the limits stops being read: the bridge answers that instead.
constexpr std::size_t kBodyPiece = 64 * 1024;

void handOn(std::unique_ptr<PendingRequest> pending) {
  auto responder = std::make_shared<SchemeResponder>(pending->request.get(), pending->bridge->main);
  if (pending->bridge->hooks.onProtocolRequest) {
    pending->bridge->hooks.onProtocolRequest(std::move(pending->parsed), std::move(responder));
  }
}

void readBodyPiece(std::unique_ptr<PendingRequest> pending);

void onBodyPiece(GObject* source, GAsyncResult* result, gpointer data) {
  std::unique_ptr<PendingRequest> pending(static_cast<PendingRequest*>(data));
  GError* error = nullptr;
  const gssize n = g_input_stream_read_finish(G_INPUT_STREAM(source), result, &error);
  auto& body = pending->parsed.body;
  if (n < 0) {
    const std::string message = std::string("cannot read the request body: ") + error->message;
    g_error_free(error);
    finishWithError(pending->request.get(), message.c_str());
    return;
  }
  const std::size_t read = pending->counted + static_cast<std::size_t>(n);
  body.resize(read);
  if (n == 0) {
    body.shrink_to_fit();
    return handOn(std::move(pending));
  }
  pending->bridge->bodyBytesReading += static_cast<std::size_t>(n);
  pending->counted = read;
  const auto& hooks = pending->bridge->hooks;
  std::optional<std::string> unread;
  if (read > hooks.maxBodyBytes) {
    unread = "the request body is larger than " + std::to_string(hooks.maxBodyBytes) + " bytes";
  } else if (pending->bridge->bodyBytesReading > hooks.maxBodyBytesReading) {
    unread = "too much request data of this page is being read at once (limit " +
             std::to_string(hooks.maxBodyBytesReading) + " bytes)";
  }
  if (unread) {
    std::vector<std::uint8_t>().swap(body);
    pending->parsed.unreadBody = std::move(unread);
    return handOn(std::move(pending));
  }
  readBodyPiece(std::move(pending));
}

void readBodyPiece(std::unique_ptr<PendingRequest> pending) {
  auto& body = pending->parsed.body;
  // Room for the next piece; the vector's own growth keeps this linear overall.
  body.resize(pending->counted + kBodyPiece);
  GInputStream* stream = pending->body.get();
  std::uint8_t* into = body.data() + pending->counted;
  // onBodyPiece takes the request over.
  g_input_stream_read_async(stream, into, kBodyPiece, G_PRIORITY_DEFAULT, nullptr, &onBodyPiece,
                            pending.release());
}

void onSchemeRequest(WebKitURISchemeRequest* request, gpointer) {
  WebKitWebView* view = webkit_uri_scheme_request_get_web_view(request);
  auto* bridge =
      view ? static_cast<ViewBridgePtr*>(g_object_get_data(G_OBJECT(view), kViewBridgeKey))
           : nullptr;
  if (bridge == nullptr) {
    finishWithError(request, "this web view has no bridge");
    return;
  }

  auto pending = std::make_unique<PendingRequest>(*bridge, request);
  const char* method = webkit_uri_scheme_request_get_http_method(request);
  pending->parsed.method = method ? method : "GET";
  pending->parsed.uri = webkit_uri_scheme_request_get_uri(request);
  if (SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request)) {
    soup_message_headers_foreach(
        headers,
        [](const char* name, const char* value, gpointer out) {
          static_cast<shell::Headers*>(out)->add(name, value);
        },
        &pending->parsed.headers);
  }

  pending->body = GObjectPtr<GInputStream>::adopt(webkit_uri_scheme_request_get_http_body(request));
  if (!pending->body) {
    handOn(std::move(pending));
    return;
  }
  // Read without blocking the main thread; large byte payloads are common.
  readBodyPiece(std::move(pending));
}

void registerScheme(WebKitWebContext* context) {
  if (g_object_get_data(G_OBJECT(context), kSchemeRegisteredKey) != nullptr) return;
  g_object_set_data(G_OBJECT(context), kSchemeRegisteredKey, GINT_TO_POINTER(1));
  webkit_web_context_register_uri_scheme(context, kBridgeScheme, &onSchemeRequest, nullptr,
                                         nullptr);
  // Secure, so https pages may fetch it; CORS-enabled, so pages of any origin may read answers.
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, kBridgeScheme);
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kBridgeScheme);
}

// The page link announces each main document before the engine reports its load finished (both
// travel from the web process in order); a main document without an announcement has no host
// channel, which means the web process runs without the page link.
void onLoadChanged(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
  auto& bridge = **static_cast<ViewBridgePtr*>(data);
  if (event == WEBKIT_LOAD_COMMITTED) bridge.mainDocumentUnannounced = true;
  if (event != WEBKIT_LOAD_FINISHED || !bridge.mainDocumentUnannounced) return;
  bridge.mainDocumentUnannounced = false;
  if (std::exchange(bridge.toldNoPageLink, true)) return;
  shell::log::line(std::string("a document of this web view has no host channel, so its calls over "
                               "the host channel are refused: the web process runs without the "
                               "program's web-process extension (") +
                   page_link::kExtensionFile + ")");
}

std::string_view bytesOf(GVariant* bytes) {
  gsize size = 0;
  const auto* data = static_cast<const char*>(g_variant_get_fixed_array(bytes, &size, 1));
  return {data != nullptr ? data : "", size};
}

bool hasType(GVariant* params, const char* type) {
  return params != nullptr && g_variant_is_of_type(params, G_VARIANT_TYPE(type));
}

// What the web-process extension reports: documents created and gone, stamped texts.
gboolean onExtensionMessage(WebKitWebView*, WebKitUserMessage* message, gpointer data) {
  const auto& bridge = *static_cast<ViewBridgePtr*>(data);
  const std::string_view name = webkit_user_message_get_name(message);
  GVariant* params = webkit_user_message_get_parameters(message);
  const auto& hooks = bridge->hooks;
  if (name == page_link::kMessage) {
    if (!hasType(params, page_link::kMessageType)) return TRUE;
    const char* token = nullptr;
    const char* origin = nullptr;
    GVariant* text = nullptr;
    g_variant_get(params, "(&s&s@ay)", &token, &origin, &text);
    shell::HostMessage stamped{{token}, origin, std::string(bytesOf(text))};
    g_variant_unref(text);
    if (hooks.onMessage) hooks.onMessage(std::move(stamped));
    return TRUE;
  }
  if (name == page_link::kDocumentCreated) {
    if (!hasType(params, page_link::kDocumentCreatedType)) return TRUE;
    const char* token = nullptr;
    const char* origin = nullptr;
    gboolean main = FALSE;
    g_variant_get(params, "(&s&sb)", &token, &origin, &main);
    if (main != FALSE) bridge->mainDocumentUnannounced = false;
    if (hooks.onDocumentCreated) hooks.onDocumentCreated({{token}, origin, main != FALSE});
    return TRUE;
  }
  if (name == page_link::kDocumentsGone) {
    if (!hasType(params, page_link::kDocumentsGoneType)) return TRUE;
    GVariantIter* tokens = nullptr;
    g_variant_get(params, "(as)", &tokens);
    const char* token = nullptr;
    while (g_variant_iter_next(tokens, "&s", &token)) {
      if (hooks.onDocumentGone) hooks.onDocumentGone({token});
    }
    g_variant_iter_free(tokens);
    return TRUE;
  }
  return FALSE;
}

void deleteBridge(gpointer data) {
  delete static_cast<ViewBridgePtr*>(data);
}
void deleteBridgeClosure(gpointer data, GClosure*) {
  deleteBridge(data);
}

}  // namespace

std::optional<std::string> findPageLinkFolder() {
  namespace fs = std::filesystem;
  std::vector<fs::path> candidates;
  std::error_code error;
  const fs::path self = fs::read_symlink("/proc/self/exe", error);
  if (!error) candidates.push_back(self.parent_path() / SELVARO_PAGE_LINK_FROM_BIN);
#ifdef SELVARO_PAGE_LINK_BUILD_DIR
  candidates.emplace_back(SELVARO_PAGE_LINK_BUILD_DIR);
#endif
  for (const auto& folder : candidates) {
    if (fs::is_regular_file(folder / page_link::kExtensionFile, error)) {
      return fs::weakly_canonical(folder, error).string();
    }
  }
  return std::nullopt;
}

void loadPageLink(WebKitWebContext* context, const std::string& folder) {
  webkit_web_context_set_web_extensions_directory(context, folder.c_str());
}

void attachBridgeTransport(WebKitWebView* view, WebKitUserContentManager* content,
                           const shell::WebViewHooks& hooks, shell::MainThread& main) {
  for (const auto& source : hooks.documentStartScripts) {
    WebKitUserScript* script =
        webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(content, script);
    webkit_user_script_unref(script);
  }

  auto bridge = std::make_shared<ViewBridge>(ViewBridge{hooks, main});
  g_object_set_data_full(G_OBJECT(view), kViewBridgeKey, new ViewBridgePtr(bridge), &deleteBridge);
  registerScheme(webkit_web_view_get_context(view));

  g_signal_connect_data(view, "user-message-received", G_CALLBACK(&onExtensionMessage),
                        new ViewBridgePtr(bridge), &deleteBridgeClosure, G_CONNECT_DEFAULT);
  // No page-world message handler: the engine copies what a page posts to one and sends it here
  // before any handler could refuse it. The page link's channel is the only one.
  g_signal_connect_data(view, "load-changed", G_CALLBACK(&onLoadChanged), new ViewBridgePtr(bridge),
                        &deleteBridgeClosure, G_CONNECT_DEFAULT);
}

void evaluateInDocument(WebKitWebView* view, const shell::DocumentId& document,
                        std::string_view script) {
  GVariant* params = g_variant_new(
      "(s@ay)", document.token.c_str(),
      g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, script.data(), script.size(), 1));
  webkit_web_view_send_message_to_page(view, webkit_user_message_new(page_link::kEvaluate, params),
                                       nullptr, nullptr, nullptr);
}

}  // namespace selvaro::platform::gtk
