// A fixed ring of values from one producer thread to one consumer thread. Neither side ever
// waits for the other: a push into a full ring fails at once, and the producer keeps the value.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>

namespace osb {

template <typename T, size_t kCapacity>
class SpscRing {
  static_assert((kCapacity & (kCapacity - 1)) == 0, "the capacity is a power of two");

 public:
  // Producer. False when the ring is full.
  bool Push(const T& value) {
    const size_t head = head_.load(std::memory_order_relaxed);
    if (head - tail_.load(std::memory_order_acquire) == kCapacity) return false;
    slots_[head & (kCapacity - 1)] = value;
    head_.store(head + 1, std::memory_order_seq_cst);
    return true;
  }

  // Consumer: hands every value pushed so far to `take`, in order.
  template <typename F>
  void Drain(F&& take) {
    const size_t head = head_.load(std::memory_order_acquire);
    size_t tail = tail_.load(std::memory_order_relaxed);
    for (; tail != head; ++tail) take(slots_[tail & (kCapacity - 1)]);
    tail_.store(tail, std::memory_order_release);
  }

  // Any thread: something was pushed that the consumer has not taken.
  bool empty() const {
    return head_.load(std::memory_order_seq_cst) == tail_.load(std::memory_order_acquire);
  }

 private:
  std::array<T, kCapacity> slots_{};
  alignas(64) std::atomic<size_t> head_{0};  // written by the producer
  alignas(64) std::atomic<size_t> tail_{0};  // written by the consumer
};

}  // namespace osb
