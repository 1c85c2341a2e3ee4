// The program's extension inside the web process. It gives every document, in every frame, a
// host channel of its own that stamps each text with that document and its true origin, and
// it runs the program's scripts in the one document they are meant for. Page script can call
// the channel but cannot forge the stamp: the origin is read in a script world of our own, and
// the document is the one the channel was made for.
#include "platform/gtk/web_extension/page_link.hpp"

#include <sys/random.h>
#include <unistd.h>
#include <webkit2/webkit-web-extension.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "shell/pace.hpp"

namespace {

namespace link = selvaro::platform::gtk::page_link;

// The world in which the origin is read: page script never runs there, so it cannot replace
// what `self.origin` answers.
constexpr const char* kStampWorld = "selvaro-stamp";

std::string randomToken() {
  unsigned char bytes[16];
  std::size_t filled = 0;
  while (filled < sizeof bytes) {
    const ssize_t got = ::getrandom(bytes + filled, sizeof bytes - filled, 0);
    if (got <= 0) return {};
    filled += static_cast<std::size_t>(got);
  }
  constexpr char kDigits[] = "0123456789abcdef";
  std::string token;
  for (const unsigned char b : bytes) {
    token += kDigits[b >> 4];
    token += kDigits[b & 0xF];
  }
  return token;
}

std::string tooLargeText() {
  return "the message is larger than " + std::to_string(link::kMaxTextBytes) + " bytes";
}

// The refusals of texts said on standard error, but a page that posts huge texts in a loop must
// not flood it: a few lines at once, then one a second, each counting the ones left unsaid.
class RefusalLog {
 public:
  using Clock = std::chrono::steady_clock;

  void report(const std::string& origin, const char* unit, double size) {
    const auto unsaid = lines_.admit(Clock::now());
    if (!unsaid) return;
    // The program's own prefix: the web process writes to the program's standard error.
    std::string line = "selvaro-desktop: a host-channel text of " +
                       std::to_string(static_cast<std::uint64_t>(size)) + " " + unit + " from " +
                       origin + " was dropped in the web process: " + tooLargeText();
    if (*unsaid > 0) line += " (" + std::to_string(*unsaid) + " more not said)";
    line += '\n';
    // One write, so the line never interleaves with the program's own.
    (void)!::write(STDERR_FILENO, line.data(), line.size());
  }

 private:
  // Five lines at once, then one a second.
  selvaro::shell::PacedLines lines_{{.burst = 5, .refill = std::chrono::seconds(1)}};
};

class PageLink;

// What a document's channel knows: the frame and the document it was made for.
struct ChannelBinding {
  PageLink* link;
  guint64 frame;
  std::string token;
};

class PageLink {
 public:
  explicit PageLink(WebKitWebExtension* extension)
      : extension_(extension), stampWorld_(webkit_script_world_new_with_name(kStampWorld)) {
    g_signal_connect(webkit_script_world_get_default(), "window-object-cleared",
                     G_CALLBACK(&PageLink::onWindowObjectCleared), this);
    g_signal_connect(extension, "page-created", G_CALLBACK(&PageLink::onPageCreated), this);
  }

  // The page script of one document posted a value. It reaches the program only as a text
  // within the limit: anything else is refused here, with an exception to the caller, before it
  // is copied out of the engine.
  void post(const ChannelBinding& binding, JSCValue* value) {
    const auto current = documents_.find(binding.frame);
    // A document that has been replaced (a channel kept by a frame that navigated) says nothing.
    if (current == documents_.end() || current->second.token != binding.token) return;
    WebKitFrame* frame = frames_[binding.frame];
    WebKitWebPage* page = webkit_web_extension_get_page(extension_, current->second.page);
    if (frame == nullptr || page == nullptr) return;
    JSCContext* context = jsc_value_get_context(value);
    if (!jsc_value_is_string(value)) {
      jsc_context_throw(context, "the host channel carries text only");
      return;
    }
    // The length in UTF-16 units, read without converting the text (a string's `length` can be
    // neither replaced nor given a getter). Each unit is at least one byte in UTF-8, so a text
    // longer than the limit in units is over it in bytes too.
    JSCValue* length = jsc_value_object_get_property(value, "length");
    const double units = jsc_value_to_double(length);
    g_object_unref(length);
    if (!(units <= static_cast<double>(link::kMaxTextBytes))) {
      return refuse(context, frame, "UTF-16 units", units);
    }
    // Within the limit in units, the text may still be up to three times as many bytes in UTF-8
    // (a unit from U+0800 up takes three): converted, it is checked again.
    GBytes* bytes = jsc_value_to_string_as_bytes(value);
    const gsize size = g_bytes_get_size(bytes);
    if (size > link::kMaxTextBytes) {
      g_bytes_unref(bytes);
      return refuse(context, frame, "bytes", static_cast<double>(size));
    }
    const std::string origin = originOf(frame);
    // The converted bytes themselves go into the message, not a copy of them.
    GVariant* text = g_variant_new_from_bytes(G_VARIANT_TYPE_BYTESTRING, bytes, TRUE);
    g_bytes_unref(bytes);
    send(page, link::kMessage,
         g_variant_new("(ss@ay)", binding.token.c_str(), origin.c_str(), text));
  }

 private:
  struct Document {
    std::string token;
    guint64 page = 0;
  };

  void refuse(JSCContext* context, WebKitFrame* frame, const char* unit, double size) {
    refusals_.report(originOf(frame), unit, size);
    jsc_context_throw(context, tooLargeText().c_str());
  }

  static void onPageCreated(WebKitWebExtension*, WebKitWebPage* page, gpointer self) {
    g_signal_connect(page, "user-message-received", G_CALLBACK(&PageLink::onPageMessage), self);
  }

  static void onWindowObjectCleared(WebKitScriptWorld* world, WebKitWebPage* page,
                                    WebKitFrame* frame, gpointer self) {
    static_cast<PageLink*>(self)->documentStarted(world, page, frame);
  }

  static gboolean onPageMessage(WebKitWebPage*, WebKitUserMessage* message, gpointer self) {
    if (g_strcmp0(webkit_user_message_get_name(message), link::kEvaluate) != 0) return FALSE;
    GVariant* params = webkit_user_message_get_parameters(message);
    if (params == nullptr || !g_variant_is_of_type(params, G_VARIANT_TYPE(link::kEvaluateType))) {
      return TRUE;
    }
    const char* token = nullptr;
    GVariant* script = nullptr;
    g_variant_get(params, "(&s@ay)", &token, &script);
    gsize size = 0;
    const auto* text =
        static_cast<const char*>(g_variant_get_fixed_array(script, &size, sizeof(char)));
    static_cast<PageLink*>(self)->evaluate(token,
                                           std::string_view(text != nullptr ? text : "", size));
    g_variant_unref(script);
    return TRUE;
  }

  static void onFrameFinalized(gpointer self, GObject* frame) {
    static_cast<PageLink*>(self)->frameGone(reinterpret_cast<WebKitFrame*>(frame));
  }

  // A new document replaces the frame's previous one; a new main document replaces every
  // document of its page.
  void documentStarted(WebKitScriptWorld* world, WebKitWebPage* page, WebKitFrame* frame) {
    const guint64 frameId = webkit_frame_get_id(frame);
    const guint64 pageId = webkit_web_page_get_id(page);
    const bool main = webkit_frame_is_main_frame(frame) != FALSE;
    watch(frameId, frame);

    std::vector<std::string> gone;
    for (auto it = documents_.begin(); it != documents_.end();) {
      if (it->first == frameId || (main && it->second.page == pageId)) {
        gone.push_back(std::move(it->second.token));
        it = documents_.erase(it);
      } else {
        ++it;
      }
    }
    reportGone(page, gone);

    std::string token = randomToken();
    // Without a name of its own the document gets no channel, so it cannot reach the host.
    if (token.empty()) return;
    documents_[frameId] = Document{token, pageId};
    const std::string origin = originOf(frame);
    send(page, link::kDocumentCreated,
         g_variant_new(link::kDocumentCreatedType, token.c_str(), origin.c_str(), main));
    watchEnd(frame, frameId, token);
    installChannel(world, frame, frameId, token);
  }

  // The document ends when its window is hidden for good: a navigation commits in its frame, or
  // the frame is removed. Heard in our own world, where page script cannot stop it, and before
  // the page's own listeners; a pagehide page script dispatches itself is not the engine's. A
  // document that replaces it without script of its own (a sandboxed page, an image) never clears a
  // window object, so this is the only word of it.
  void watchEnd(WebKitFrame* frame, guint64 frameId, const std::string& token) {
    JSCContext* context = webkit_frame_get_js_context_for_script_world(frame, stampWorld_);
    auto* binding = new ChannelBinding{this, frameId, token};
    JSCValue* ended = jsc_value_new_function(
        context, nullptr, G_CALLBACK(+[](ChannelBinding* b) { b->link->documentEnded(*b); }),
        binding, [](gpointer data) { delete static_cast<ChannelBinding*>(data); }, G_TYPE_NONE, 0);
    constexpr const char* kWatch =
        "(ended) => self.addEventListener('pagehide', (event) => {"
        "  if (event.isTrusted && !event.persisted) ended();"
        "})";
    JSCValue* watch = jsc_context_evaluate(context, kWatch, -1);
    if (watch != nullptr && jsc_value_is_function(watch)) {
      JSCValue* result = jsc_value_function_call(watch, JSC_TYPE_VALUE, ended, G_TYPE_NONE);
      if (result != nullptr) g_object_unref(result);
    }
    if (watch != nullptr) g_object_unref(watch);
    jsc_context_clear_exception(context);
    g_object_unref(ended);
    g_object_unref(context);
  }

  void documentEnded(const ChannelBinding& binding) {
    const auto current = documents_.find(binding.frame);
    if (current == documents_.end() || current->second.token != binding.token) return;
    const Document gone = current->second;
    documents_.erase(current);
    if (WebKitWebPage* page = webkit_web_extension_get_page(extension_, gone.page)) {
      reportGone(page, {gone.token});
    }
  }

  void installChannel(WebKitScriptWorld* world, WebKitFrame* frame, guint64 frameId,
                      const std::string& token) {
    JSCContext* context = webkit_frame_get_js_context_for_script_world(frame, world);
    auto* binding = new ChannelBinding{this, frameId, token};
    JSCValue* post = jsc_value_new_function(
        context, "post",
        G_CALLBACK(+[](JSCValue* value, ChannelBinding* b) { b->link->post(*b, value); }), binding,
        [](gpointer data) { delete static_cast<ChannelBinding*>(data); }, G_TYPE_NONE, 1,
        JSC_TYPE_VALUE);
    JSCValue* host = jsc_value_new_object(context, nullptr, nullptr);
    JSCValue* name = jsc_value_new_string(context, token.c_str());
    jsc_value_object_set_property(host, "post", post);
    jsc_value_object_set_property(host, "document", name);
    jsc_context_set_value(context, link::kHostGlobal, host);
    g_object_unref(name);
    g_object_unref(host);
    g_object_unref(post);
    g_object_unref(context);
  }

  // The document's origin as its frame sees it, read in our own world.
  std::string originOf(WebKitFrame* frame) const {
    JSCContext* context = webkit_frame_get_js_context_for_script_world(frame, stampWorld_);
    JSCValue* value = jsc_context_evaluate(context, "self.origin", -1);
    std::string origin = "null";
    if (value != nullptr && jsc_value_is_string(value)) {
      char* text = jsc_value_to_string(value);
      if (text != nullptr) origin = text;
      g_free(text);
    }
    if (value != nullptr) g_object_unref(value);
    jsc_context_clear_exception(context);
    g_object_unref(context);
    return origin;
  }

  void evaluate(const char* token, std::string_view script) {
    for (const auto& [frameId, document] : documents_) {
      if (document.token != token) continue;
      WebKitFrame* frame = frames_[frameId];
      if (frame == nullptr) return;
      JSCContext* context = webkit_frame_get_js_context(frame);
      JSCValue* result =
          jsc_context_evaluate(context, script.data(), static_cast<gssize>(script.size()));
      if (result != nullptr) g_object_unref(result);
      // A script that throws affects only that page.
      jsc_context_clear_exception(context);
      g_object_unref(context);
      return;
    }
  }

  void watch(guint64 frameId, WebKitFrame* frame) {
    if (frames_.contains(frameId)) return;
    frames_[frameId] = frame;
    g_object_weak_ref(G_OBJECT(frame), &PageLink::onFrameFinalized, this);
  }

  // The frame has gone (removed from its page, or its page closed): so has its document.
  void frameGone(WebKitFrame* frame) {
    guint64 frameId = 0;
    bool known = false;
    for (const auto& [id, f] : frames_) {
      if (f == frame) {
        frameId = id;
        known = true;
      }
    }
    if (!known) return;
    frames_.erase(frameId);
    const auto document = documents_.find(frameId);
    if (document == documents_.end()) return;
    const Document gone = document->second;
    documents_.erase(document);
    if (WebKitWebPage* page = webkit_web_extension_get_page(extension_, gone.page)) {
      reportGone(page, {gone.token});
    }
  }

  void reportGone(WebKitWebPage* page, const std::vector<std::string>& tokens) {
    if (tokens.empty()) return;
    std::vector<const char*> list;
    list.reserve(tokens.size());
    for (const auto& token : tokens) list.push_back(token.c_str());
    GVariant* array = g_variant_new_strv(list.data(), static_cast<gssize>(list.size()));
    send(page, link::kDocumentsGone, g_variant_new_tuple(&array, 1));
  }

  static void send(WebKitWebPage* page, const char* name, GVariant* params) {
    webkit_web_page_send_message_to_view(page, webkit_user_message_new(name, params), nullptr,
                                         nullptr, nullptr);
  }

  WebKitWebExtension* extension_;
  WebKitScriptWorld* stampWorld_;
  std::map<guint64, Document> documents_;   // each frame's current document, by frame id
  std::map<guint64, WebKitFrame*> frames_;  // until the frame is finalised
  RefusalLog refusals_;
};

}  // namespace

// Called once by the web process when it loads the extension; the link lives as long as the
// process.
extern "C" G_MODULE_EXPORT void webkit_web_extension_initialize(WebKitWebExtension* extension) {
  new PageLink(extension);
}
