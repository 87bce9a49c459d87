// A readiness loop that can run on another loop's thread instead of its own
// (TLoopGuest), and the loops that can carry such guests (TLoopHosts).
// A guest keeps its descriptors in an epoll set of its own; the host watches
// that set's descriptor among its own and calls Poll when it is ready or when
// the guest's wait limit has passed. The camera inputs are guests of the
// streaming workers, so a frame is cut and handed to the viewers' sockets on
// one thread, with one wake-up.
// Threads: a guest's Poll and PollWithin on its host's thread only, from
// Host until Unhost returns.
#pragma once

#include <chrono>

namespace lumotra {

class TLoopGuest {
 public:
  // The guest's epoll descriptor: readable while a Poll has work.
  virtual int PollFd() const = 0;
  // How long the host may wait before the next Poll at most; negative: as
  // long as it likes (the descriptor still ends the wait).
  virtual std::chrono::milliseconds PollWithin() = 0;
  // One round that does not wait: commands, ready descriptors, due deadlines.
  virtual void Poll() = 0;

 protected:
  ~TLoopGuest() = default;
};

class TLoopHosts {
 public:
  // How many loops can carry a guest, one each.
  virtual int Hosts() const = 0;
  // Loop `index` carries `guest` from now on (its next pass at the latest).
  virtual void Host(int index, TLoopGuest& guest) = 0;
  // Loop `index` lets its guest go; on return it no longer calls it.
  virtual void Unhost(int index) = 0;

 protected:
  ~TLoopHosts() = default;
};

}  // namespace lumotra
