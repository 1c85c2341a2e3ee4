/*
 * Holds the result of one call as one of three alternatives, made through the named factories and
 * read back by asking for each in turn, a null pointer meaning that it holds another. The wrapper
 * type, not the payload, decides between success and failure, so a JSON value given to error() is
 * still a failure.
 */
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include "bridge/wire.hpp"

namespace selvaro::bridge {

// The result of one call: success with a JSON text, success with bytes, or an error value.
class BridgeAnswer {
 public:
  struct JsonSuccess {
    std::string json;
  };
  struct ByteSuccess {
    Bytes bytes;
  };
  struct Failure {
    Json value;
  };

  static BridgeAnswer json(const Json& value) { return BridgeAnswer(JsonSuccess{dumpJson(value)}); }
  // Takes the text as it stands, without parsing it, so the caller must pass valid JSON.
  static BridgeAnswer jsonText(std::string text) {
    return BridgeAnswer(JsonSuccess{std::move(text)});
  }
  static BridgeAnswer bytes(Bytes bytes) { return BridgeAnswer(ByteSuccess{std::move(bytes)}); }
  static BridgeAnswer error(Json value) { return BridgeAnswer(Failure{std::move(value)}); }
  // Most errors are a JSON string holding a message.
  static BridgeAnswer errorMessage(std::string message) {
    return BridgeAnswer(Failure{Json(std::move(message))});
  }

  bool isError() const { return std::holds_alternative<Failure>(value_); }
  const JsonSuccess* asJson() const { return std::get_if<JsonSuccess>(&value_); }
  const ByteSuccess* asBytes() const { return std::get_if<ByteSuccess>(&value_); }
  const Failure* asError() const { return std::get_if<Failure>(&value_); }
  // The mutable forms let whoever sends the answer move a large payload out instead of copying it.
  JsonSuccess* asJson() { return std::get_if<JsonSuccess>(&value_); }
  ByteSuccess* asBytes() { return std::get_if<ByteSuccess>(&value_); }
  Failure* asError() { return std::get_if<Failure>(&value_); }

 private:
  template <class T>
  explicit BridgeAnswer(T value) : value_(std::move(value)) {}
  std::variant<JsonSuccess, ByteSuccess, Failure> value_;
};

}  // namespace selvaro::bridge
