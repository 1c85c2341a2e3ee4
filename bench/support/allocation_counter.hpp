#pragma once

#include <cstdint>

namespace selvaro::bench {

// Heap allocations made so far by the whole process. Counted by the replaced global operator new
// in allocation_counter.cpp, which a bench links in to use this.
std::uint64_t allocationCount();

}  // namespace selvaro::bench
