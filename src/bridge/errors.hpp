#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// What the bridge answers a page when a call goes no further: the texts a page sees, written here
// once. Argument errors name the command part only ("set_title", not the whole command).
namespace selvaro::bridge::errors {

// "Command <command> <what happened>", the form of every refusal that names the command.
inline std::string aboutCommand(std::string_view command, std::string_view what) {
  return "Command " + std::string(command) + " " + std::string(what);
}
inline std::string commandNotFound(std::string_view command) {
  return aboutCommand(command, "not found");
}
inline std::string pluginNotFound(std::string_view module) {
  return "plugin " + std::string(module) + " not found";
}
inline std::string notAllowedByAcl(std::string_view command) {
  return aboutCommand(command, "not allowed by ACL");
}
// A handler that threw something that is not an exception with a text.
inline std::string commandFailed(std::string_view command) {
  return aboutCommand(command, "failed");
}
inline std::string endedWithoutAnswer(std::string_view command) {
  return aboutCommand(command, "ended without an answer");
}
// A call the page sent again over the host channel after the engine had stopped the load that
// carried its answer.
inline std::string answerLost(std::string_view command) {
  return aboutCommand(command,
                      "was answered into a load the engine stopped; it is not run a second time");
}
inline std::string hostBusy(std::size_t waitingTasks) {
  return "the host is busy: " + std::to_string(waitingTasks) + " tasks are waiting already";
}

// Custom-protocol requests that carry no call.
inline constexpr const char* kOnlyPostAndOptions = "only POST and OPTIONS are allowed";
inline constexpr const char* kWebViewGone = "failed to acquire webview reference";
// A custom-protocol request the host reads after the page sent the same call over the host
// channel (the engine had stopped its load): the page no longer waits for this one.
inline constexpr const char* kCameOverTheHostChannel =
    "the call came over the host channel already";

// The channel fetch.
inline constexpr const char* kMissingChannelId = "missing channel id header";
inline constexpr const char* kChannelDataNotFound = "data not found";

// Arguments.
inline std::string unnamedArgument(std::string_view command) {
  return "command " + std::string(command) +
         " has an argument with no name with a non-optional value";
}
inline std::string expectedValueForKey(std::string_view command, std::string_view key) {
  return "command " + std::string(command) + " expected a value for key " + std::string(key);
}
inline std::string missingRequiredKey(std::string_view command, std::string_view key) {
  return "command " + std::string(command) + " missing required key " + std::string(key);
}
inline std::string invalidArgument(std::string_view key, std::string_view command,
                                   std::string_view reason) {
  return "invalid args `" + std::string(key) + "` for command `" + std::string(command) +
         "`: " + std::string(reason);
}

}  // namespace selvaro::bridge::errors
