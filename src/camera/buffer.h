// Growable byte queue of a camera's input thread: bytes are appended at the tail and
// taken from the head without copying; storage moves only when an append does not fit.
// Threads: one buffer belongs to one thread (its input thread); no locking.
#pragma once

#include <cstdint>
#include <memory>

namespace lumotra {

class TBuffer {
 public:
  explicit TBuffer(int capacity = 0);
  TBuffer(const TBuffer&) = delete;
  TBuffer& operator=(const TBuffer&) = delete;

  // Copies n bytes behind the tail; returns the new size.
  int Append(const void* source, int n);
  // Makes room for n bytes behind the tail and counts them as held. Grows by exactly
  // n when n >= free bytes, else compacts when they do not fit behind the tail.
  // Throws std::bad_alloc with the buffer unchanged when growing fails.
  int Reserve(int n);
  // Gives back the last n bytes counted as held (room Reserve made that was not
  // filled): the tail moves back by n, cut to the size. Returns the new size.
  int Unreserve(int n);
  // Drops up to n bytes from the head; returns how many were dropped.
  int Discard(int n);
  // Takes up to n bytes from the head; returns where they start. The pointer stays
  // valid until the next Append, Reserve or Clear.
  const uint8_t* Extract(int n);
  // Empties the buffer; keeps the storage.
  void Clear();
  // Gives back storage the held bytes do not need: when they take less than a
  // quarter of it, they move to a block of their own size (none when empty).
  // Invalidates pointers into the buffer, like Reserve.
  void Shrink();

  int Size() const { return size_; }
  int Capacity() const { return capacity_; }
  const uint8_t* Head() const { return head_; }
  const uint8_t* Tail() const { return tail_; }
  // Where Reserve's room ends: the caller fills the room from Tail() - n.
  uint8_t* Tail() { return tail_; }

 private:
  std::unique_ptr<uint8_t[]> memory_;
  int capacity_ = 0;
  uint8_t* head_ = nullptr;
  uint8_t* tail_ = nullptr;
  int size_ = 0;
};

// First position p within the first `length` bytes of `data` where data[p] and
// data[p + 1] equal the marker's two bytes; null when there is none, when a pointer
// is null or when length < 2.
const uint8_t* FindBytes(const uint8_t* data, const uint8_t* marker, uint32_t length);

}  // namespace lumotra
