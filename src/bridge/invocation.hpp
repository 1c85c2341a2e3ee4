#pragma once

#include <atomic>
#include <concepts>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>

#include "bridge/access.hpp"
#include "bridge/answer.hpp"
#include "bridge/channel.hpp"
#include "bridge/command_context.hpp"
#include "bridge/wire.hpp"
#include "shell/label.hpp"
#include "shell/main_thread.hpp"
#include "shell/protocol.hpp"
#include "shell/result.hpp"

namespace selvaro::bridge {

// The payload of a call: a JSON value (an object whose keys name the arguments) or raw bytes.
using RequestBody = std::variant<Json, Bytes>;

// Answers one call exactly once, from any thread; the answer is delivered on the main thread.
// Copies share one answer. If the last copy goes away unanswered, the page still gets an error
// rather than a promise that never settles. Once the application is ending, answers are dropped.
class Responder {
 public:
  // Runs on the main thread with the one answer.
  using Deliver = std::function<void(BridgeAnswer)>;

  Responder(shell::MainThread& main, std::string command, Deliver deliver);

  void answer(BridgeAnswer answer) const;
  void resolve(const Json& value) const { answer(BridgeAnswer::json(value)); }
  void resolveBytes(Bytes bytes) const { answer(BridgeAnswer::bytes(std::move(bytes))); }
  void reject(Json value) const { answer(BridgeAnswer::error(std::move(value))); }
  void rejectMessage(std::string message) const {
    answer(BridgeAnswer::errorMessage(std::move(message)));
  }
  bool answered() const;

 private:
  struct State;
  std::shared_ptr<State> state_;
};

// "plugin:<module>|<command>" splits into module and command; any other name is the program's
// own command. Offsets into the full name.
struct CommandParts {
  bool isModuleCommand = false;
  std::size_t moduleBegin = 0, moduleLength = 0;
  std::size_t commandBegin = 0, commandLength = 0;
};
CommandParts splitCommand(std::string_view command);

class Invocation;

// Turns one JSON argument value into T; the error is the reason inside "invalid args …".
template <class T>
struct ArgTraits {
  static std::expected<T, std::string> read(const Json& value, const Invocation&) {
    try {
      return value.template get<T>();
    } catch (const std::exception& e) {
      return std::unexpected(std::string(e.what()));
    }
  }
};

// One call as a command handler sees it: what the page sent, the way to answer, and the
// command context. Thread contract: one thread at a time; answering is safe from any thread.
class Invocation {
 public:
  Invocation(std::string command, RequestBody body, shell::Headers headers, Responder responder,
             CommandContext context);

  // The full name as sent, and its parts.
  const std::string& command() const { return command_; }
  // The name argument errors speak of: the command part of a module command, else the name.
  bool isModuleCommand() const { return parts_.isModuleCommand; }
  std::string_view moduleName() const;
  std::string_view commandName() const;

  const RequestBody& body() const { return body_; }
  RequestBody& body() { return body_; }
  const Json* json() const { return std::get_if<Json>(&body_); }
  const Bytes* bytes() const { return std::get_if<Bytes>(&body_); }
  const shell::Headers& headers() const { return headers_; }
  const shell::Label& windowLabel() const { return context_.windowLabel(); }
  const shell::Label& webviewLabel() const { return context_.webviewLabel(); }
  const CallOrigin& origin() const { return context_.origin(); }
  CommandContext& context() { return context_; }
  const CommandContext& context() const { return context_; }

  Responder responder() const { return responder_; }
  void answer(BridgeAnswer answer) const { responder_.answer(std::move(answer)); }
  void resolve(const Json& value) const { responder_.resolve(value); }
  void resolveBytes(Bytes bytes) const { responder_.resolveBytes(std::move(bytes)); }
  void reject(Json value) const { responder_.reject(std::move(value)); }
  void rejectMessage(std::string message) const { responder_.rejectMessage(std::move(message)); }
  // Answers with a result's value (null for a plain success), or rejects with its error's text.
  template <class T>
  void settle(const shell::Result<T>& result) const {
    if (!result) return rejectMessage(result.error().message);
    if constexpr (std::is_void_v<T>) {
      resolve(nullptr);
    } else {
      resolve(Json(*result));
    }
  }
  bool answered() const { return responder_.answered(); }

  // A named argument; every argument error text comes from here.
  template <class T>
  shell::Result<T> arg(std::string_view key) const {
    auto value = argumentValue(key, true);
    if (!value) return std::unexpected(value.error());
    return convert<T>(key, **value);
  }
  template <class T>
  shell::Result<std::optional<T>> optionalArg(std::string_view key) const {
    auto value = argumentValue(key, false);
    if (!value) return std::unexpected(value.error());
    if (*value == nullptr) return std::optional<T>();
    auto converted = convert<T>(key, **value);
    if (!converted) return std::unexpected(converted.error());
    return std::optional<T>(std::move(*converted));
  }

  // A channel the page created, bound to the calling document.
  Channel channel(std::uint32_t id) const {
    return Channel::pageCreated(id, context_.sharedSession(), context_.document());
  }

 private:
  // The value for a key, nullptr for an absent optional one, or the argument error.
  shell::Result<const Json*> argumentValue(std::string_view key, bool required) const;
  shell::Error invalidArgument(std::string_view key, std::string_view reason) const;

  template <class T>
  shell::Result<T> convert(std::string_view key, const Json& value) const {
    auto converted = ArgTraits<T>::read(value, *this);
    if (!converted) return std::unexpected(invalidArgument(key, converted.error()));
    return std::move(*converted);
  }

  std::string command_;
  CommandParts parts_;
  RequestBody body_;
  shell::Headers headers_;
  Responder responder_;
  CommandContext context_;
};

template <>
struct ArgTraits<Json> {
  static std::expected<Json, std::string> read(const Json& value, const Invocation&) {
    return value;
  }
};

// Integers are read strictly: no silent truncation of 1.5 or wrap-around of -1.
template <class T>
requires(std::is_integral_v<T> &&
         !std::same_as<T, bool>) std::expected<T, std::string> readInteger(const Json& value) {
  constexpr auto kMax = static_cast<std::uint64_t>(std::numeric_limits<T>::max());
  if (value.is_number_unsigned()) {
    if (value.template get<std::uint64_t>() <= kMax)
      return static_cast<T>(value.template get<std::uint64_t>());
  } else if (value.is_number_integer()) {
    const auto n = value.template get<std::int64_t>();
    if (n >= 0 ? static_cast<std::uint64_t>(n) <= kMax
               : std::is_signed_v<T> &&
                     n >= static_cast<std::int64_t>(std::numeric_limits<T>::min())) {
      return static_cast<T>(n);
    }
  } else if (!value.is_number()) {
    try {
      (void)value.template get<T>();  // throws the JSON reader's type message
    } catch (const std::exception& e) {
      return std::unexpected(std::string(e.what()));
    }
  }
  return std::unexpected("invalid value: " + dumpJson(value) + ", expected an integer from " +
                         std::to_string(std::numeric_limits<T>::min()) + " to " +
                         std::to_string(std::numeric_limits<T>::max()));
}

template <class T>
requires(std::is_integral_v<T> && !std::same_as<T, bool>) struct ArgTraits<T> {
  static std::expected<T, std::string> read(const Json& value, const Invocation&) {
    return readInteger<T>(value);
  }
};

// "__CHANNEL__:<id>" becomes a channel into the calling page.
template <>
struct ArgTraits<Channel> {
  static std::expected<Channel, std::string> read(const Json& value, const Invocation& call) {
    if (!value.is_string()) return std::unexpected(std::string("invalid channel string"));
    auto id = parseChannelArgument(value.get_ref<const std::string&>());
    if (!id) return std::unexpected(id.error());
    return call.channel(*id);
  }
};

// Typed argument readers for Module registration.
template <class T>
struct Required {
  using value_type = T;
  std::string key;
  shell::Result<T> read(const Invocation& call) const { return call.arg<T>(key); }
};

template <class T>
struct Optional {
  using value_type = std::optional<T>;
  std::string key;
  shell::Result<value_type> read(const Invocation& call) const { return call.optionalArg<T>(key); }
};

}  // namespace selvaro::bridge
