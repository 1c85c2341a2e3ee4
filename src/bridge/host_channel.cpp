// The host-channel path: texts a document posted, stamped with that document, read and
// answered by scripts evaluated in it.
#include <optional>
#include <string>
#include <utility>

#include "bridge/bridge.hpp"
#include "bridge/errors.hpp"
#include "bridge/limits.hpp"
#include "bridge/page_json.hpp"
#include "bridge/request.hpp"

namespace selvaro::bridge {
namespace {

std::string tooLargeMessage() {
  return "the message is larger than " + std::to_string(limits::kMessageBytes) + " bytes";
}

// A refusal of a host-channel text: on the error callback it named, else on the console.
std::string refusalScript(std::optional<std::uint32_t> errorId, std::string_view text) {
  const std::string value = dumpJson(Json(std::string(text)));
  return errorId ? runCallbackScript(*errorId, scriptValue(value)) : "console.error(" + value + ")";
}

// Where the send script puts the key: within this many bytes from the start of its texts.
constexpr std::size_t kHeadBytes = 4096;

bool beginsObjectOrArray(std::string_view json) {
  return !json.empty() && (json.front() == '{' || json.front() == '[');
}

// Fallback answers: errors and plain values run the callback directly; objects, arrays and
// bytes go through a callback channel unless the call may not use one. An answer for a page
// that is gone (or cannot evaluate it) simply never arrives.
void deliverByScript(const std::shared_ptr<Session>& session, const shell::DocumentId& document,
                     std::uint32_t callback, std::uint32_t error, bool channelEligible,
                     BridgeAnswer answer) {
  if (session->ended()) return;
  if (auto* failure = answer.asError()) {
    (void)session->evaluate(document,
                            runCallbackScript(error, scriptValue(dumpJson(failure->value))));
  } else if (auto* json = answer.asJson()) {
    if (channelEligible && beginsObjectOrArray(json->json)) {
      (void)Channel::callback(callback, session, document)
          .send(ChannelPayload::jsonText(std::move(json->json)));
    } else {
      (void)session->evaluate(document,
                              runCallbackScript(callback, scriptValue(std::move(json->json))));
    }
  } else if (auto* bytes = answer.asBytes()) {
    if (channelEligible) {
      (void)Channel::callback(callback, session, document)
          .send(ChannelPayload::bytes(std::move(bytes->bytes)));
    } else {
      (void)session->evaluate(
          document, runCallbackScript(callback, scriptValue(bytesAsJsonArray(bytes->bytes))));
    }
  }
}

}  // namespace

void Bridge::fallbackMessage(const std::shared_ptr<Session>& session, shell::HostMessage message) {
  if (session->ended()) return;  // the page that sent it is gone; there is nobody to answer
  // A document replaced since it posted gets nothing; one the web process never announced
  // cannot be answered at all.
  if (!session->documentOrigin(message.document)) return;
  // The send script writes the key first: a wrong one is refused on these few bytes.
  FallbackHead head = skimFallbackHead(std::string_view(message.text).substr(0, kHeadBytes));
  if (head.key == FallbackHead::Key::Text && !key_.matches(head.invokeKey)) {
    return mismatchLog_.report(head.invokeKey);
  }
  const bool keyed = head.key == FallbackHead::Key::Text;
  // Refusals that come before reading: to the error callback when the text named one with the
  // right key, else to the console as an unreadable message would be.
  const auto refuse = [&](const std::string& text) {
    (void)session->evaluate(message.document,
                            refusalScript(keyed ? head.error : std::nullopt, text));
  };
  if (message.text.size() > limits::kMessageBytes) return refuse(tooLargeMessage());
  const std::size_t size = message.text.size();
  auto admitted = session->lane().admit(size);
  if (!admitted) return refuse(admitted.error().message);

  CallLane::Read read = [weak = weak_from_this(), session, message = std::move(message),
                         head = std::move(head),
                         ticket = std::move(*admitted)]() mutable -> CallLane::Continue {
    const shell::DocumentId document = message.document;
    const auto console = [session, document](std::string text) -> CallLane::Continue {
      return [session, document, text = std::move(text)] {
        (void)session->evaluate(document, refusalScript(std::nullopt, text));
      };
    };
    // A text not written by the send script: its key is looked for in the whole of it, still
    // without building anything, before it is read.
    if (head.key == FallbackHead::Key::Absent) head = skimFallbackHead(message.text);
    if (head.key == FallbackHead::Key::Absent) {
      return console(head.syntaxError.value_or("missing field `__BRIDGE_INVOKE_KEY__`"));
    }
    if (head.key == FallbackHead::Key::NotText) {
      return console("invalid value for field `__BRIDGE_INVOKE_KEY__`: expected a string");
    }
    auto parsed =
        std::make_shared<shell::Result<FallbackMessage>>(parseFallbackMessage(message.text));
    return [weak, session, document, origin = std::move(message.origin), head, parsed, ticket] {
      auto self = weak.lock();
      if (!self) return;
      if (!self->key_.matches(head.invokeKey)) return self->mismatchLog_.report(head.invokeKey);
      if (!*parsed) {
        // The key is right, so the page is told, on its error callback when it named one.
        (void)session->evaluate(document, refusalScript(head.error, parsed->error().message));
        return;
      }
      self->dispatchFallback(session, document, origin, std::move(**parsed), ticket);
    };
  };
  session->lane().submit(session, size, std::move(read), runtime_.mainThread, *reader_);
}

void Bridge::dispatchFallback(const std::shared_ptr<Session>& session,
                              const shell::DocumentId& document, const std::string& origin,
                              FallbackMessage parsed, CallTicketPtr ticket) {
  BridgeRequest& request = parsed.request;
  // The sending document's own origin, stamped outside the page's reach; never the web view's
  // address, which may already be a pending navigation's.
  if (auto url = shell::parseAbsoluteUrl(origin)) {
    request.origin = std::move(*url);
  } else {
    // An opaque origin ("null": sandboxed frames) cannot be one of ours: it stays remote.
    request.origin = shell::Url{.text = origin, .scheme = {}, .host = {}, .port = {}};
  }
  const bool eligible = request.command != kChannelFetchCommand && !parsed.customProtocolIpcBlocked;
  // The answer holds the session, never the bridge: it may arrive after the bridge has gone.
  Responder::Deliver deliver = [session, document, callback = request.callback,
                                error = request.error, eligible,
                                ticket = std::move(ticket)](BridgeAnswer answer) {
    deliverByScript(session, document, callback, error, eligible, std::move(answer));
  };
  if (parsed.customProtocolIpcBlocked) {
    // The same call again, when the engine stopped its custom-protocol load: it runs once.
    const ProtocolCallKey key{document, request.callback, request.error};
    switch (session->protocolCalls().resent(key, deliver)) {
      case ProtocolCalls::Resend::Waiting:
        return;
      case ProtocolCalls::Resend::Answered:
        return deliver(BridgeAnswer::errorMessage(errors::answerLost(request.command)));
      case ProtocolCalls::Resend::NotSeen:
        break;
    }
  }
  call(session, document, std::move(request), std::move(deliver));
}

}  // namespace selvaro::bridge
