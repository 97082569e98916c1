// Liveness for scene objects and components. A Ref<T> names an object without
// owning it and yields nothing once the object has been destroyed, so game code
// can always ask whether a piece still exists.
#pragma once

#include <cassert>
#include <cstddef>
#include <cstdint>
#include <type_traits>
#include <utility>

#include "platform/block_pool.h"

namespace bc {

class Object;

// Shared between an object and every Ref to it; outlives the object.
struct LifeToken {
  Object* object = nullptr;
  uint32_t refs = 0;  // one held by the object itself while it lives
  bool alive = true;
  // A world's objects take their tokens from its pool too; a token goes back
  // when its last holder lets go, or to the heap once the pool is gone.
  static void* operator new(size_t n) { return BlockPool::Allocate(nullptr, n); }
  static void* operator new(size_t n, BlockPool& pool) { return BlockPool::Allocate(&pool, n); }
  static void operator delete(void* p, size_t n) noexcept { BlockPool::Free(p, n); }
};

class Object {
 public:
  Object() = default;
  Object(const Object&) = delete;
  Object& operator=(const Object&) = delete;
  virtual ~Object() {
    if (!life_) return;
    life_->object = nullptr;
    life_->alive = false;
    if (--life_->refs == 0) delete life_;
  }

  // Scene objects and components are made in their world's pool (placement
  // form) or on the heap; each block knows where it goes back.
  static void* operator new(size_t n) { return BlockPool::Allocate(nullptr, n); }
  static void* operator new(size_t n, BlockPool& pool) { return BlockPool::Allocate(&pool, n); }
  static void operator delete(void* p, size_t n) noexcept { BlockPool::Free(p, n); }

  // False from the moment the object is destroyed, even before its memory goes.
  bool alive() const { return !dead_; }
  // Made on first asking when the world has not given one.
  LifeToken* lifeToken() const {
    if (!life_) life_ = new LifeToken{const_cast<Object*>(this), 1, !dead_};
    return life_;
  }

 protected:
  void MarkDead() {
    if (life_) life_->alive = false;
    dead_ = true;
  }

 private:
  friend class World;
  // The world gives the objects it holds their tokens from its pool.
  void TokenFrom(BlockPool& pool) {
    if (!life_) life_ = new (pool) LifeToken{this, 1, !dead_};
  }

  mutable LifeToken* life_ = nullptr;
  bool dead_ = false;  // a copy of the token's flag next to the object, read in hot loops
};

template <class T>
class Ref {
 public:
  Ref() = default;
  Ref(std::nullptr_t) {}
  Ref(T* p) : ptr_(p), life_(p ? p->lifeToken() : nullptr) { Acquire(); }
  Ref(const Ref& o) : ptr_(o.ptr_), life_(o.life_) { Acquire(); }
  Ref(Ref&& o) noexcept : ptr_(o.ptr_), life_(o.life_) {
    o.ptr_ = nullptr;
    o.life_ = nullptr;
  }
  template <class U, class = std::enable_if_t<std::is_convertible_v<U*, T*>>>
  Ref(const Ref<U>& o) : Ref(static_cast<T*>(o.get())) {}
  ~Ref() { Release(); }

  Ref& operator=(const Ref& o) {
    if (this != &o) {
      Ref copy(o);
      Swap(copy);
    }
    return *this;
  }
  Ref& operator=(Ref&& o) noexcept {
    if (this != &o) {
      Release();
      ptr_ = o.ptr_;
      life_ = o.life_;
      o.ptr_ = nullptr;
      o.life_ = nullptr;
    }
    return *this;
  }
  Ref& operator=(T* p) { return *this = Ref(p); }
  Ref& operator=(std::nullptr_t) {
    Release();
    return *this;
  }

  T* get() const { return life_ && life_->alive ? ptr_ : nullptr; }
  T* operator->() const {
    T* p = get();
    assert(p && "use of a destroyed or empty Ref");
    return p;
  }
  T& operator*() const { return *operator->(); }
  explicit operator bool() const { return get() != nullptr; }
  operator T*() const { return get(); }

  friend bool operator==(const Ref& a, const Ref& b) { return a.get() == b.get(); }
  friend bool operator==(const Ref& a, std::nullptr_t) { return a.get() == nullptr; }
  friend bool operator==(const Ref& a, const T* b) { return a.get() == b; }
  template <class U, class = std::enable_if_t<std::is_convertible_v<U*, const T*>>>
  friend bool operator==(const Ref& a, U* b) {
    return a.get() == static_cast<const T*>(b);
  }

 private:
  void Acquire() {
    if (life_) ++life_->refs;
  }
  void Release() {
    // The token is let go before it may be freed (g++ 12 misreads the other order as a use after free).
    auto* life = std::exchange(life_, nullptr);
    ptr_ = nullptr;
    if (life && --life->refs == 0) delete life;
  }
  void Swap(Ref& o) {
    std::swap(ptr_, o.ptr_);
    std::swap(life_, o.life_);
  }

  T* ptr_ = nullptr;
  LifeToken* life_ = nullptr;
};

}  // namespace bc
