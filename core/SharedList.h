// A read-mostly list that copies share until one of them is written (then
// that one takes its own), so every piece can hold the same designer-set
// looks without a list of its own.
#pragma once

#include <cstddef>
#include <memory>
#include <utility>
#include <vector>

namespace bc {

template <class T>
class SharedList {
 public:
  using const_iterator = typename std::vector<T>::const_iterator;

  SharedList() = default;
  SharedList(std::vector<T> list) : list_(std::make_shared<std::vector<T>>(std::move(list))) {}

  size_t size() const { return list_ ? list_->size() : 0; }
  bool empty() const { return size() == 0; }
  const T& operator[](size_t i) const { return (*list_)[i]; }
  const T& front() const { return list_->front(); }
  const T& back() const { return list_->back(); }
  const_iterator begin() const { return list_ ? list_->cbegin() : const_iterator(); }
  const_iterator end() const { return list_ ? list_->cend() : const_iterator(); }
  explicit operator std::vector<T>() const { return list_ ? *list_ : std::vector<T>(); }
  // Whether both hold the very same list (no copy was made between them).
  bool SharesWith(const SharedList& o) const { return list_ == o.list_; }

  void reserve(size_t n) { Own().reserve(n); }
  void push_back(T v) { Own().push_back(std::move(v)); }
  void clear() { list_.reset(); }

 private:
  std::vector<T>& Own() {
    if (!list_) list_ = std::make_shared<std::vector<T>>();
    else if (list_.use_count() > 1) list_ = std::make_shared<std::vector<T>>(*list_);
    return *list_;
  }
  std::shared_ptr<std::vector<T>> list_;
};

}  // namespace bc
