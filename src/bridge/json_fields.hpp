#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "bridge/wire.hpp"

// Reading the members of an object argument, with reasons that say which member is wrong
// ("options.title: expected a string, got number").
namespace selvaro::bridge::fields {

using Failure = std::unexpected<std::string>;

// The path of a member below `base` ("" for the argument itself).
std::string path(std::string_view base, std::string_view key);
// "where: " before a reason, or nothing for the argument itself.
std::string prefix(std::string_view where);
Failure wrongType(std::string_view where, std::string_view expected, const Json& value);

// A member that is absent or null reads as nothing.
const Json* member(const Json& object, std::string_view key);

std::expected<std::optional<std::string>, std::string> optionalString(const Json& object,
                                                                      std::string_view key,
                                                                      std::string_view base);
std::expected<std::optional<bool>, std::string> optionalBool(const Json& object,
                                                             std::string_view key,
                                                             std::string_view base);

}  // namespace selvaro::bridge::fields
