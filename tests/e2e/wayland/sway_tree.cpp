/*
 * Asks sway for its state by running swaymsg through the shell and parsing the JSON it prints.
 * swayViews() flattens the tree depth first into a list, which swayViewsOf() and swayViewOf()
 * narrow by pid. Each query fetches a new tree, so callers can poll them for a change. A failed
 * run or unparsable reply becomes an empty list, or false from swayCommand(), rather than an
 * exception.
 */
#include "e2e/wayland/sway_tree.hpp"

#include <sys/wait.h>

#include <cstdio>
#include <nlohmann/json.hpp>

namespace selvaro::testing {
namespace {

// Standard output of `swaymsg -r <arguments>`, or nullopt when it failed.
std::optional<std::string> swaymsg(const std::string& arguments) {
  // The shell parses the arguments, so text with spaces or special characters has to go through
  // quoted() first.
  const std::string command = "swaymsg -r " + arguments + " 2>/dev/null";
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return std::nullopt;
  std::string out;
  char chunk[65536];
  while (const std::size_t n = std::fread(chunk, 1, sizeof chunk, pipe)) out.append(chunk, n);
  const int status = ::pclose(pipe);
  if (status == -1 || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
  return out;
}

// Makes the text one shell word. A single quote cannot be escaped inside single quotes, so the
// word is closed, an escaped quote added and the word reopened: it's becomes 'it'\''s'.
std::string quoted(const std::string& text) {
  std::string out = "'";
  for (char c : text) {
    if (c == '\'') {
      out += "'\\''";
    } else {
      out += c;
    }
  }
  return out + "'";
}

void collect(const nlohmann::json& node, std::vector<SwayView>& views) {
  // Views are the containers a client's surface fills: they carry the client's pid.
  if (node.contains("pid") && node["pid"].is_number_integer()) {
    SwayView view;
    view.pid = node["pid"].get<pid_t>();
    // The type check matters because a null app_id would throw on conversion to a string; appId
    // then stays empty.
    if (node.contains("app_id") && node["app_id"].is_string()) view.appId = node["app_id"];
    if (node.contains("name") && node["name"].is_string()) view.title = node["name"];
    view.visible = node.value("visible", false);
    view.focused = node.value("focused", false);
    views.push_back(std::move(view));
  }
  // Children are visited even below a node that was itself recorded, and floating windows sit in a
  // list of their own.
  for (const char* children : {"nodes", "floating_nodes"}) {
    if (!node.contains(children)) continue;
    for (const auto& child : node[children]) collect(child, views);
  }
}

}  // namespace

std::vector<SwayView> swayViews() {
  const auto tree = swaymsg("-t get_tree");
  if (!tree) return {};
  // With false as the third argument, malformed JSON gives a discarded value instead of throwing.
  const auto parsed = nlohmann::json::parse(*tree, nullptr, false);
  if (parsed.is_discarded()) return {};
  std::vector<SwayView> views;
  collect(parsed, views);
  return views;
}

std::vector<SwayView> swayViewsOf(pid_t pid) {
  std::vector<SwayView> mine;
  for (auto& view : swayViews()) {
    if (view.pid == pid) mine.push_back(std::move(view));
  }
  return mine;
}

std::optional<SwayView> swayViewOf(pid_t pid) {
  auto mine = swayViewsOf(pid);
  // Several views count as no answer, so a caller never gets an arbitrary one of them.
  if (mine.size() != 1) return std::nullopt;
  return std::move(mine.front());
}

bool swayCommand(const std::string& command) {
  // Quoting keeps criteria such as "[pid=7] kill" in one argument, out of reach of the shell's
  // globbing and word splitting.
  const auto reply = swaymsg(quoted(command));
  if (!reply) return false;
  const auto parsed = nlohmann::json::parse(*reply, nullptr, false);
  // A discarded parse is not an array either, so this also covers malformed replies; an empty
  // array would otherwise pass the loop as success.
  if (!parsed.is_array() || parsed.empty()) return false;
  // The reply is a list of results, and a single failure or missing "success" makes the whole call
  // false.
  for (const auto& result : parsed) {
    if (!result.value("success", false)) return false;
  }
  return true;
}

}  // namespace selvaro::testing
