#include "bridge/bridge.hpp"

#include <algorithm>
#include <cstdio>
#include <exception>
#include <iostream>

namespace selvaro::bridge {
namespace {

constexpr std::string_view kChannelModule = "__BRIDGE_CHANNEL__";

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

// The received key goes to the log with control characters escaped, so a page cannot forge
// log lines; the expected key is never written.
void reportKeyMismatch(std::string_view received) {
  std::string line = "bridge: invoke key mismatch, call dropped; received key \"";
  for (char c : received) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F) {
      char escaped[5];
      std::snprintf(escaped, sizeof escaped, "\\x%02X", byte);
      line += escaped;
    } else if (c == '\\' || c == '"') {
      line += '\\';
      line += c;
    } else {
      line += c;
    }
  }
  line += "\"\n";
  std::cerr << line << std::flush;
}

bool beginsObjectOrArray(std::string_view json) {
  return !json.empty() && (json.front() == '{' || json.front() == '[');
}

// Fallback answers: errors and plain values run the callback directly; objects, arrays and
// bytes go through a callback channel unless the call may not use one.
void deliverByScript(const std::shared_ptr<const ChannelTarget>& target, std::uint32_t callback,
                     std::uint32_t error, bool channelEligible, BridgeAnswer answer) {
  // A page that cannot evaluate the answer simply never sees it.
  if (auto* failure = answer.asError()) {
    (void)target->evaluate(runCallbackScript(error, scriptValue(dumpJson(failure->value))));
  } else if (auto* json = answer.asJson()) {
    if (channelEligible && beginsObjectOrArray(json->json)) {
      (void)Channel::callback(callback, target)
          .send(ChannelPayload::jsonText(std::move(json->json)));
    } else {
      (void)target->evaluate(runCallbackScript(callback, scriptValue(std::move(json->json))));
    }
  } else if (auto* bytes = answer.asBytes()) {
    if (channelEligible) {
      (void)Channel::callback(callback, target)
          .send(ChannelPayload::bytes(std::move(bytes->bytes)));
    } else {
      (void)target->evaluate(
          runCallbackScript(callback, scriptValue(bytesAsJsonArray(bytes->bytes))));
    }
  }
}

}  // namespace

Bridge::Bridge(BridgeConfig config, InvokeKey key, std::shared_ptr<AccessCheck> access,
               FindWebView findWebView, shell::TaskRunner& tasks, shell::MainThread& main)
    : config_(std::move(config)),
      key_(std::move(key)),
      access_(std::move(access)),
      findWebView_(std::move(findWebView)),
      tasks_(tasks),
      main_(main),
      store_(std::make_shared<ChannelDataStore>()) {
  Module channelModule{std::string(kChannelModule)};
  channelModule.sync("fetch", [store = store_](Invocation& call) {
    auto id = call.headers().get(kChannelIdHeader);
    auto dataId = id ? parseCallbackId(*id) : std::nullopt;
    if (!dataId) return call.rejectMessage("missing channel id header");
    auto payload = store->take(*dataId);
    if (!payload) return call.rejectMessage("data not found");
    if (auto* json = payload->jsonText()) {
      call.answer(BridgeAnswer::jsonText(std::move(*json)));
    } else {
      call.answer(BridgeAnswer::bytes(std::move(*payload->bytes())));
    }
  });
  modules_.push_back(std::move(channelModule));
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

void Bridge::setAppCommandHandler(AppCommandHandler handler) {
  appCommands_ = std::move(handler);
}

Channel Bridge::channel(const shell::Label& webviewLabel, std::uint32_t id) {
  return Channel::pageCreated(id, channelTarget(webviewLabel));
}

std::shared_ptr<const ChannelTarget> Bridge::channelTarget(const shell::Label& webviewLabel) {
  std::lock_guard lock(targetsMutex_);
  auto& target = targets_[webviewLabel];
  if (target) return target;
  auto made = std::make_shared<ChannelTarget>();
  made->store = store_;
  made->evaluate = [&main = main_, find = findWebView_,
                    label = webviewLabel](std::string script) -> shell::Result<> {
    if (main.isCurrent()) {
      auto webview = find(label);
      if (!webview) return shell::fail("failed to acquire webview reference");
      webview->eval(std::move(script));
      return {};
    }
    // Web views are looked up on the main thread only.
    main.post([find, label, script = std::move(script)]() mutable {
      if (auto webview = find(label)) webview->eval(std::move(script));
    });
    return {};
  };
  target = std::move(made);
  return target;
}

void Bridge::handleProtocolRequest(const shell::Label& webviewLabel, shell::ProtocolRequest request,
                                   std::shared_ptr<shell::ProtocolResponder> responder) {
  if (!main_.isCurrent()) {
    // Parsing, the access check and dispatch belong to the main thread.
    return main_.post([this, label = webviewLabel, request = std::move(request),
                       responder = std::move(responder)]() mutable {
      handleProtocolRequest(label, std::move(request), std::move(responder));
    });
  }
  if (request.method == "OPTIONS") {
    shell::ProtocolResponse response;
    response.headers.add("Access-Control-Allow-Headers", "*");
    return responder->respond(withCors(std::move(response)));
  }
  if (request.method != "POST") {
    return responder->respond(textResponse(405, "only POST and OPTIONS are allowed"));
  }
  if (!findWebView_(webviewLabel)) {
    return responder->respond(textResponse(500, "failed to acquire webview reference"));
  }
  auto parsed = parseProtocolRequest(std::move(request));
  if (!parsed) return responder->respond(textResponse(500, parsed.error().message));
  call(webviewLabel, std::move(*parsed), [responder = std::move(responder)](BridgeAnswer answer) {
    responder->respond(answerResponse(std::move(answer)));
  });
}

void Bridge::handleFallbackMessage(const shell::Label& webviewLabel, std::string text) {
  if (!main_.isCurrent()) {
    return main_.post([this, label = webviewLabel, text = std::move(text)]() mutable {
      handleFallbackMessage(label, std::move(text));
    });
  }
  auto webview = findWebView_(webviewLabel);
  if (!webview) return;  // the page that sent it is gone; there is nobody to answer
  auto parsed = parseFallbackMessage(text);
  if (!parsed) {
    webview->eval("console.error(" + dumpJson(Json(parsed.error().message)) + ")");
    return;
  }
  BridgeRequest& request = parsed->request;
  const std::string current = webview->currentUrl();
  if (auto url = shell::parseAbsoluteUrl(current)) {
    request.origin = std::move(*url);
  } else {
    // An address that does not parse cannot be one of ours: it stays remote.
    request.origin = shell::Url{.text = current, .scheme = {}, .host = {}, .port = {}};
  }
  const bool eligible =
      request.command != kChannelFetchCommand && !parsed->customProtocolIpcBlocked;
  Responder::Deliver deliver = [target = channelTarget(webviewLabel), callback = request.callback,
                                error = request.error, eligible](BridgeAnswer answer) {
    deliverByScript(target, callback, error, eligible, std::move(answer));
  };
  call(webviewLabel, std::move(request), std::move(deliver));
}

void Bridge::call(const shell::Label& webviewLabel, BridgeRequest request,
                  Responder::Deliver deliver) {
  CallOrigin origin = classifyOrigin(config_, request.origin);
  if (!key_.matches(request.invokeKey)) {
    reportKeyMismatch(request.invokeKey);
    return;  // dropped: no responder exists, so no answer is ever sent
  }
  Responder responder(main_, request.command, std::move(deliver));
  dispatch(Invocation(std::move(request.command), std::move(request.body),
                      std::move(request.headers), webviewLabel, std::move(origin),
                      std::move(responder), channelTarget(webviewLabel)));
}

void Bridge::dispatch(Invocation invocation) {
  const std::string& name = invocation.command();
  const bool checked = name != kChannelFetchCommand &&
                       (invocation.isModuleCommand() || (access_ && access_->coversAppCommands()));
  if (checked && !(access_ && access_->allows(name, invocation.window(), invocation.webview(),
                                              invocation.origin()))) {
    return invocation.rejectMessage("Command " + name + " not allowed by ACL");
  }

  if (!invocation.isModuleCommand()) {
    if (!appCommands_ || !appCommands_(invocation)) {
      invocation.rejectMessage("Command " + name + " not found");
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
  // A handler that throws still answers, and never takes the host down.
  auto run = [](const CommandHandler& handler, Invocation& call) {
    try {
      handler(call);
    } catch (const std::exception& e) {
      call.rejectMessage(e.what());
    } catch (...) {
      call.rejectMessage("Command " + call.command() + " failed");
    }
  };
  if (command.execution == Execution::Sync) {
    run(command.handler, invocation);
    return;
  }
  tasks_.spawn(
      [run, handler = command.handler, call = std::make_shared<Invocation>(std::move(invocation))] {
        run(handler, *call);
      });
}

}  // namespace selvaro::bridge
