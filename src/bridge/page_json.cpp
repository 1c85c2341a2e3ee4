#include "bridge/page_json.hpp"

#include <unordered_map>
#include <utility>
#include <vector>

namespace selvaro::bridge {
namespace {

using Members = Json::object_t;
// The object's storage as a plain vector: appending there skips the ordered map's own search.
using MemberVector = Members::Container;

// Objects up to this size are searched member by member; larger ones get a hash index.
constexpr std::size_t kLinearMembers = 16;

// Builds the value the way the library's DOM reader does, with a depth limit and a hash index
// per large open object.
class BoundedBuilder {
 public:
  BoundedBuilder(Json& root, std::size_t maxDepth) : root_(root), maxDepth_(maxDepth) {}

  bool null() { return place(nullptr); }
  bool boolean(bool value) { return place(value); }
  bool number_integer(Json::number_integer_t value) { return place(value); }
  bool number_unsigned(Json::number_unsigned_t value) { return place(value); }
  bool number_float(Json::number_float_t value, const std::string&) { return place(value); }
  bool string(std::string& value) { return place(std::move(value)); }
  bool binary(Json::binary_t& value) { return place(std::move(value)); }

  bool start_object(std::size_t) { return open(Json::value_t::object); }
  bool start_array(std::size_t) { return open(Json::value_t::array); }
  bool end_object() { return close(); }
  bool end_array() { return close(); }

  bool key(std::string& name) {
    slot_ = member(open_.back(), std::move(name));
    return true;
  }

  template <class Exception>
  bool parse_error(std::size_t, const std::string&, const Exception& error) {
    error_ = error.what();
    return false;
  }

  std::optional<std::string>& error() { return error_; }

 private:
  struct Open {
    Json* value;
    std::unordered_map<std::string, std::size_t> index;  // member name to position, once large
  };

  template <class Value>
  bool place(Value&& value) {
    (void)put(Json(std::forward<Value>(value)));
    return true;
  }

  Json* put(Json value) {
    if (open_.empty()) {
      root_ = std::move(value);
      return &root_;
    }
    Json& container = *open_.back().value;
    if (container.is_array()) {
      auto& items = container.get_ref<Json::array_t&>();
      items.push_back(std::move(value));
      return &items.back();
    }
    *slot_ = std::move(value);
    return slot_;
  }

  bool open(Json::value_t type) {
    if (open_.size() >= maxDepth_) {
      error_ = tooDeepMessage(maxDepth_);
      return false;
    }
    // The new container sits inside its parent, which does not grow while it is open.
    open_.push_back(Open{put(Json(type)), {}});
    return true;
  }

  bool close() {
    open_.pop_back();
    return true;
  }

  // The slot for a member: the first one of that name, or a new one at the end.
  static Json* member(Open& object, std::string name) {
    auto& members = static_cast<MemberVector&>(object.value->get_ref<Members&>());
    if (object.index.empty() && members.size() < kLinearMembers) {
      for (auto& [existing, value] : members) {
        if (existing == name) return &value;
      }
    } else {
      if (object.index.empty()) {
        for (std::size_t i = 0; i < members.size(); ++i) object.index.emplace(members[i].first, i);
      }
      if (const auto found = object.index.find(name); found != object.index.end()) {
        return &members[found->second].second;
      }
      object.index.emplace(name, members.size());
    }
    members.emplace_back(std::move(name), nullptr);
    return &members.back().second;
  }

  Json& root_;
  std::size_t maxDepth_;
  std::vector<Open> open_;
  Json* slot_ = nullptr;
  std::optional<std::string> error_;
};

// Reads the top level of a host-channel text for its key and ids, building nothing.
class HeadSkimmer {
 public:
  explicit HeadSkimmer(FallbackHead& head) : head_(head) {}

  bool null() { return scalar(); }
  bool boolean(bool) { return scalar(); }
  bool number_integer(Json::number_integer_t value) {
    if (value >= 0) return number(static_cast<std::uint64_t>(value));
    return scalar();
  }
  bool number_unsigned(Json::number_unsigned_t value) { return number(value); }
  bool number_float(Json::number_float_t, const std::string&) { return scalar(); }
  bool string(std::string& value) {
    if (depth_ == 1 && member_ == Member::Key) {
      head_.key = FallbackHead::Key::Text;
      head_.invokeKey = std::move(value);
    }
    return scalar();
  }
  bool binary(Json::binary_t&) { return scalar(); }

  bool start_object(std::size_t) { return enter(); }
  bool start_array(std::size_t) { return enter(); }
  bool end_object() { return leave(); }
  bool end_array() { return leave(); }

  bool key(std::string& name) {
    if (depth_ == 1) {
      member_ = name == "__BRIDGE_INVOKE_KEY__" ? Member::Key
                : name == "callback"            ? Member::Callback
                : name == "error"               ? Member::Error
                                                : Member::Other;
      // A repeated member would take the later value: only the first one is read here, and
      // the full reading checks the key again.
      if ((member_ == Member::Key && head_.key != FallbackHead::Key::Absent) ||
          (member_ == Member::Callback && head_.callback) ||
          (member_ == Member::Error && head_.error)) {
        member_ = Member::Other;
      }
    }
    return true;
  }

  template <class Exception>
  bool parse_error(std::size_t, const std::string&, const Exception& error) {
    head_.syntaxError = error.what();
    return false;
  }

 private:
  enum class Member { Other, Key, Callback, Error };

  bool number(std::uint64_t value) {
    if (depth_ == 1 && value <= UINT32_MAX) {
      if (member_ == Member::Callback) head_.callback = static_cast<std::uint32_t>(value);
      if (member_ == Member::Error) head_.error = static_cast<std::uint32_t>(value);
    }
    return scalar();
  }

  // A value at the top level ends its member; the reading stops once all three are known.
  bool scalar() {
    if (depth_ == 1) {
      if (member_ == Member::Key && head_.key == FallbackHead::Key::Absent) {
        head_.key = FallbackHead::Key::NotText;
      }
      member_ = Member::Other;
    }
    return !head_.complete();
  }

  bool enter() {
    if (depth_ == 1 && member_ == Member::Key && head_.key == FallbackHead::Key::Absent) {
      head_.key = FallbackHead::Key::NotText;
    }
    ++depth_;
    return true;
  }

  bool leave() {
    --depth_;
    return scalar();
  }

  FallbackHead& head_;
  std::size_t depth_ = 0;
  Member member_ = Member::Other;
};

}  // namespace

std::string tooDeepMessage(std::size_t maxDepth) {
  return "JSON nested deeper than " + std::to_string(maxDepth) + " levels is not accepted";
}

shell::Result<Json> parsePageJson(std::string_view text, std::size_t maxDepth) {
  Json root;
  BoundedBuilder builder(root, maxDepth);
  if (!Json::sax_parse(text.begin(), text.end(), &builder) || builder.error()) {
    return shell::fail(builder.error().value_or("the JSON value cannot be read"));
  }
  return root;
}

FallbackHead skimFallbackHead(std::string_view text) {
  FallbackHead head;
  HeadSkimmer skimmer(head);
  if (!Json::sax_parse(text.begin(), text.end(), &skimmer) && !head.complete() &&
      !head.syntaxError) {
    head.syntaxError = "the message cannot be read";
  }
  return head;
}

}  // namespace selvaro::bridge
