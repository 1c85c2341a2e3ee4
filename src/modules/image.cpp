#include "modules/image.hpp"

#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "bridge/errors.hpp"
#include "modules/image_resource.hpp"
#include "shell/files.hpp"

namespace selvaro::modules {
namespace {

// Bytes as the page script sends a Uint8Array inside an object: an array of numbers.
struct ByteArray {
  bridge::Bytes bytes;
};

// A JSON integer from 0 to `max`, whether the parser stored it signed or unsigned.
std::optional<std::uint32_t> wholeNumber(const bridge::Json& value, std::uint32_t max) {
  if (value.is_number_unsigned()) {
    if (value.get<std::uint64_t>() <= max) {
      return static_cast<std::uint32_t>(value.get<std::uint64_t>());
    }
  } else if (value.is_number_integer()) {
    const auto n = value.get<std::int64_t>();
    if (n >= 0 && static_cast<std::uint64_t>(n) <= max) return static_cast<std::uint32_t>(n);
  }
  return std::nullopt;
}

shell::Result<bridge::Bytes> bytesFromJson(const bridge::Json& value) {
  if (!value.is_array()) {
    return shell::fail(std::string("expected an array of byte values (0 to 255), got ") +
                       value.type_name());
  }
  bridge::Bytes bytes;
  bytes.reserve(value.size());
  for (const auto& item : value) {
    const auto byte = wholeNumber(item, 255);
    if (!byte) {
      return shell::fail("expected an array of byte values (0 to 255), item " +
                         std::to_string(bytes.size()) + " is " + bridge::dumpJson(item));
    }
    bytes.push_back(static_cast<std::uint8_t>(*byte));
  }
  return bytes;
}

}  // namespace
}  // namespace selvaro::modules

namespace selvaro::bridge {

template <>
struct ArgTraits<modules::ByteArray> {
  static std::expected<modules::ByteArray, std::string> read(const Json& value, const Invocation&) {
    auto bytes = modules::bytesFromJson(value);
    if (!bytes) return std::unexpected(std::move(bytes.error().message));
    return modules::ByteArray{std::move(*bytes)};
  }
};

}  // namespace selvaro::bridge

namespace selvaro::modules {
namespace {

const ImageLimits kDefaultLimits;

std::string noImage(bridge::ResourceId id) {
  return "no image with resource id " + std::to_string(id);
}

shell::Result<std::shared_ptr<ImageResource>> findImage(bridge::Session& session,
                                                        bridge::ResourceId id) {
  auto image = session.resources().get<ImageResource>(id);
  if (!image) return shell::fail(noImage(id));
  return image;
}

// Keeps a made image as a resource of the calling page and answers its id.
void keepImage(bridge::CommandContext& context, bridge::Invocation& call, ImageBudget& budget,
               shell::Result<shell::Image> image) {
  if (!image) return call.rejectMessage(std::move(image.error().message));
  auto charge = budget.charge(image->rgba.size());
  if (!charge) return call.rejectMessage(std::move(charge.error().message));
  // A refused image goes at once, and its charge with it.
  auto id = context.session().resources().add(
      std::make_shared<ImageResource>(std::move(*image), std::move(*charge)));
  if (!id) return call.rejectMessage(std::move(id.error().message));
  call.resolve(*id);
}

shell::Result<std::uint32_t> dimension(const bridge::Json& object, const char* key) {
  const auto found = object.find(key);
  if (found == object.end()) return shell::fail(std::string("the image object has no ") + key);
  const auto number = wholeNumber(*found, std::numeric_limits<std::uint32_t>::max());
  if (!number) {
    return shell::fail(std::string(key) + " must be an integer from 0 to 4294967295, got " +
                       bridge::dumpJson(*found));
  }
  return *number;
}

shell::Result<shell::Image> imageFromObject(const bridge::Json& object) {
  auto width = dimension(object, "width");
  if (!width) return std::unexpected(width.error());
  auto height = dimension(object, "height");
  if (!height) return std::unexpected(height.error());
  const auto rgba = object.find("rgba");
  if (rgba == object.end()) return shell::fail("the image object has no rgba");
  auto bytes = bytesFromJson(*rgba);
  if (!bytes) return shell::fail("rgba: " + bytes.error().message);
  return imageFromRgba(std::move(*bytes), ImageSize{*width, *height}, kDefaultLimits);
}

}  // namespace

shell::Result<shell::Image> imageArgument(const bridge::Json& value, bridge::Session& session) {
  if (value.is_number()) {
    const auto id = wholeNumber(value, std::numeric_limits<bridge::ResourceId>::max());
    if (!id) return shell::fail("invalid image resource id " + bridge::dumpJson(value));
    auto found = findImage(session, *id);
    if (!found) return std::unexpected(found.error());
    return (*found)->image;
  }
  if (value.is_object()) return imageFromObject(value);
  if (value.is_array()) {
    auto bytes = bytesFromJson(value);
    if (!bytes) return std::unexpected(bytes.error());
    return decodeImage(*bytes, kDefaultLimits);
  }
  // Reading a file here would block whichever thread the command runs on.
  if (value.is_string()) {
    return shell::fail(
        "an image path is not accepted here; load the file with plugin:image|from_path and pass "
        "its resource id");
  }
  return shell::fail(std::string("expected an image: a resource id, an {rgba, width, height} "
                                 "object or the bytes of a PNG or ICO file; got ") +
                     value.type_name());
}

bridge::Module imageModule(const ImageLimits& limits) {
  using bridge::CommandContext;
  using bridge::Invocation;
  using bridge::Required;
  auto budget = ImageBudget::create(limits.maxHeldBytes);
  bridge::Module module("image");

  module.async(
      "new",
      [limits, budget](CommandContext& context, Invocation& call, std::uint32_t width,
                       std::uint32_t height, ByteArray rgba) {
        keepImage(context, call, *budget,
                  imageFromRgba(std::move(rgba.bytes), ImageSize{width, height}, limits));
      },
      Required<std::uint32_t>{"width"}, Required<std::uint32_t>{"height"},
      Required<ByteArray>{"rgba"});

  // The bytes come as {bytes: [...]} or as the whole payload: a bare Uint8Array is the raw
  // request body over the custom protocol, and an array of numbers over the host channel.
  module.async("from_bytes", [limits, budget](CommandContext& context, Invocation& call) {
    if (const auto* raw = call.bytes()) {
      return keepImage(context, call, *budget, decodeImage(*raw, limits));
    }
    if (const auto* json = call.json(); json != nullptr && json->is_array()) {
      auto whole = bytesFromJson(*json);
      if (!whole) {
        return call.rejectMessage(
            bridge::errors::invalidArgument("bytes", call.commandName(), whole.error().message));
      }
      return keepImage(context, call, *budget, decodeImage(*whole, limits));
    }
    auto bytes = call.arg<ByteArray>("bytes");
    if (!bytes) return call.rejectMessage(std::move(bytes.error().message));
    keepImage(context, call, *budget, decodeImage(bytes->bytes, limits));
  });

  module.async(
      "from_path",
      [limits, budget](CommandContext& context, Invocation& call, std::string path) {
        // Relative to what the page cannot know (the working folder), so refused.
        if (!path.starts_with('/')) return call.rejectMessage("path must be absolute: " + path);
        if (path.find('\0') != std::string::npos) {
          return call.rejectMessage("path must not contain a NUL character");
        }
        auto file = shell::readRegularFile(path, limits.maxEncodedBytes);
        if (!file) return call.rejectMessage(std::move(file.error().message));
        auto image = decodeImage(*file, limits);
        if (!image) {
          return call.rejectMessage("cannot decode " + path + ": " + image.error().message);
        }
        keepImage(context, call, *budget, std::move(image));
      },
      Required<std::string>{"path"});

  module.sync(
      "rgba",
      [](CommandContext& context, Invocation& call, bridge::ResourceId rid) {
        auto image = findImage(context.session(), rid);
        if (!image) return call.rejectMessage(std::move(image.error().message));
        call.resolveBytes((*image)->image.rgba);
      },
      Required<bridge::ResourceId>{"rid"});

  module.sync(
      "size",
      [](CommandContext& context, Invocation& call, bridge::ResourceId rid) {
        auto image = findImage(context.session(), rid);
        if (!image) return call.rejectMessage(std::move(image.error().message));
        call.resolve(
            bridge::Json{{"width", (*image)->image.width}, {"height", (*image)->image.height}});
      },
      Required<bridge::ResourceId>{"rid"});

  return module;
}

}  // namespace selvaro::modules
