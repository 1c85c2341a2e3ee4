#include "modules/app.hpp"

namespace selvaro::modules {

bridge::Module appModule() {
  bridge::Module module("app");
  return module;
}

}  // namespace selvaro::modules
