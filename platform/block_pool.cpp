/*
 * Serves blocks from one free list per size, linked through the first bytes of the free blocks
 * themselves. Free finds the pool through the header but the list through n, so n must be the size
 * given to Allocate. The shared part outlives the pool while blocks are out; the destructor or the
 * last Free deletes it. Nothing here locks, so threads must not use one pool at the same time.
 */
#include "platform/block_pool.h"

#include <new>

#if defined(__SANITIZE_ADDRESS__)
#define BC_BLOCK_POOL_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define BC_BLOCK_POOL_ASAN 1
#endif
#endif
#ifdef BC_BLOCK_POOL_ASAN
#include <sanitizer/asan_interface.h>
#define BC_POISON(p, n) ASAN_POISON_MEMORY_REGION(p, n)
#define BC_UNPOISON(p, n) ASAN_UNPOISON_MEMORY_REGION(p, n)
#else
#define BC_POISON(p, n) ((void)(p), (void)(n))
#define BC_UNPOISON(p, n) ((void)(p), (void)(n))
#endif

namespace bc {

// Each block starts with a header naming its pool's shared part (null for a
// heap block), then what is handed out. Sizes go in steps of 64 bytes; larger
// blocks than the last step come from the heap each time.
struct BlockPool::Shared {
  // Room for the pointer, and large enough that the address handed out stays aligned for ordinary
  // types.
  static constexpr size_t kHeader = alignof(std::max_align_t) > sizeof(void*) ? alignof(std::max_align_t) : sizeof(void*);
  static constexpr size_t kStep = 64;
  static constexpr size_t kClasses = 64;
  void* free[kClasses] = {};
  size_t outstanding = 0;
  size_t heapBlocks = 0;
  bool open = true;
};

BlockPool::BlockPool() : shared_(new Shared) {}

BlockPool::~BlockPool() {
  shared_->open = false;
  for (size_t k = 0; k < Shared::kClasses; ++k)
    for (void*& head = shared_->free[k]; head;) {
      void* block = head;
      // The link lies inside the poisoned block, so it is unpoisoned before the read, and read
      // before the delete.
      BC_UNPOISON(block, (k + 1) * Shared::kStep);
      head = *static_cast<void**>(block);
      ::operator delete(block);
    }
  if (shared_->outstanding == 0) delete shared_;
}

void* BlockPool::Allocate(BlockPool* pool, size_t n) {
  using S = Shared;
  S* s = pool ? pool->shared_ : nullptr;
  // Rounds up with the header included: with a 16-byte header, 48 bytes take one step and 49 take
  // two.
  const size_t steps = (n + S::kHeader + S::kStep - 1) / S::kStep;
  void* block;
  if (s && steps <= S::kClasses) {
    void*& head = s->free[steps - 1];
    if (head) {
      block = head;
      BC_UNPOISON(block, steps * S::kStep);
      head = *static_cast<void**>(block);
    } else {
      block = ::operator new(steps * S::kStep);
      ++s->heapBlocks;
    }
    ++s->outstanding;
  } else {
    block = ::operator new(n + S::kHeader);
    // Too large for the lists: a null header sends it straight back to the heap, and it is not
    // counted.
    s = nullptr;
  }
  *static_cast<S**>(block) = s;
  return static_cast<char*>(block) + S::kHeader;
}

void BlockPool::Free(void* p, size_t n) noexcept {
  using S = Shared;
  void* block = static_cast<char*>(p) - S::kHeader;
  S* s = *static_cast<S**>(block);
  if (!s) return ::operator delete(block);
  --s->outstanding;
  if (!s->open) {
    ::operator delete(block);
    if (s->outstanding == 0) delete s;
    return;
  }
  const size_t steps = (n + S::kHeader + S::kStep - 1) / S::kStep;
  *static_cast<void**>(block) = s->free[steps - 1];
  s->free[steps - 1] = block;
  // Poisoned last, since the link had to be written first.
  BC_POISON(block, steps * S::kStep);
}

size_t BlockPool::heapBlocks() const { return shared_->heapBlocks; }
size_t BlockPool::outstanding() const { return shared_->outstanding; }

}  // namespace bc
