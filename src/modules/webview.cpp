#include "modules/webview.hpp"

namespace selvaro::modules {

bridge::Module webviewModule() {
  bridge::Module module("webview");
  return module;
}

}  // namespace selvaro::modules
