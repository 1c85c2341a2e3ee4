#pragma once

#include "bridge/module.hpp"
#include "modules/image_decode.hpp"
#include "shell/platform.hpp"

namespace selvaro::modules {

// The `image` module offered to the page: images made from pixels, PNG or ICO bytes or files,
// held as resources of the calling page.
bridge::Module imageModule(const ImageLimits& limits = {});

}  // namespace selvaro::modules
