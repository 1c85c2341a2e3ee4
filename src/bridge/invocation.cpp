/*
 * Carries one page call from its name and arguments to its single answer. An Invocation splits the
 * command name once, looks arguments up in the JSON body and phrases argument errors with the
 * command's name. Its Responder shares one State among all copies, and whichever answer reaches
 * that State first wins.
 */
#include "bridge/invocation.hpp"

#include "bridge/errors.hpp"

namespace selvaro::bridge {

struct Responder::State {
  State(shell::MainThread& mainThread, std::string commandName, Deliver deliverAnswer)
      : main(mainThread), command(std::move(commandName)), deliver(std::move(deliverAnswer)) {}

  // Runs when the last Responder copy goes, on whatever thread that happens.
  ~State() {
    if (!done.load(std::memory_order_acquire)) {
      finish(BridgeAnswer::errorMessage(errors::endedWithoutAnswer(command)));
    }
  }

  void finish(BridgeAnswer answer) {
    // The exchange lets exactly one caller through, even when several threads answer at once;
    // later answers are dropped silently.
    if (done.exchange(true, std::memory_order_acq_rel)) return;
    // The exit has begun: nobody is left to read the answer, and the hop would never run.
    if (main.isEnding()) return;
    // On the main thread delivery is synchronous: the callback has run before answer() returns.
    if (main.isCurrent()) {
      deliver(std::move(answer));
      return;
    }
    // Captures the callback itself rather than this, because finish may be running inside the
    // destructor and the State would be gone when the task runs.
    main.post([deliver = std::move(deliver), answer = std::move(answer)]() mutable {
      deliver(std::move(answer));
    });
  }

  shell::MainThread& main;
  std::string command;
  Deliver deliver;
  std::atomic<bool> done{false};
};

Responder::Responder(shell::MainThread& main, std::string command, Deliver deliver)
    : state_(std::make_shared<State>(main, std::move(command), std::move(deliver))) {}

void Responder::answer(BridgeAnswer answer) const {
  state_->finish(std::move(answer));
}

bool Responder::answered() const {
  return state_->done.load(std::memory_order_acquire);
}

// For "plugin:fs|read" the module begins at 7 with length 2, the bar is at 9, and the command
// begins at 10 with length 4.
CommandParts splitCommand(std::string_view command) {
  constexpr std::string_view kPrefix = "plugin:";
  CommandParts parts;
  if (!command.starts_with(kPrefix)) return parts;
  parts.isModuleCommand = true;
  parts.moduleBegin = kPrefix.size();
  const auto bar = command.find('|', parts.moduleBegin);
  // Without a bar the rest is all module name; the command is empty and begins at the end, which
  // substr still accepts.
  if (bar == std::string_view::npos) {
    parts.moduleLength = command.size() - parts.moduleBegin;
    parts.commandBegin = command.size();
    return parts;
  }
  parts.moduleLength = bar - parts.moduleBegin;
  parts.commandBegin = bar + 1;
  // A second bar ends the command: "plugin:fs|read|x" yields "read".
  const auto next = command.find('|', parts.commandBegin);
  parts.commandLength =
      (next == std::string_view::npos ? command.size() : next) - parts.commandBegin;
  return parts;
}

// parts_ is computed from the member command_, since the parameter has been moved from by then;
// command_ must therefore stay declared before parts_.
Invocation::Invocation(std::string command, RequestBody body, shell::Headers headers,
                       Responder responder, CommandContext context)
    : command_(std::move(command)),
      parts_(splitCommand(command_)),
      body_(std::move(body)),
      headers_(std::move(headers)),
      responder_(std::move(responder)),
      context_(std::move(context)) {}

std::string_view Invocation::moduleName() const {
  return std::string_view(command_).substr(parts_.moduleBegin, parts_.moduleLength);
}

std::string_view Invocation::commandName() const {
  if (!parts_.isModuleCommand) return command_;
  return std::string_view(command_).substr(parts_.commandBegin, parts_.commandLength);
}

// The returned pointer leads into body_, so it holds only while the body is left unchanged.
shell::Result<const Json*> Invocation::argumentValue(std::string_view key, bool required) const {
  if (key.empty()) {
    if (!required) return nullptr;
    return shell::fail(errors::unnamedArgument(commandName()));
  }
  const Json* body = json();
  if (body == nullptr) {
    if (!required) return nullptr;
    return shell::fail(errors::expectedValueForKey(commandName(), key));
  }
  const Json* value = nullptr;
  if (body->is_object()) {
    if (auto found = body->find(key); found != body->end()) value = &*found;
  }
  // An explicit null counts as absent for an optional argument, but is passed on for a required
  // one, where the conversion to the wanted type judges it.
  if (value == nullptr || (!required && value->is_null())) {
    if (!required) return nullptr;
    return shell::fail(errors::missingRequiredKey(commandName(), key));
  }
  return value;
}

shell::Error Invocation::invalidArgument(std::string_view key, std::string_view reason) const {
  return shell::Error{errors::invalidArgument(key, commandName(), reason)};
}

}  // namespace selvaro::bridge
