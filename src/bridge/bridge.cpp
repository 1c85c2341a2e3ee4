#include "bridge/bridge.hpp"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <exception>
#include <iostream>
#include <mutex>

#include "bridge/limits.hpp"
#include "bridge/page_json.hpp"
#include "bridge/request.hpp"

namespace selvaro::bridge {
namespace {

shell::ProtocolResponse withCors(shell::ProtocolResponse response) {
  response.headers.add("Access-Control-Allow-Origin", "*");
  response.headers.add("Access-Control-Expose-Headers", "Bridge-Response");
  return response;
}

shell::ProtocolResponse textResponse(int status, std::string_view text) {
  shell::ProtocolResponse response;
  response.status = status;
  response.headers.add("Content-Type", "text/plain");
  response.body.assign(text.begin(), text.end());
  return withCors(std::move(response));
}

shell::ProtocolResponse answerResponse(BridgeAnswer answer) {
  shell::ProtocolResponse response;
  std::string_view contentType = "application/json";
  std::string_view outcome = "ok";
  if (auto* json = answer.asJson()) {
    response.body.assign(json->json.begin(), json->json.end());
  } else if (auto* bytes = answer.asBytes()) {
    contentType = "application/octet-stream";
    response.body = std::move(bytes->bytes);
  } else {
    const std::string text = dumpJson(answer.asError()->value);
    response.body.assign(text.begin(), text.end());
    outcome = "error";
  }
  response.headers = {{"Content-Type", std::string(contentType)},
                      {"Bridge-Response", std::string(outcome)},
                      {"Access-Control-Allow-Origin", "*"},
                      {"Access-Control-Expose-Headers", "Bridge-Response"}};
  return response;
}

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

// The document a custom-protocol call names, when it is a live document of the web view with
// the request's own origin; a frame cannot have the host write into another origin's document.
shell::DocumentId namedDocument(const Session& session, const BridgeRequest& request) {
  const auto named = request.headers.get(kDocumentHeader);
  if (!named) return {};
  shell::DocumentId document{std::string(*named)};
  const auto origin = session.documentOrigin(document);
  if (!origin || *origin != request.origin.text) return {};
  return document;
}

// The bridge's own module: a channel payload is fetched with the data id only the document it
// was sent to was told.
Module channelModule() {
  Module module{std::string(kChannelModule)};
  module.sync("fetch", [](CommandContext& context, Invocation& call) {
    auto id = call.headers().get(kChannelIdHeader);
    if (!id || !isChannelDataId(*id)) return call.rejectMessage("missing channel id header");
    auto payload = context.session().channelData().take(*id);
    if (!payload) return call.rejectMessage("data not found");
    if (auto* json = payload->jsonText()) {
      call.answer(BridgeAnswer::jsonText(std::move(*json)));
    } else {
      call.answer(BridgeAnswer::bytes(std::move(*payload->bytes())));
    }
  });
  return module;
}

// A handler that throws still answers, and never takes the host down.
void runHandler(const ModuleCommandHandler& handler, Invocation& call) {
  try {
    handler(call.context(), call);
  } catch (const std::exception& e) {
    call.rejectMessage(e.what());
  } catch (...) {
    call.rejectMessage("Command " + call.command() + " failed");
  }
}

}  // namespace

std::shared_ptr<Bridge> Bridge::create(BridgeConfig config, InvokeKey key,
                                       std::shared_ptr<AccessCheck> access,
                                       std::shared_ptr<const AppServices> services) {
  return std::shared_ptr<Bridge>(
      new Bridge(std::move(config), std::move(key), std::move(access), std::move(services)));
}

Bridge::Bridge(BridgeConfig config, InvokeKey key, std::shared_ptr<AccessCheck> access,
               std::shared_ptr<const AppServices> services)
    : config_(std::move(config)),
      key_(std::move(key)),
      access_(std::move(access)),
      services_(std::move(services)) {
  modules_.push_back(channelModule());
}

shell::Result<> Bridge::registerModule(Module module) {
  if (std::ranges::any_of(modules_, [&](const Module& m) { return m.name() == module.name(); })) {
    return shell::fail("module " + module.name() + " is already registered");
  }
  modules_.push_back(std::move(module));
  return {};
}

std::vector<std::string> Bridge::moduleScripts() const {
  std::vector<std::string> scripts;
  for (const auto& module : modules_) {
    if (module.script()) scripts.push_back(*module.script());
  }
  return scripts;
}

void Bridge::setProgramCommandHandler(ProgramCommandHandler handler) {
  programCommands_ = std::move(handler);
}

std::shared_ptr<Session> Bridge::openSession(SessionLabels labels,
                                             std::vector<std::string> pageScripts) {
  auto session = std::make_shared<Session>(std::move(labels), std::move(pageScripts));
  // A web view of a label that is still open replaces it; the old one's pages are gone.
  if (auto& slot = sessions_[session->webviewLabel()]) slot->end();
  sessions_[session->webviewLabel()] = session;
  directory_->add(session);
  return session;
}

shell::WebViewHooks Bridge::hooksFor(const std::shared_ptr<Session>& session) {
  shell::WebViewHooks hooks;
  hooks.documentStartScripts = session->pageScripts();
  hooks.maxBodyBytes = limits::kBodyBytes;
  hooks.maxBodyBytesReading = limits::kBodyBytesReading;
  std::weak_ptr<Bridge> weak = weak_from_this();
  hooks.onProtocolRequest = [weak, session](shell::ProtocolRequest request,
                                            std::shared_ptr<shell::ProtocolResponder> responder) {
    if (auto self = weak.lock()) {
      self->protocolRequest(session, std::move(request), std::move(responder));
    }
  };
  hooks.onMessage = [weak, session](shell::HostMessage message) {
    if (auto self = weak.lock()) self->fallbackMessage(session, std::move(message));
  };
  hooks.onDocumentCreated = [session](const shell::PageDocument& document) {
    session->documentCreated(document);
  };
  // What one document subscribed ends with it, so a page that took over the close and then
  // navigated away gives the close button back.
  hooks.onDocumentGone = [session](const shell::DocumentId& document) {
    session->documentGone(document);
  };
  hooks.onDocumentCommitted = [session] { session->mainDocumentCommitted(); };
  hooks.onDestroyed = [weak, session] {
    session->end();
    if (auto self = weak.lock()) {
      const auto found = self->sessions_.find(session->webviewLabel());
      if (found != self->sessions_.end() && found->second == session) {
        self->sessions_.erase(found);
        self->directory_->remove(session->webviewLabel());
      }
    }
  };
  return hooks;
}

std::shared_ptr<Session> Bridge::session(const shell::Label& webview) const {
  const auto found = sessions_.find(webview);
  return found == sessions_.end() ? nullptr : found->second;
}

void Bridge::endSession(const shell::Label& webview) {
  const auto found = sessions_.find(webview);
  if (found == sessions_.end()) return;
  found->second->end();
  sessions_.erase(found);
  directory_->remove(webview);
}

void Bridge::close() {
  closed_ = true;
}

void Bridge::endSessions() {
  auto sessions = std::move(sessions_);
  sessions_.clear();
  for (auto& [label, session] : sessions) {
    session->end();
    directory_->remove(label);
  }
}

void Bridge::emit(std::string_view event, const Json& payload, const Recipients& recipients) const {
  deliverEvent(*directory_, event, payload, recipients);
}

bool Bridge::closeTakenOver(const shell::Label& window) const {
  return bridge::closeTakenOver(*directory_, window);
}

void Bridge::handleProtocolRequest(const shell::Label& webview, shell::ProtocolRequest request,
                                   std::shared_ptr<shell::ProtocolResponder> responder) {
  auto& main = services_->mainThread();
  if (!main.isCurrent()) {
    // Parsing, the access check and dispatch belong to the main thread.
    return main.post([weak = weak_from_this(), webview, request = std::move(request),
                      responder = std::move(responder)]() mutable {
      if (auto self = weak.lock()) {
        self->handleProtocolRequest(webview, std::move(request), std::move(responder));
      }
    });
  }
  protocolRequest(session(webview), std::move(request), std::move(responder));
}

void Bridge::handleFallbackMessage(const shell::Label& webview, shell::HostMessage message) {
  auto& main = services_->mainThread();
  if (!main.isCurrent()) {
    return main.post([weak = weak_from_this(), webview, message = std::move(message)]() mutable {
      if (auto self = weak.lock()) self->handleFallbackMessage(webview, std::move(message));
    });
  }
  // Without a session there is no page to answer.
  if (auto found = session(webview)) fallbackMessage(found, std::move(message));
}

void Bridge::protocolRequest(const std::shared_ptr<Session>& session,
                             shell::ProtocolRequest request,
                             std::shared_ptr<shell::ProtocolResponder> responder) {
  if (request.method == "OPTIONS") {
    shell::ProtocolResponse response;
    response.headers.add("Access-Control-Allow-Headers", "*");
    return responder->respond(withCors(std::move(response)));
  }
  if (request.method != "POST") {
    return responder->respond(textResponse(405, "only POST and OPTIONS are allowed"));
  }
  if (!session || session->ended()) {
    return responder->respond(textResponse(500, "failed to acquire webview reference"));
  }
  auto head = parseProtocolHead(request);
  if (!head) return responder->respond(textResponse(500, head.error().message));
  // The key decides before the body is read: a call without it costs nothing more. Dropped, the
  // responder finishes the request as a failed load, never as an answer.
  if (!key_.matches(head->invokeKey)) return mismatchLog_.report(head->invokeKey);
  if (request.unreadBody) return responder->respond(textResponse(500, *request.unreadBody));
  const std::size_t size = request.body.size();
  auto admitted = session->lane().admit(size);
  if (!admitted) {
    return responder->respond(answerResponse(BridgeAnswer::errorMessage(admitted.error().message)));
  }
  CallLane::Read read = [weak = weak_from_this(), session, head = std::move(*head),
                         request = std::move(request), responder = std::move(responder),
                         ticket = std::move(*admitted)]() mutable -> CallLane::Continue {
    auto parsed = std::make_shared<shell::Result<BridgeRequest>>(
        readProtocolBody(std::move(head), std::move(request)));
    return [weak, session, parsed, responder, ticket] {
      if (!*parsed) return responder->respond(textResponse(500, parsed->error().message));
      auto self = weak.lock();
      if (!self) return;  // the responder, dropped, finishes the request
      shell::DocumentId document = namedDocument(*session, **parsed);
      // An answer for a web view that has gone meanwhile is dropped with its request; the
      // ticket goes with the answer.
      self->call(session, std::move(document), std::move(**parsed),
                 [session, responder, ticket](BridgeAnswer answer) {
                   if (!session->ended()) responder->respond(answerResponse(std::move(answer)));
                 });
    };
  };
  session->lane().submit(session, size, std::move(read), services_->mainThread(), *reader_);
}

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
  session->lane().submit(session, size, std::move(read), services_->mainThread(), *reader_);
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
  call(session, document, std::move(request), std::move(deliver));
}

void Bridge::call(const std::shared_ptr<Session>& session, shell::DocumentId document,
                  BridgeRequest request, Responder::Deliver deliver) {
  CallOrigin origin = classifyOrigin(config_, request.origin);
  if (!key_.matches(request.invokeKey)) {
    mismatchLog_.report(request.invokeKey);
    return;  // dropped: no responder exists, so no answer is ever sent
  }
  if (closed_) {
    // The exit has begun: nothing runs any more, but the page is still told.
    return deliver(BridgeAnswer::errorMessage(shell::kApplicationEnding));
  }
  Responder responder(services_->mainThread(), request.command, std::move(deliver));
  const std::string& name = request.command;
  const CommandParts parts = splitCommand(name);
  const bool checked = name != kChannelFetchCommand &&
                       (parts.isModuleCommand || (access_ && access_->coversAppCommands()));
  std::optional<Grants> grants;
  if (checked) {
    if (access_) {
      grants =
          access_->resolve(CallSite{name, session->windowLabel(), session->webviewLabel(), origin});
    }
    if (!grants) return responder.rejectMessage("Command " + name + " not allowed by ACL");
  }
  Invocation invocation(
      std::move(request.command), std::move(request.body), std::move(request.headers),
      std::move(responder),
      CommandContext(session, std::move(document), std::move(origin),
                     std::move(grants).value_or(Grants{}), services_, directory_));

  if (!invocation.isModuleCommand()) {
    if (!programCommands_ || !programCommands_(invocation.context(), invocation)) {
      invocation.rejectMessage("Command " + invocation.command() + " not found");
    }
    return;
  }
  const auto module = std::ranges::find_if(
      modules_, [&](const Module& m) { return m.name() == invocation.moduleName(); });
  if (module == modules_.end()) {
    return invocation.rejectMessage("plugin " + std::string(invocation.moduleName()) +
                                    " not found");
  }
  const Command* command = module->find(invocation.commandName());
  if (command == nullptr) {
    return invocation.rejectMessage("Command " + std::string(invocation.commandName()) +
                                    " not found");
  }
  runCommand(*command, std::move(invocation));
}

void Bridge::runCommand(const Command& command, Invocation invocation) {
  if (command.execution == Execution::Sync) {
    runHandler(command.handler, invocation);
    return;
  }
  // The task owns a copy of the handler and the call; it never reaches back into the bridge.
  auto call = std::make_shared<Invocation>(std::move(invocation));
  if (!services_->tasks().spawn(
          [handler = command.handler, call] { runHandler(handler, *call); })) {
    call->rejectMessage("the host is busy: " + std::to_string(shell::kMaxQueuedTasks) +
                        " tasks are waiting already");
  }
}

}  // namespace selvaro::bridge
