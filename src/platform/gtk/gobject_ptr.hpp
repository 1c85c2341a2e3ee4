#pragma once

#include <glib-object.h>

#include <utility>

namespace selvaro::platform::gtk {

// Owns one reference to a GObject and drops it when it goes. Move-only, so a reference is
// released exactly once.
template <class T>
class GObjectPtr {
 public:
  GObjectPtr() = default;
  ~GObjectPtr() { reset(); }
  GObjectPtr(GObjectPtr&& other) noexcept : object_(other.release()) {}
  GObjectPtr& operator=(GObjectPtr&& other) noexcept {
    if (this != &other) reset(other.release());
    return *this;
  }
  GObjectPtr(const GObjectPtr&) = delete;
  GObjectPtr& operator=(const GObjectPtr&) = delete;

  // Takes over a reference the caller already owns (a "transfer full" return).
  [[nodiscard]] static GObjectPtr adopt(T* object) { return GObjectPtr(object); }
  // Takes a new reference of its own; null stays null.
  [[nodiscard]] static GObjectPtr ref(T* object) {
    return GObjectPtr(object != nullptr ? static_cast<T*>(g_object_ref(object)) : nullptr);
  }

  T* get() const { return object_; }
  // Hands the reference to the caller, who must drop it.
  [[nodiscard]] T* release() { return std::exchange(object_, nullptr); }
  // Drops the reference held, if any, and holds `object` (already owned) instead.
  void reset(T* object = nullptr) {
    // Swapped first, so a finaliser that reaches this handle sees it already changed.
    if (T* old = std::exchange(object_, object)) g_object_unref(old);
  }
  explicit operator bool() const { return object_ != nullptr; }

 private:
  explicit GObjectPtr(T* object) : object_(object) {}

  T* object_ = nullptr;
};

// Owns a GError filled through out(); frees it when it goes.
class ErrorPtr {
 public:
  ErrorPtr() = default;
  ~ErrorPtr() { g_clear_error(&error_); }
  ErrorPtr(ErrorPtr&& other) noexcept : error_(std::exchange(other.error_, nullptr)) {}
  ErrorPtr& operator=(ErrorPtr&& other) noexcept {
    if (this != &other) {
      g_clear_error(&error_);
      error_ = std::exchange(other.error_, nullptr);
    }
    return *this;
  }
  ErrorPtr(const ErrorPtr&) = delete;
  ErrorPtr& operator=(const ErrorPtr&) = delete;

  // For a GError** argument; an error still held is freed first, as GLib wants an empty slot.
  GError** out() {
    g_clear_error(&error_);
    return &error_;
  }
  GError* get() const { return error_; }
  GError* operator->() const { return error_; }
  explicit operator bool() const { return error_ != nullptr; }

 private:
  GError* error_ = nullptr;
};

}  // namespace selvaro::platform::gtk
