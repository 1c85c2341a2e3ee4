// `open` arguments: the address rule (ICU OpenRule) and the named-program table. Only mail,
// telephone and web addresses pass.
//
// Input: "<program name>\n<address>".
#include <string>

#include "services/opener.hpp"
#include "support/fuzz_target.hpp"

SELVARO_FUZZ_TARGET(open_rule) {
  using selvaro::fuzz::require;
  selvaro::fuzz::InputReader input(data, size);
  const std::string_view with = input.until('\n');
  const std::string_view address = input.rest();
  if (const auto program = selvaro::services::namedProgram(with)) {
    require(!program->program.empty(), "a named program without a program");
  }
  if (selvaro::services::OpenRule::standard().allows(address)) {
    require(address.starts_with("mailto:") || address.starts_with("tel:") ||
                address.starts_with("http://") || address.starts_with("https://"),
            "the rule let another address through", address);
  }
  return 0;
}
