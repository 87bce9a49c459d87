#include "camera/buffer.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <new>

namespace lumotra {

TBuffer::TBuffer(int capacity) {
  if (capacity > 0) {
    memory_.reset(new uint8_t[capacity]());
    capacity_ = capacity;
  }
  head_ = tail_ = memory_.get();
}

int TBuffer::Append(const void* source, int n) {
  if (n <= 0) return size_;
  Reserve(n);
  std::memcpy(tail_ - n, source, n);
  return size_;
}

int TBuffer::Reserve(int n) {
  if (n < 0) n = 0;
  const int free = capacity_ - size_;
  const int room = free - static_cast<int>(head_ - memory_.get());
  const int used = size_;
  if (n >= free) {
    if (n > INT_MAX - capacity_) throw std::bad_alloc();  // capacity is a 32-bit count
    // Grow by exactly n: a stream whose frames fit settles into compacting only.
    std::unique_ptr<uint8_t[]> block(new uint8_t[capacity_ + n]());  // may throw: nothing changed yet
    if (used > 0) std::memcpy(block.get(), head_, used);
    memory_ = std::move(block);
    capacity_ += n;
    head_ = memory_.get();
    tail_ = head_ + used;
  } else if (n > room) {
    std::memmove(memory_.get(), head_, used);
    head_ = memory_.get();
    tail_ = head_ + used;
  }
  tail_ += n;
  size_ += n;
  return size_;
}

int TBuffer::Unreserve(int n) {
  n = std::clamp(n, 0, size_);
  tail_ -= n;
  size_ -= n;
  return size_;
}

int TBuffer::Discard(int n) {
  n = std::clamp(n, 0, size_);
  head_ += n;
  size_ -= n;
  return n;
}

const uint8_t* TBuffer::Extract(int n) {
  const uint8_t* old = head_;
  Discard(n);
  return old;
}

void TBuffer::Clear() {
  size_ = 0;
  head_ = tail_ = memory_.get();
}

const uint8_t* FindBytes(const uint8_t* data, const uint8_t* marker, uint32_t length) {
  if (!data || !marker || length < 2) return nullptr;
  const uint8_t first = marker[0], second = marker[1];
  const uint8_t* last = data + length - 1;  // a match must start before the last byte
  for (const uint8_t* p = data; p < last; ++p) {
    p = static_cast<const uint8_t*>(std::memchr(p, first, last - p));
    if (!p) return nullptr;
    if (p[1] == second) return p;
  }
  return nullptr;
}

}  // namespace lumotra
