/*
 * Keeps a map from numeric ids to shared page resources behind one mutex. add() hands out the id
 * that find() and close() later take, and the typed get() casts what find() returns. Both ways of
 * removing move the pointers out under the lock and drop them after it, so a destructor that calls
 * back into the table does not deadlock.
 */
#include "bridge/resources.hpp"

#include <atomic>
#include <string>

#include "bridge/limits.hpp"

namespace selvaro::bridge {
namespace {

std::atomic<ResourceId> nextResourceId{1};

}  // namespace

shell::Result<ResourceId> ResourceTable::add(std::shared_ptr<PageResource> resource) {
  {
    std::lock_guard lock(mutex_);
    if (entries_.size() < limits::kResources) {
      // Relaxed order is enough, since only the number's uniqueness matters and the mutex guards
      // the map. A full table uses up no id.
      const ResourceId id = nextResourceId.fetch_add(1, std::memory_order_relaxed);
      entries_.emplace(id, std::move(resource));
      return id;
    }
  }
  // `resource` is let go after the lock: its destructor may reach the desktop.
  return shell::fail("too many resources held by this web view (limit " +
                     std::to_string(limits::kResources) + ")");
}

std::shared_ptr<PageResource> ResourceTable::find(ResourceId id) const {
  std::lock_guard lock(mutex_);
  const auto found = entries_.find(id);
  // The caller becomes a shared owner, so the resource outlives a close() that runs meanwhile.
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
