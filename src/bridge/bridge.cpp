#include "bridge/bridge.hpp"

#include <algorithm>
#include <chrono>
#include <exception>
#include <mutex>

#include "bridge/errors.hpp"
#include "bridge/http_answers.hpp"
#include "bridge/limits.hpp"
#include "bridge/page_json.hpp"
#include "bridge/request.hpp"

namespace selvaro::bridge {
namespace {

// The document a custom-protocol call names, when it is a live document of the web view with
// the request's own origin; a frame cannot have the host write into another origin's document.
shell::DocumentId namedDocument(const Session& session, const shell::Headers& headers,
                                const shell::Url& requestOrigin) {
  const auto named = headers.get(kDocumentHeader);
  if (!named) return {};
  shell::DocumentId document{std::string(*named)};
  const auto origin = session.documentOrigin(document);
  if (!origin || *origin != requestOrigin.text) return {};
  return document;
}

// The bridge's own module: a channel payload is fetched with the data id only the document it
// was sent to was told.
Module channelModule() {
  Module module{std::string(kChannelModule)};
  module.sync("fetch", [](CommandContext& context, Invocation& call) {
    auto id = call.headers().get(kChannelIdHeader);
    if (!id || !isChannelDataId(*id)) return call.rejectMessage(errors::kMissingChannelId);
    auto payload = context.session().channelData().take(*id);
    if (!payload) return call.rejectMessage(errors::kChannelDataNotFound);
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
    call.rejectMessage(errors::commandFailed(call.command()));
  }
}

}  // namespace

std::shared_ptr<Bridge> Bridge::create(BridgeConfig config, InvokeKey key,
                                       std::shared_ptr<AccessCheck> access, BridgeRuntime runtime) {
  return std::shared_ptr<Bridge>(
      new Bridge(std::move(config), std::move(key), std::move(access), runtime));
}

Bridge::Bridge(BridgeConfig config, InvokeKey key, std::shared_ptr<AccessCheck> access,
               BridgeRuntime runtime)
    : config_(std::move(config)),
      key_(std::move(key)),
      access_(std::move(access)),
      runtime_(runtime) {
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
    if (const auto& script = module.script()) scripts.push_back(*script);
  }
  return scripts;
}

void Bridge::setProgramCommandHandler(ProgramCommandHandler handler) {
  programCommands_ = std::move(handler);
}

std::shared_ptr<Session> Bridge::openSession(SessionLabels labels,
                                             std::vector<std::string> pageScripts) {
  auto session = std::make_shared<Session>(std::move(labels), std::move(pageScripts));
  sessions_->open(session);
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
    if (auto self = weak.lock()) self->sessions_->end(session->webviewLabel(), session.get());
  };
  return hooks;
}

std::shared_ptr<Session> Bridge::session(const shell::Label& webview) const {
  return sessions_->find(webview);
}

void Bridge::endSession(const shell::Label& webview) {
  sessions_->end(webview);
}

void Bridge::close() {
  closed_ = true;
}

void Bridge::endSessions() {
  sessions_->endAll();
}

void Bridge::emit(std::string_view event, const Json& payload, const Recipients& recipients) const {
  deliverEvent(*sessions_, event, payload, recipients);
}

bool Bridge::closeTakenOver(const shell::Label& window) const {
  return bridge::closeTakenOver(*sessions_, window);
}

void Bridge::handleProtocolRequest(const shell::Label& webview, shell::ProtocolRequest request,
                                   std::shared_ptr<shell::ProtocolResponder> responder) {
  auto& main = runtime_.mainThread;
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
  auto& main = runtime_.mainThread;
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
  if (request.method == "OPTIONS") return responder->respond(preflightResponse());
  if (request.method != "POST") {
    return responder->respond(textResponse(405, errors::kOnlyPostAndOptions));
  }
  if (!session || session->ended()) {
    return responder->respond(textResponse(500, errors::kWebViewGone));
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
  // Recorded before anything else can come of it: the page may send it again over the host
  // channel as soon as the engine stops its load.
  ProtocolCallKey key{namedDocument(*session, request.headers, head->origin), head->callback,
                      head->error};
  if (!session->protocolCalls().received(key)) {
    return responder->respond(textResponse(500, errors::kCameOverTheHostChannel));
  }
  CallLane::Read read = [weak = weak_from_this(), session, head = std::move(*head),
                         request = std::move(request), responder = std::move(responder),
                         ticket = std::move(*admitted),
                         key = std::move(key)]() mutable -> CallLane::Continue {
    auto parsed = std::make_shared<shell::Result<BridgeRequest>>(
        readProtocolBody(std::move(head), std::move(request)));
    return [weak, session, parsed, responder, ticket, key] {
      if (!*parsed) {
        if (auto resent = session->protocolCalls().answering(key)) {
          return (*resent)(BridgeAnswer::errorMessage(parsed->error().message));
        }
        return responder->respond(textResponse(500, parsed->error().message));
      }
      auto self = weak.lock();
      if (!self) return;  // the responder, dropped, finishes the request
      shell::DocumentId document = namedDocument(*session, (*parsed)->headers, (*parsed)->origin);
      // An answer for a web view that has gone meanwhile is dropped with its request; the
      // ticket goes with the answer. A call the page sent again is answered where it came again.
      self->call(session, std::move(document), std::move(**parsed),
                 [session, responder, ticket, key](BridgeAnswer answer) {
                   if (session->ended()) return;
                   if (auto resent = session->protocolCalls().answering(key)) {
                     return (*resent)(std::move(answer));
                   }
                   responder->respond(answerResponse(std::move(answer)));
                 });
    };
  };
  session->lane().submit(session, size, std::move(read), runtime_.mainThread, *reader_);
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
  Responder responder(runtime_.mainThread, request.command, std::move(deliver));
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
    if (!grants) return responder.rejectMessage(errors::notAllowedByAcl(name));
  }
  Invocation invocation(
      std::move(request.command), std::move(request.body), std::move(request.headers),
      std::move(responder),
      CommandContext(session, std::move(document), std::move(origin),
                     std::move(grants).value_or(Grants{}), runtime_.mainThread, sessions_));

  if (!invocation.isModuleCommand()) {
    if (!programCommands_ || !programCommands_(invocation.context(), invocation)) {
      invocation.rejectMessage(errors::commandNotFound(invocation.command()));
    }
    return;
  }
  const auto module = std::ranges::find_if(
      modules_, [&](const Module& m) { return m.name() == invocation.moduleName(); });
  if (module == modules_.end()) {
    return invocation.rejectMessage(errors::pluginNotFound(invocation.moduleName()));
  }
  const Command* command = module->find(invocation.commandName());
  if (command == nullptr) {
    return invocation.rejectMessage(errors::commandNotFound(invocation.commandName()));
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
  if (!runtime_.tasks.spawn([handler = command.handler, call] { runHandler(handler, *call); })) {
    call->rejectMessage(errors::hostBusy(shell::kMaxQueuedTasks));
  }
}

}  // namespace selvaro::bridge
