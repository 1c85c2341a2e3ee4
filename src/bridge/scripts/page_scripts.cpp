/*
 * Builds the JavaScript texts a web view runs by filling the placeholders of embedded templates.
 * The builders turn their values into JS literals or raw script text and hand them to render().
 * documentStartScripts() collects the start scripts in order, and coreBundleScript() renders
 * several pieces first and then nests them in one more template. The event scripts share two
 * global names, so the code that records listeners and the code that delivers to them meet at the
 * same page objects. Nothing is kept between calls.
 */
#include "bridge/scripts/page_scripts.hpp"

#include <cstdlib>
#include <initializer_list>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <utility>

#include "bridge/scripts/embedded.hpp"

namespace selvaro::bridge::scripts {
namespace {

constexpr std::string_view kPlaceholderStart = "__TEMPLATE_";
constexpr std::string_view kPlaceholderEnd = "__";

// The name is what stands between the two markers. The text goes in exactly as given, so the
// caller must already have quoted or escaped it for the place where it lands.
struct Fill {
  std::string_view name;
  std::string text;
};

// Replaces every `__TEMPLATE_<name>__` of the template in one pass, so filled-in text is never
// scanned again. A placeholder without a fill is a build mistake in the embedded files.
std::string render(std::string_view tpl, std::initializer_list<Fill> fills) {
  std::string out;
  out.reserve(tpl.size());
  std::size_t pos = 0;
  while (true) {
    const auto start = tpl.find(kPlaceholderStart, pos);
    if (start == std::string_view::npos) break;
    const auto nameStart = start + kPlaceholderStart.size();
    // The search starts after the opening marker, so a name ends at the first double underscore:
    // __TEMPLATE_osName__ gives osName. A name must therefore not contain two underscores in a
    // row.
    const auto end = tpl.find(kPlaceholderEnd, nameStart);
    if (end == std::string_view::npos) throw std::logic_error("unterminated script placeholder");
    const auto name = tpl.substr(nameStart, end - nameStart);
    const Fill* fill = nullptr;
    for (const auto& f : fills) {
      // Names compare exactly, including case. The loop does not stop at a match, so the last of
      // two fills with one name would win, and a fill that no placeholder asks for is ignored.
      if (f.name == name) fill = &f;
    }
    if (fill == nullptr)
      throw std::logic_error("script placeholder without a value: " + std::string(name));
    // With x filled as 1, a__TEMPLATE_x__b appends a, then 1, and moves pos to the b, which the
    // append after the loop picks up.
    out.append(tpl.substr(pos, start - pos));
    out.append(fill->text);
    pos = end + kPlaceholderEnd.size();
  }
  out.append(tpl.substr(pos));
  return out;
}

// A value as a JS literal: JSON, with invalid UTF-8 replaced rather than thrown on.
std::string jsonLiteral(const nlohmann::ordered_json& value) {
  return value.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}
std::string literal(std::string_view text) {
  // The text becomes a JSON string value first, so the result brings its own double quotes and
  // escapes, and a quote inside the text cannot end the literal early.
  return jsonLiteral(std::string(text));
}

// Trailing line feeds of the embedded files would leave blank lines inside the bundle.
std::string part(std::string_view text) {
  while (!text.empty() && text.back() == '\n') text.remove_suffix(1);
  return std::string(text);
}

}  // namespace

std::string hostChannelShimScript(const PlatformTraits& platform) {
  // The host channel goes in unquoted, as script code, while the stamped host becomes a string. An
  // empty channel would leave a hole in the expression, so the word undefined takes its place.
  return render(ipcShimJs(), {{"stampedHost", literal(platform.stampedHost)},
                              {"hostChannel", platform.hostChannel.empty()
                                                  ? std::string("undefined")
                                                  : std::string(platform.hostChannel)}});
}

std::string markerScript() {
  return std::string(markerJs());
}

std::string sendScript(std::string_view invokeKey, const PlatformTraits& platform) {
  // The payload encoder is script text and goes in as code; the other values are quoted strings. A
  // placeholder inside the encoder would stay unfilled, because render() does not scan what it
  // inserts.
  return render(sendJs(), {{"invokeKey", literal(invokeKey)},
                           {"osName", literal(platform.osName)},
                           {"fetchChannelDataCommand", literal(kChannelFetchCommand)},
                           {"documentHeader", literal(kDocumentHeader)},
                           {"stampedHost", literal(platform.stampedHost)},
                           {"payloadEncoder", part(payloadEncoderJs())}});
}

std::string metadataScript(const shell::Label& window, const shell::Label& webview) {
  return render(metadataJs(),
                {{"windowLabel", literal(window.value)}, {"webviewLabel", literal(webview.value)}});
}

std::string coreScript(const PlatformTraits& platform, bool useHttpsScheme) {
  return render(coreJs(), {{"osName", literal(platform.osName)},
                           {"protocolScheme", literal(useHttpsScheme ? "https" : "http")}});
}

std::string coreBundleScript(const PageScriptInputs& inputs) {
  // The nested braces make an object with one member, so the default pattern gives
  // {"pattern":"brownfield"}.
  const nlohmann::ordered_json patternRecord = {{"pattern", inputs.pattern}};
  const std::string patternScript =
      render(patternJs(), {{"patternRecord", jsonLiteral(patternRecord)}});
  // No isolation frame exists in this program, so its origin is empty.
  const std::string patternRouter = render(patternRouterJs(), {{"isolationOrigin", literal("")}});
  const std::string core = coreScript(inputs.platform, inputs.useHttpsScheme);
  const std::string eventInit =
      render(eventInitJs(), {{"listenersObjectName", literal(kListenersObjectName)},
                             {"listenersFunctionName", literal(kListenersFunctionName)}});
  // The pieces with placeholders of their own had to be rendered before this call, which only
  // fills the outer template. With freezePrototype off, its placeholder simply becomes empty text.
  return render(coreBundleJs(),
                {{"prototypeFreeze", inputs.freezePrototype ? part(prototypeFreezeJs()) : ""},
                 {"patternScript", part(patternScript)},
                 {"patternRouter", part(patternRouter)},
                 {"coreScript", part(core)},
                 {"eventInitScript", part(eventInit)}});
}

std::vector<std::string> documentStartScripts(const PageScriptInputs& inputs) {
  std::vector<std::string> list;
  // Five is the number of push_back calls below; it only sizes the allocation.
  list.reserve(5 + inputs.moduleScripts.size());
  list.push_back(hostChannelShimScript(inputs.platform));
  list.push_back(markerScript());
  list.push_back(sendScript(inputs.invokeKey, inputs.platform));
  list.push_back(metadataScript(inputs.window, inputs.webview));
  list.push_back(coreBundleScript(inputs));
  list.insert(list.end(), inputs.moduleScripts.begin(), inputs.moduleScripts.end());
  return list;
}

std::string pathModuleScript(const PlatformTraits& platform) {
  return render(pathModuleJs(), {{"pathSeparator", literal(platform.pathSeparator)},
                                 {"pathDelimiter", literal(platform.pathDelimiter)}});
}

std::string windowModuleScript() {
  return std::string(windowModuleJs());
}

std::string listenScript(std::string_view event, std::uint32_t listenerId,
                         const nlohmann::ordered_json& target, std::uint32_t handlerId) {
  // For listener 7 and handler 9 the page gets "7" as a string and 9 as a bare number. The event
  // name goes in without quotes or escapes, which is why it has to satisfy the event-name rule
  // beforehand.
  return render(listenJs(), {{"listenersObjectName", literal(kListenersObjectName)},
                             {"event", std::string(event)},
                             {"listenerId", literal(std::to_string(listenerId))},
                             {"target", jsonLiteral(target)},
                             {"handlerId", std::to_string(handlerId)}});
}

std::string eventDeliveryScript(std::string_view event, std::string_view payloadJson,
                                std::span<const std::uint32_t> ids) {
  // The ids 3, 5 and 8 become [3,5,8], and an empty span becomes [].
  std::string idList = "[";
  for (std::size_t i = 0; i < ids.size(); ++i) {
    if (i != 0) idList += ',';
    idList += std::to_string(ids[i]);
  }
  idList += ']';
  // The payload is inserted unchanged, so it must already be a valid script expression. The
  // function name goes in bare here, whereas the event init script gets it as a quoted literal.
  return part(
      render(eventDeliveryJs(), {{"listenersFunctionName", std::string(kListenersFunctionName)},
                                 {"event", std::string(event)},
                                 {"payload", std::string(payloadJson)},
                                 {"ids", std::move(idList)}}));
}

std::string eventModuleScript() {
  return render(eventModuleJs(), {{"listenersObjectName", literal(kListenersObjectName)}});
}

}  // namespace selvaro::bridge::scripts
