#include "camera/buffer.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <new>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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
    // Not zeroed: every byte is written before it is counted as held.
    std::unique_ptr<uint8_t[]> block(new uint8_t[capacity_ + n]);  // may throw: nothing changed yet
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

void TBuffer::Shrink() {
  if (size_ >= capacity_ / 4) return;
  std::unique_ptr<uint8_t[]> block(size_ > 0 ? new uint8_t[size_] : nullptr);
  if (size_ > 0) std::memcpy(block.get(), head_, size_);
  memory_ = std::move(block);
  capacity_ = size_;
  head_ = memory_.get();
  tail_ = head_ + size_;
}

namespace {

// The first position p in [data, last) where p[0] == first and p[1] == second:
// memchr finds each candidate first byte, then the next byte decides.
const uint8_t* FindPairPortable(const uint8_t* data, const uint8_t* last, uint8_t first,
                                uint8_t second) {
  for (const uint8_t* p = data; p < last; ++p) {
    p = static_cast<const uint8_t*>(std::memchr(p, first, last - p));
    if (!p) return nullptr;
    if (p[1] == second) return p;
  }
  return nullptr;
}

#if defined(__SSE2__)
// Sixteen positions at a time: the bytes at p and at p + 1 compared in one step
// each, so a byte equal to the first alone (JPEG data holds many FF 00) costs
// nothing extra. The last few positions go to the portable search.
const uint8_t* FindPair(const uint8_t* data, const uint8_t* last, uint8_t first, uint8_t second) {
  const __m128i want_first = _mm_set1_epi8(static_cast<char>(first));
  const __m128i want_second = _mm_set1_epi8(static_cast<char>(second));
  const uint8_t* p = data;
  for (; last - p >= 16; p += 16) {  // positions p .. p + 15 read bytes up to p + 16 <= last
    const __m128i here = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i next = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 1));
    const int hits = _mm_movemask_epi8(
        _mm_and_si128(_mm_cmpeq_epi8(here, want_first), _mm_cmpeq_epi8(next, want_second)));
    if (hits) return p + __builtin_ctz(static_cast<unsigned>(hits));
  }
  return FindPairPortable(p, last, first, second);
}
#else
const uint8_t* FindPair(const uint8_t* data, const uint8_t* last, uint8_t first, uint8_t second) {
  return FindPairPortable(data, last, first, second);
}
#endif

}  // namespace

const uint8_t* FindBytes(const uint8_t* data, const uint8_t* marker, uint32_t length) {
  if (!data || !marker || length < 2) return nullptr;
  return FindPair(data, data + length - 1, marker[0],
                  marker[1]);  // a match starts before the last byte
}

}  // namespace lumotra
