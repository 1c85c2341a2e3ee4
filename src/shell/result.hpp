#pragma once

#include <expected>
#include <string>
#include <utility>

namespace selvaro::shell {

// An error that crosses a layer boundary; its text is what a caller may show or log.
struct Error {
  std::string message;
};

template <class T = void>
using Result = std::expected<T, Error>;

inline std::unexpected<Error> fail(std::string message) {
  return std::unexpected(Error{std::move(message)});
}

}  // namespace selvaro::shell
