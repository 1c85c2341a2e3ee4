#include "bridge/resources.hpp"

#include <atomic>

namespace selvaro::bridge {
namespace {

std::atomic<ResourceId> nextResourceId{1};

}  // namespace

ResourceId ResourceTable::add(std::shared_ptr<PageResource> resource) {
  const ResourceId id = nextResourceId.fetch_add(1, std::memory_order_relaxed);
  std::lock_guard lock(mutex_);
  entries_.emplace(id, std::move(resource));
  return id;
}

std::shared_ptr<PageResource> ResourceTable::find(ResourceId id) const {
  std::lock_guard lock(mutex_);
  const auto found = entries_.find(id);
  return found == entries_.end() ? nullptr : found->second;
}

bool ResourceTable::close(ResourceId id) {
  std::shared_ptr<PageResource> released;
  {
    std::lock_guard lock(mutex_);
    const auto found = entries_.find(id);
    if (found == entries_.end()) return false;
    released = std::move(found->second);
    entries_.erase(found);
  }
  return true;  // `released` goes here, outside the lock
}

void ResourceTable::clear() {
  std::map<ResourceId, std::shared_ptr<PageResource>> released;
  {
    std::lock_guard lock(mutex_);
    released.swap(entries_);
  }
}

std::size_t ResourceTable::size() const {
  std::lock_guard lock(mutex_);
  return entries_.size();
}

}  // namespace selvaro::bridge
