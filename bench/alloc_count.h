// Counts the heap allocations the program makes (every operator new), so a
// benchmark can report allocations per frame. Linking alloc_count.cpp
// replaces the global operator new and delete of the whole program.
#pragma once

#include <cstdint>

namespace bc::bench {

// Allocations made so far by any thread.
uint64_t Allocations();

}  // namespace bc::bench
