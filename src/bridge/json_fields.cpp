/*
 * Reads optional members of a JSON object and names the faulty member when its type is wrong. The
 * typed readers look the member up first, then check its type, and build the path for the message
 * only on failure.
 */
#include "bridge/json_fields.hpp"

namespace selvaro::bridge::fields {

std::string path(std::string_view base, std::string_view key) {
  std::string out(base);
  // The dot is written only after a non-empty base: "options" and "title" give "options.title", an
  // empty base gives "title".
  if (!out.empty()) out += '.';
  out += key;
  return out;
}

std::string prefix(std::string_view where) {
  return where.empty() ? std::string() : std::string(where) + ": ";
}

Failure wrongType(std::string_view where, std::string_view expected, const Json& value) {
  return Failure(prefix(where) + "expected " + std::string(expected) + ", got " +
                 value.type_name());
}

// The pointer leads into the object and is valid only while that object lives unchanged.
const Json* member(const Json& object, std::string_view key) {
  const auto found = object.find(key);
  if (found == object.end() || found->is_null()) return nullptr;
  return &*found;
}

std::expected<std::optional<std::string>, std::string> optionalString(const Json& object,
                                                                      std::string_view key,
                                                                      std::string_view base) {
  const Json* value = member(object, key);
  if (value == nullptr) return std::nullopt;
  if (!value->is_string()) return wrongType(path(base, key), "a string", *value);
  return value->get<std::string>();
}

// Nothing is coerced: a member "visible" holding 1, with an empty base, fails with "visible:
// expected a boolean, got number".
std::expected<std::optional<bool>, std::string> optionalBool(const Json& object,
                                                             std::string_view key,
                                                             std::string_view base) {
  const Json* value = member(object, key);
  if (value == nullptr) return std::nullopt;
  if (!value->is_boolean()) return wrongType(path(base, key), "a boolean", *value);
  return value->get<bool>();
}

}  // namespace selvaro::bridge::fields
