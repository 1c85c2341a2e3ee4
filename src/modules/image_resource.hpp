#pragma once

#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

#include "bridge/invocation.hpp"
#include "bridge/resources.hpp"
#include "bridge/session.hpp"
#include "shell/image.hpp"
#include "shell/result.hpp"

namespace selvaro::modules {

// The pixel bytes all image resources may hold together, so a page that keeps decoding small
// files into large images runs into an error instead of exhausting memory. Any thread.
class ImageBudget : public std::enable_shared_from_this<ImageBudget> {
 public:
  // Bytes counted against the budget until it goes. Move-only.
  class Charge {
   public:
    Charge(Charge&& other) noexcept
        : budget_(std::move(other.budget_)), bytes_(std::exchange(other.bytes_, 0)) {}
    Charge& operator=(Charge&&) = delete;
    Charge(const Charge&) = delete;
    ~Charge() {
      if (budget_) budget_->release(bytes_);
    }

   private:
    friend class ImageBudget;
    Charge(std::shared_ptr<ImageBudget> budget, std::size_t bytes)
        : budget_(std::move(budget)), bytes_(bytes) {}
    std::shared_ptr<ImageBudget> budget_;
    std::size_t bytes_;
  };

  static std::shared_ptr<ImageBudget> create(std::size_t capacity) {
    return std::shared_ptr<ImageBudget>(new ImageBudget(capacity));
  }

  shell::Result<Charge> charge(std::size_t bytes) {
    std::lock_guard lock(mutex_);
    if (bytes > capacity_ - held_) {
      return shell::fail("the pages already hold " + std::to_string(held_) +
                         " bytes of images; another " + std::to_string(bytes) +
                         " would pass the limit of " + std::to_string(capacity_) +
                         " (close images with plugin:resources|close)");
    }
    held_ += bytes;
    return Charge(shared_from_this(), bytes);
  }
  std::size_t held() const {
    std::lock_guard lock(mutex_);
    return held_;
  }

 private:
  explicit ImageBudget(std::size_t capacity) : capacity_(capacity) {}
  void release(std::size_t bytes) {
    std::lock_guard lock(mutex_);
    held_ -= bytes;
  }

  mutable std::mutex mutex_;
  const std::size_t capacity_;
  std::size_t held_ = 0;
};

// An image a page made with the `image` module and refers to by resource id. Its pixels never
// change, so any thread may read them.
struct ImageResource final : bridge::PageResource {
  ImageResource(shell::Image pixels, ImageBudget::Charge charged)
      : image(std::move(pixels)), charge(std::move(charged)) {}
  const shell::Image image;
  const ImageBudget::Charge charge;
};

// An image argument of a command that takes one (a menu item's or a tray icon's icon): the
// resource id of an image of the caller's session, straight pixels as an object
// {rgba, width, height}, or the bytes of a PNG or ICO file as an array of numbers. The error is
// the reason for "invalid args …". Decodes on the calling thread.
shell::Result<shell::Image> imageArgument(const bridge::Json& value, bridge::Session& session);

}  // namespace selvaro::modules

namespace selvaro::bridge {

// Lets a command read an icon directly: Required<shell::Image>{"icon"}.
template <>
struct ArgTraits<shell::Image> {
  static std::expected<shell::Image, std::string> read(const Json& value, const Invocation& call) {
    auto image = modules::imageArgument(value, call.context().session());
    if (!image) return std::unexpected(std::move(image.error().message));
    return std::move(*image);
  }
};

}  // namespace selvaro::bridge
