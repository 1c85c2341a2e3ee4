#pragma once

#include <vector>

#include "bridge/module.hpp"

namespace selvaro::testing {

// Commands that exist only in the test host, to drive the bridge from a page:
//   plugin:test|echo        answers the payload as it came (JSON as JSON, bytes as bytes)
//   plugin:test|echo_bytes  answers the payload's bytes (raw bytes, or a JSON array of numbers)
//   plugin:test|byte_count  {size, sum} of a byte payload, the sum of its bytes modulo 2^32
//   plugin:test|make_bytes  {size}: that many bytes, byte i being i % 251
//   plugin:test|fail        {value}: answers the error value `value`
//   plugin:test|channel     {channel, sizes, kind?}: one message per size on the page's channel,
//                           each exactly that many bytes ("json": a JSON string; "bytes"), from
//                           a task thread; answers null once all are sent
std::vector<bridge::Module> testModules();

}  // namespace selvaro::testing
