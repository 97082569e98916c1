// Blocks of memory kept for reuse by size: a block given back goes on a list of
// its size (64-byte steps up to 4 KiB), so what is made again and again in
// steady play (coroutine frames, scene objects and their components) takes
// nothing from the heap once its sizes have been seen. Each block remembers
// its pool; one given back after the pool is gone goes to the heap. Free
// blocks are poisoned for AddressSanitizer. One pool per owner (an engine's
// scheduler, a world), never global.
#pragma once

#include <cstddef>

namespace bc {

class BlockPool {
 public:
  BlockPool();
  ~BlockPool();
  BlockPool(const BlockPool&) = delete;
  BlockPool& operator=(const BlockPool&) = delete;

  // A block of n bytes from the pool, or from the heap without one.
  static void* Allocate(BlockPool* pool, size_t n);
  // Gives back a block of n bytes made by Allocate.
  static void Free(void* block, size_t n) noexcept;

  // Blocks taken from the heap so far, and blocks handed out and not given back.
  size_t heapBlocks() const;
  size_t outstanding() const;

 private:
  struct Shared;
  Shared* shared_;
};

}  // namespace bc
