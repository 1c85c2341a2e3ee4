// Image bytes from pages (`image|from_bytes`, icons of menus and tray icons): PNG and ICO
// decoding within the program's limits. A decoded image is exactly its size in RGBA.
#include <span>

#include "modules/image_decode.hpp"
#include "support/fuzz_target.hpp"

SELVARO_FUZZ_TARGET(image_decode) {
  namespace modules = selvaro::modules;
  using selvaro::fuzz::require;
  const modules::ImageLimits limits;
  const auto image = modules::decodeImage(std::span(data, size), limits);
  if (!image) {
    require(!image.error().message.empty(), "a refusal without a reason");
    return 0;
  }
  require(image->width > 0 && image->height > 0, "an empty image");
  require(image->width <= limits.maxSide && image->height <= limits.maxSide,
          "an image over the side limit");
  require(image->rgba.size() == std::size_t{image->width} * image->height * 4,
          "pixels that do not fill the image");
  return 0;
}
