#pragma once

#include <string_view>

#include "bridge/answer.hpp"
#include "shell/protocol.hpp"

namespace selvaro::bridge {

// Answers to custom-protocol calls. Every one carries the CORS headers, so the page's fetch can
// read it, and `Bridge-Response` says whether a command's answer is a value or an error.

// Adds the CORS headers.
shell::ProtocolResponse withCors(shell::ProtocolResponse response);
// A plain-text answer that did not come from a command (a bad request, a gone web view).
shell::ProtocolResponse textResponse(int status, std::string_view text);
// A command's answer: JSON, bytes, or an error value.
shell::ProtocolResponse answerResponse(BridgeAnswer answer);
// The answer to a CORS preflight.
shell::ProtocolResponse preflightResponse();

}  // namespace selvaro::bridge
