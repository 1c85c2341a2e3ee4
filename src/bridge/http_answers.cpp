/*
 * Builds the HTTP responses for the page's calls. Plain text and preflight answers pass through
 * withCors, while command answers write their complete header set themselves.
 */
#include "bridge/http_answers.hpp"

#include <utility>

namespace selvaro::bridge {

shell::ProtocolResponse withCors(shell::ProtocolResponse response) {
  response.headers.add("Access-Control-Allow-Origin", "*");
  // Without this header a cross-origin fetch hides Bridge-Response from the page's script.
  response.headers.add("Access-Control-Expose-Headers", "Bridge-Response");
  return response;
}

shell::ProtocolResponse textResponse(int status, std::string_view text) {
  shell::ProtocolResponse response;
  response.status = status;
  response.headers.add("Content-Type", "text/plain");
  response.body.assign(text.begin(), text.end());
  return withCors(std::move(response));
}

// An error leaves the status as untouched as a value does, so Bridge-Response is what tells them
// apart.
shell::ProtocolResponse answerResponse(BridgeAnswer answer) {
  shell::ProtocolResponse response;
  std::string_view contentType = "application/json";
  std::string_view outcome = "ok";
  if (auto* json = answer.asJson()) {
    response.body.assign(json->json.begin(), json->json.end());
  } else if (auto* bytes = answer.asBytes()) {
    contentType = "application/octet-stream";
    response.body = std::move(bytes->bytes);
  } else {
    // Reached when the answer is neither JSON nor bytes; the error is dereferenced unchecked, so
    // an answer must hold one of the three.
    const std::string text = dumpJson(answer.asError()->value);
    response.body.assign(text.begin(), text.end());
    outcome = "error";
  }
  // This assignment replaces the whole header set, so a header added earlier in this function
  // would be lost.
  response.headers = {{"Content-Type", std::string(contentType)},
                      {"Bridge-Response", std::string(outcome)},
                      {"Access-Control-Allow-Origin", "*"},
                      {"Access-Control-Expose-Headers", "Bridge-Response"}};
  return response;
}

shell::ProtocolResponse preflightResponse() {
  shell::ProtocolResponse response;
  response.headers.add("Access-Control-Allow-Headers", "*");
  return withCors(std::move(response));
}

}  // namespace selvaro::bridge
