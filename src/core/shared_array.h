// A fixed-size array that copies of its owner share until one of them writes: the assembler's
// notes about every byte of memory change only when a program is assembled or loaded, while the
// cores holding them are copied often (forks, the history's programs, save states), so a copy
// costs a pointer and the first write into a shared array copies it.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <memory>
#include <utility>

template <class T, size_t N>
class shared_array {
 public:
  using array_t = std::array<T, N>;

  // Every element value-initialised (false, 0, empty), shared with every other such array.
  shared_array() : p_(blank_array()) {}
  shared_array(const shared_array&) = default;
  shared_array& operator=(const shared_array&) = default;
  // What an array is moved from reads as blank.
  shared_array(shared_array&& other_i) noexcept : p_(std::exchange(other_i.p_, blank_array())) {}
  shared_array& operator=(shared_array&& other_i) noexcept {
    p_ = std::exchange(other_i.p_, blank_array());
    return *this;
  }

  // Reading never copies.
  const T& operator[](size_t i_i) const { return (*p_)[i_i]; }
  // A writable element: the array is copied first unless this one alone holds it.
  T& operator[](size_t i_i) { return own()[i_i]; }

  // The whole array writable, for many writes at once (copied first unless this one alone
  // holds it); valid until the array is next copied from, cleared or assigned.
  array_t& writable() { return own(); }
  // Every element value-initialised again, without a copy.
  void clear() { p_ = blank_array(); }
  const array_t& data() const { return *p_; }
  // Nothing was written since the array was made or cleared: every element value-initialised.
  bool blank() const { return p_ == blank_array(); }
  // Every element v_i, in an array of this owner's own (not blank, even for a value-initialised
  // v_i).
  void fill(const T& v_i) {
    auto p = std::make_shared<array_t>();
    p->fill(v_i);
    p_ = std::move(p);
  }
  // Another owner holds the same array: a copy of this one or what it was copied from.
  bool shares_with(const shared_array& other_i) const { return p_ == other_i.p_; }

 private:
  // The blank array is held here for good, so no owner ever holds it alone and own() never
  // writes into it.
  static const std::shared_ptr<const array_t>& blank_array() {
    static const std::shared_ptr<const array_t> b = std::make_shared<const array_t>();
    return b;
  }
  array_t& own() {
    if (p_.use_count() != 1)
      p_ = std::make_shared<array_t>(*p_);
    else  // the last other owner let go: what it did before is done before the writes here
      std::atomic_thread_fence(std::memory_order_acquire);
    // Every array but the blank one was made here, writable.
    return const_cast<array_t&>(*p_);
  }

  std::shared_ptr<const array_t> p_;
};
