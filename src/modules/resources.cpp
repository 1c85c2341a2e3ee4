#include "modules/resources.hpp"

#include <string>

namespace selvaro::modules {

bridge::Module resourcesModule() {
  bridge::Module module("resources");
  module.sync(
      "close",
      [](bridge::CommandContext& context, bridge::Invocation& call, bridge::ResourceId rid) {
        // Only the calling web view's own table is asked, so another page's ids are unknown here.
        if (context.session().resources().close(rid)) return call.resolve(nullptr);
        call.rejectMessage("resource id " + std::to_string(rid) + " not found");
      },
      bridge::Required<bridge::ResourceId>{"rid"});
  return module;
}

}  // namespace selvaro::modules
