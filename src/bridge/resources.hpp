#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>

#include "shell/result.hpp"

namespace selvaro::bridge {

// Something a page created through a command (an image, a menu, a tray icon) and refers to by
// id until it closes it or its web view goes.
class PageResource {
 public:
  virtual ~PageResource() = default;
};

using ResourceId = std::uint32_t;

// The resources one web view's pages hold. Ids come from one counter of the whole run, so an
// id never names two resources; a page can reach and close only its own, and holds at most
// limits::kResources at once. Thread contract: any thread; release happens outside the lock.
class ResourceTable {
 public:
  // The new resource's id; refused, keeping nothing, when the table is full.
  shell::Result<ResourceId> add(std::shared_ptr<PageResource> resource);
  // nullptr when this table holds no resource of that id and type.
  template <class T>
  std::shared_ptr<T> get(ResourceId id) const {
    return std::dynamic_pointer_cast<T>(find(id));
  }
  // False when this table holds no such id.
  bool close(ResourceId id);
  // Releases every resource.
  void clear();
  std::size_t size() const;

 private:
  std::shared_ptr<PageResource> find(ResourceId id) const;

  mutable std::mutex mutex_;
  std::map<ResourceId, std::shared_ptr<PageResource>> entries_;
};

}  // namespace selvaro::bridge
