// Blocks of memory kept for reuse by size: a block given back goes on a list of
// its size (64-byte steps up to 4 KiB), so what is made again and again in
// steady play (coroutine frames, scene objects and their components) takes
// nothing from the heap once its sizes have been seen. Each block remembers
// its pool; one given back after the pool is gone goes to the heap. Free
// blocks are poisoned for AddressSanitizer. One pool per owner (an engine's
// scheduler, a world), never global.
#pragma once

#include <cstddef>
#include <type_traits>
#include <vector>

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

// Takes a container's storage from a pool (from the heap without one). Every
// block names where it goes back, so any two of these can free each other's.
template <class T>
class PoolAllocator {
 public:
  using value_type = T;
  using is_always_equal = std::true_type;
  // A list assigned or swapped takes the other's pool with its storage.
  using propagate_on_container_copy_assignment = std::true_type;
  using propagate_on_container_move_assignment = std::true_type;
  using propagate_on_container_swap = std::true_type;
  explicit PoolAllocator(BlockPool* pool = nullptr) noexcept : pool_(pool) {}
  template <class U>
  PoolAllocator(const PoolAllocator<U>& o) noexcept : pool_(o.pool()) {}
  T* allocate(size_t n) { return static_cast<T*>(BlockPool::Allocate(pool_, n * sizeof(T))); }
  void deallocate(T* p, size_t n) noexcept { BlockPool::Free(p, n * sizeof(T)); }
  BlockPool* pool() const { return pool_; }
  template <class U>
  bool operator==(const PoolAllocator<U>&) const noexcept { return true; }

 private:
  BlockPool* pool_;
};

template <class T>
using PoolVector = std::vector<T, PoolAllocator<T>>;

// Moves a list that has no storage yet to the pool (for lists made before
// their owner knew its pool: a component's, before it joins an object).
template <class V>
void StoreIn(V& list, BlockPool& pool) {
  if (list.capacity() == 0 && list.get_allocator().pool() != &pool) list = V(typename V::allocator_type(&pool));
}

}  // namespace bc
