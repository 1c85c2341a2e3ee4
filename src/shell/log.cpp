/*
 * Joins each text and its newline into one string before a single insertion into standard error,
 * then flushes it.
 */
#include "shell/log.hpp"

#include <iostream>
#include <string>

namespace selvaro::shell::log {
namespace {

void write(std::string text) {
  text += '\n';
  std::cerr << text << std::flush;
}

}  // namespace

void line(std::string_view text) {
  write(std::string(kPrefix) + std::string(text));
}

void fatal(std::string_view text) {
  write(std::string(text));
}

}  // namespace selvaro::shell::log
