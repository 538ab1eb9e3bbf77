// An allocator for large buffers that are mostly zero: memory as calloc hands it out, and
// elements made without writing them. A fresh block of pages from the system is zero already
// and costs no memory until a page is written, so a buffer of which only a part is ever drawn
// on costs only that part.
//
// A container's elements made without a value (std::vector's resize and size constructor) are
// calloc's zeros; copies and values are written as usual. Only for types whose zero bytes are
// their zero value (integers).
#pragma once

#include <cstddef>
#include <cstdlib>
#include <new>
#include <type_traits>
#include <utility>

namespace osb {

template <class T>
struct ZeroedAllocator {
  static_assert(std::is_integral_v<T>);
  using value_type = T;

  ZeroedAllocator() = default;
  template <class U>
  ZeroedAllocator(const ZeroedAllocator<U>&) {}  // NOLINT(google-explicit-constructor)

  T* allocate(size_t n) {
    void* p = std::calloc(n, sizeof(T));
    if (p == nullptr) throw std::bad_alloc();
    return static_cast<T*>(p);
  }
  void deallocate(T* p, size_t) { std::free(p); }

  // calloc made the element, zero: nothing to write.
  template <class U>
  void construct(U*) {}
  template <class U, class V>
  void construct(U* p, V&& value) {
    ::new (static_cast<void*>(p)) U(std::forward<V>(value));
  }

  friend bool operator==(const ZeroedAllocator&, const ZeroedAllocator&) { return true; }
};

}  // namespace osb
