#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "bridge/invocation.hpp"

namespace selvaro::bridge {

// Sync commands run on the main thread inside dispatch; async ones on the task runner.
enum class Execution { Sync, Async };

// A module command's handler: written against its command context, it answers the invocation
// exactly once, now or later.
using ModuleCommandHandler = std::function<void(CommandContext&, Invocation&)>;

// The program's own (bare-name) commands: false when the name is not one of them.
using ProgramCommandHandler = std::function<bool(CommandContext&, Invocation&)>;

struct Command {
  Execution execution = Execution::Sync;
  ModuleCommandHandler handler;
};

namespace detail {

// Reads every argument in order; the first failure is the answer.
template <class... Readers>
shell::Result<std::tuple<typename Readers::value_type...>> readArguments(
    const Invocation& call, const Readers&... readers) {
  std::optional<shell::Error> failure;
  auto readOne = [&](const auto& reader) {
    using Value = typename std::decay_t<decltype(reader)>::value_type;
    std::optional<Value> value;
    if (failure) return value;
    auto read = reader.read(call);
    if (read) {
      value.emplace(std::move(*read));
    } else {
      failure = std::move(read.error());
    }
    return value;
  };
  // Braced initialisation evaluates left to right.
  std::tuple<std::optional<typename Readers::value_type>...> values{readOne(readers)...};
  if (failure) return std::unexpected(std::move(*failure));
  return std::apply(
      [](auto&... value) {
        return std::tuple<typename Readers::value_type...>(std::move(*value)...);
      },
      values);
}

}  // namespace detail

// A named group of commands ("plugin:<name>|<command>"), with an optional page script. Built
// before the bridge takes it; read-only afterwards, so any thread may look commands up.
class Module {
 public:
  explicit Module(std::string name) : name_(std::move(name)) {}

  Module& withScript(std::string script) {
    script_ = std::move(script);
    return *this;
  }

  // Registers a command whose handler takes the command context and the invocation, followed by
  // one value per reader, e.g. sync("set_title", handler, Required<std::string>{"title"}).
  template <class F, class... Readers>
  Module& add(std::string command, Execution execution, F handler, Readers... readers) {
    if constexpr (sizeof...(Readers) == 0) {
      commands_.insert_or_assign(std::move(command), Command{execution, std::move(handler)});
    } else {
      ModuleCommandHandler wrapped = [handler = std::move(handler), readers...](
                                         CommandContext& context, Invocation& call) {
        auto values = detail::readArguments(call, readers...);
        if (!values) {
          call.rejectMessage(std::move(values.error().message));
          return;
        }
        std::apply([&](auto&... value) { handler(context, call, std::move(value)...); }, *values);
      };
      commands_.insert_or_assign(std::move(command), Command{execution, std::move(wrapped)});
    }
    return *this;
  }
  template <class F, class... Readers>
  Module& sync(std::string command, F handler, Readers... readers) {
    return add(std::move(command), Execution::Sync, std::move(handler), std::move(readers)...);
  }
  template <class F, class... Readers>
  Module& async(std::string command, F handler, Readers... readers) {
    return add(std::move(command), Execution::Async, std::move(handler), std::move(readers)...);
  }

  const std::string& name() const { return name_; }
  const std::optional<std::string>& script() const { return script_; }
  // Its command names, in name order.
  std::vector<std::string_view> commandNames() const {
    std::vector<std::string_view> names;
    names.reserve(commands_.size());
    for (const auto& [name, command] : commands_) names.push_back(name);
    return names;
  }
  const Command* find(std::string_view command) const {
    auto found = commands_.find(command);
    return found == commands_.end() ? nullptr : &found->second;
  }

 private:
  std::string name_;
  std::optional<std::string> script_;
  std::map<std::string, Command, std::less<>> commands_;
};

}  // namespace selvaro::bridge
