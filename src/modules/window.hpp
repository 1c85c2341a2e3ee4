#pragma once

#include <cstdint>

#include "bridge/module.hpp"
#include "shell/appearance.hpp"
#include "shell/main_thread.hpp"
#include "shell/platform.hpp"
#include "shell/window.hpp"

namespace selvaro::modules {

// The `window` module offered to the page: the windows, the main thread (a window closes after
// its call is answered) and the desktop's colour scheme.
bridge::Module windowModule(shell::Windows& windows, shell::MainThread& mainThread,
                            shell::Appearance& appearance);

// Pixels as pages see them: physical ones, the logical ones times the scale factor, rounded.
struct PhysicalPosition {
  std::int64_t x = 0;
  std::int64_t y = 0;
};
struct PhysicalSize {
  std::int64_t width = 0;
  std::int64_t height = 0;
};
PhysicalPosition toPhysical(shell::LogicalPoint point, double scaleFactor);
PhysicalSize toPhysical(shell::LogicalSize size, double scaleFactor);
// {x, y} and {width, height}.
void to_json(bridge::Json& json, const PhysicalPosition& position);
void to_json(bridge::Json& json, const PhysicalSize& size);

// What `make` answers for a result's value, or the result's error.
template <class T, class Make>
shell::Result<bridge::Json> answerFrom(const shell::Result<T>& result, Make make) {
  if (!result) return std::unexpected(result.error());
  return bridge::Json(make(*result));
}
// null once an operation is done, or its error.
inline shell::Result<bridge::Json> nullAnswer(const shell::Result<>& done) {
  if (!done) return std::unexpected(done.error());
  return bridge::Json();
}

}  // namespace selvaro::modules
