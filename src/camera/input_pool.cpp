#include "camera/input_pool.h"

#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <deque>
#include <list>
#include <queue>
#include <stdexcept>
#include <thread>
#include <unordered_map>
#include <unordered_set>

#include "base/loop_guest.h"
#include "base/mutex.h"
#include "base/thread_role.h"

namespace lumotra {

namespace {
constexpr int kMaxLoops = 8;
constexpr uint64_t kWakeId = 0;  // the loop's own eventfd in epoll
}  // namespace

// One input loop (on its own thread or a host's): its jobs, their descriptors
// in one epoll set and their deadlines in one heap. Commands from other threads (add, remove, a resolver's
// answer) come through a queue and an eventfd.
class TInputLoop final : public TLoopGuest {
 public:
  // `own_thread`: the loop runs on a thread of its own; else a host's thread
  // drives it through TLoopGuest.
  explicit TInputLoop(bool own_thread) {
    epoll_ = epoll_create1(EPOLL_CLOEXEC);
    wake_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (epoll_ < 0 || wake_ < 0) {
      Close();
      throw std::runtime_error("camera input: no epoll or eventfd");
    }
    epoll_event e{};
    e.events = EPOLLIN;
    e.data.u64 = kWakeId;
    epoll_ctl(epoll_, EPOLL_CTL_ADD, wake_, &e);
    if (own_thread) thread_ = std::thread([this] { Run(); });
  }
  // A hosted loop is let go by its host first.
  ~TInputLoop() {
    if (thread_.joinable()) {
      {
        TMutexLock lock(mu_);
        stopping_ = true;
      }
      Signal();
      thread_.join();
    }
    DropAll();
    Close();
  }

  // TLoopGuest, on the host's thread.
  int PollFd() const override { return epoll_; }
  std::chrono::milliseconds PollWithin() override { return Span(); }
  void Poll() override { Round(std::chrono::milliseconds(0)); }

  int Jobs() const { return jobs_count_.load(std::memory_order_relaxed); }

  void Add(std::shared_ptr<TInputJob> job) EXCLUDES(mu_) {
    jobs_count_.fetch_add(1, std::memory_order_relaxed);
    Queue({TCommand::kAdd, std::move(job), {}, {}});
  }
  void Remove(std::shared_ptr<TInputJob> job, std::function<void()> done) EXCLUDES(mu_) {
    Queue({TCommand::kRemove, std::move(job), {}, std::move(done)});
  }
  void Resolved(std::shared_ptr<TInputJob> job, std::vector<TAddress> addresses) EXCLUDES(mu_) {
    Queue({TCommand::kResolved, std::move(job), std::move(addresses), {}});
  }

  // For TInputJob, on this loop's thread.
  void Watch(TInputJob& job, int fd, uint32_t events) {
    epoll_event e{};
    e.events = events;
    e.data.u64 = job.id_;
    if (job.watched_ == fd) {
      epoll_ctl(epoll_, EPOLL_CTL_MOD, fd, &e);
      return;
    }
    Unwatch(job);
    if (epoll_ctl(epoll_, EPOLL_CTL_ADD, fd, &e) == 0) job.watched_ = fd;
  }
  void Unwatch(TInputJob& job) {
    if (job.watched_ < 0) return;
    epoll_ctl(epoll_, EPOLL_CTL_DEL, job.watched_, nullptr);
    job.watched_ = -1;
  }
  void Schedule(TInputJob& job) {
    if (job.wake_ >= job.queued_) return;  // an earlier entry comes first and looks again
    job.queued_ = job.wake_;
    timers_.push({job.wake_, job.id_});
  }
  void AskResolver(TInputJob& job, const std::string& host, int port);

  TInputResolvers* resolvers = nullptr;

 private:
  struct TCommand {
    enum TKind { kAdd, kRemove, kResolved } kind;
    std::shared_ptr<TInputJob> job;
    std::vector<TAddress> addresses;
    std::function<void()> done;
  };
  struct TEntry {
    SteadyTime when;
    uint64_t id;
    bool operator>(const TEntry& other) const { return when > other.when; }
  };

  void Close() {
    if (epoll_ >= 0) close(epoll_);
    if (wake_ >= 0) close(wake_);
    epoll_ = wake_ = -1;
  }
  void Queue(TCommand command) EXCLUDES(mu_) {
    {
      TMutexLock lock(mu_);
      commands_.push_back(std::move(command));
    }
    Signal();
  }
  void Signal() {
    const uint64_t one = 1;
    (void)!write(wake_, &one, sizeof one);
  }

  // The job of `id` when it is still on this loop.
  TInputJob* Find(uint64_t id) {
    auto it = jobs_.find(id);
    return it == jobs_.end() ? nullptr : it->second.get();
  }

  void TakeCommands() EXCLUDES(mu_) {
    uint64_t count;
    (void)!read(wake_, &count, sizeof count);
    std::deque<TCommand> commands;
    {
      TMutexLock lock(mu_);
      commands.swap(commands_);
    }
    for (TCommand& c : commands) {
      switch (c.kind) {
        case TCommand::kAdd: {
          TInputJob& job = *c.job;
          jobs_.emplace(job.id_, std::move(c.job));
          job.Begin();
          break;
        }
        case TCommand::kRemove:
          if (auto it = jobs_.find(c.job->id_); it != jobs_.end()) {
            TInputJob& job = *it->second;
            job.Drop();
            Unwatch(job);
            jobs_.erase(it);
            jobs_count_.fetch_sub(1, std::memory_order_relaxed);
          }
          if (c.done) c.done();
          break;
        case TCommand::kResolved:
          if (TInputJob* job = Find(c.job->id_)) job->Resolved(std::move(c.addresses));
          break;
      }
    }
  }

  // Calls Due on every job whose deadline has come; an entry that is early
  // (its job's deadline moved later) is queued again at the new time.
  void RunDue(SteadyTime now) {
    std::vector<TInputJob*> due;
    while (!timers_.empty() && timers_.top().when <= now) {
      const TEntry entry = timers_.top();
      timers_.pop();
      TInputJob* job = Find(entry.id);
      if (!job || entry.when != job->queued_) continue;  // gone, or a later entry of it
      job->queued_ = SteadyTime::max();
      if (job->wake_ <= now)
        due.push_back(job);
      else
        Schedule(*job);
    }
    for (TInputJob* job : due) {
      // An earlier Due of this round may have removed nothing (only commands
      // remove), but it may have set this job's deadline anew: look again.
      if (job->wake_ > now) {
        Schedule(*job);
        continue;
      }
      job->wake_ = SteadyTime::max();
      job->Due();
    }
  }

  // The next deadline, stale heap entries dropped; max when none.
  TEntry NextEntry() {
    while (!timers_.empty()) {
      const TEntry& top = timers_.top();
      TInputJob* job = Find(top.id);
      if (job && top.when == job->queued_) return top;
      timers_.pop();
    }
    return {SteadyTime::max(), 0};
  }

  // How long the loop may wait for its descriptors: until the next deadline
  // (in steps for a stepped one), or for ever without one.
  std::chrono::milliseconds Span() {
    const TEntry next = NextEntry();
    if (next.when == SteadyTime::max()) return std::chrono::milliseconds(-1);
    auto span = std::max(std::chrono::milliseconds(0),
                         std::chrono::ceil<std::chrono::milliseconds>(next.when - SteadyNow()));
    if (Find(next.id)->stepped_) span = std::min(span, TCameraInputPool::kStep);
    return span;
  }

  // Waits up to `span` for a descriptor (the eventfd included), then serves:
  // commands first, then ready jobs, then due deadlines.
  void Round(std::chrono::milliseconds span) EXCLUDES(mu_) {
    const int n = EpollWaitFor(epoll_, events_.data(), static_cast<int>(events_.size()), span);
    for (int i = 0; i < n; ++i)
      if (events_[i].data.u64 == kWakeId) TakeCommands();
    for (int i = 0; i < n; ++i) {
      const uint64_t id = events_[i].data.u64;
      if (id == kWakeId) continue;
      if (TInputJob* job = Find(id)) job->Ready(events_[i].events);
    }
    // After the data: a loop that fell behind never ends a connection whose
    // data had arrived by its deadline.
    RunDue(SteadyNow());
  }

  void Run() EXCLUDES(mu_) {
    SetThreadRole(TThreadRole::kCameraInput);
    for (;;) {
      {
        TMutexLock lock(mu_);
        if (stopping_) break;
      }
      Round(Span());
    }
  }

  // Stopping: every job was removed before the pool went.
  void DropAll() {
    for (auto& [id, job] : jobs_) {
      job->Drop();
      Unwatch(*job);
    }
    jobs_.clear();
  }

  int epoll_ = -1;
  int wake_ = -1;
  TMutex mu_;
  std::deque<TCommand> commands_ GUARDED_BY(mu_);
  bool stopping_ GUARDED_BY(mu_) = false;
  std::atomic<int> jobs_count_{0};
  // This loop's thread only.
  std::unordered_map<uint64_t, std::shared_ptr<TInputJob>> jobs_;
  std::priority_queue<TEntry, std::vector<TEntry>, std::greater<TEntry>> timers_;
  std::vector<epoll_event> events_ = std::vector<epoll_event>(256);
  std::thread thread_;  // last: started once the fields above exist
};

// Threads that run the resolve function, started on demand up to
// kMaxResolvers and ending when idle, so a name server that takes seconds
// holds up only the names behind it.
class TInputResolvers {
 public:
  explicit TInputResolvers(TCameraInputPool::Resolver resolve) : resolve_(std::move(resolve)) {}
  ~TInputResolvers() {
    std::list<std::thread> threads;
    {
      TMutexLock lock(mu_);
      stopping_ = true;
      threads.swap(threads_);
    }
    cv_.NotifyAll();
    for (std::thread& t : threads) t.join();
  }

  void Ask(TInputLoop* loop, std::shared_ptr<TInputJob> job, std::string host, int port)
      EXCLUDES(mu_) {
    TMutexLock lock(mu_);
    queue_.push_back({loop, std::move(job), std::move(host), port});
    if (idle_ > 0 || running_ >= TCameraInputPool::kMaxResolvers) {
      cv_.NotifyOne();
      return;
    }
    // Joins the threads that ended before a new one starts.
    for (auto it = threads_.begin(); it != threads_.end();) {
      if (ended_.count(it->get_id())) {
        ended_.erase(it->get_id());
        it->join();
        it = threads_.erase(it);
      } else {
        ++it;
      }
    }
    ++running_;
    threads_.emplace_back([this] { Serve(); });
  }

 private:
  struct TAsk {
    TInputLoop* loop;
    std::shared_ptr<TInputJob> job;
    std::string host;
    int port;
  };

  void Serve() EXCLUDES(mu_) {
    SetThreadRole(TThreadRole::kResolver);
    TMutexLock lock(mu_);
    for (;;) {
      ++idle_;
      const bool work = cv_.WaitFor(lock, TCameraInputPool::kResolverIdle,
                                    [&]() REQUIRES(mu_) { return stopping_ || !queue_.empty(); });
      --idle_;
      if (stopping_ || !work) break;
      TAsk ask = std::move(queue_.front());
      queue_.pop_front();
      lock.Unlock();
      std::vector<TAddress> addresses = resolve_(ask.host, ask.port);
      ask.loop->Resolved(std::move(ask.job), std::move(addresses));
      lock.Lock();
    }
    --running_;
    ended_.insert(std::this_thread::get_id());
  }

  const TCameraInputPool::Resolver resolve_;
  TMutex mu_;
  TCondVar cv_;
  std::deque<TAsk> queue_ GUARDED_BY(mu_);
  std::list<std::thread> threads_ GUARDED_BY(mu_);
  std::unordered_set<std::thread::id> ended_ GUARDED_BY(mu_);  // threads that returned, to join
  int running_ GUARDED_BY(mu_) = 0;
  int idle_ GUARDED_BY(mu_) = 0;
  bool stopping_ GUARDED_BY(mu_) = false;
};

void TInputLoop::AskResolver(TInputJob& job, const std::string& host, int port) {
  auto it = jobs_.find(job.id_);
  if (it != jobs_.end()) resolvers->Ask(this, it->second, host, port);
}

void TInputJob::Watch(int fd, uint32_t events) { loop_->Watch(*this, fd, events); }
void TInputJob::Unwatch() { loop_->Unwatch(*this); }
void TInputJob::WakeAt(SteadyTime when, bool stepped) {
  wake_ = when;
  stepped_ = stepped;
  loop_->Schedule(*this);
}
void TInputJob::Resolve(const std::string& host, int port) {
  loop_->AskResolver(*this, host, port);
}

TCameraInputPool::TCameraInputPool(int threads, Resolver resolve)
    : resolvers_(std::make_unique<TInputResolvers>(std::move(resolve))) {
  if (threads <= 0) threads = static_cast<int>(std::thread::hardware_concurrency());
  threads = std::clamp(threads, 1, kMaxLoops);
  for (int i = 0; i < threads; ++i) {
    loops_.push_back(std::make_unique<TInputLoop>(true));
    loops_.back()->resolvers = resolvers_.get();
  }
}

TCameraInputPool::TCameraInputPool(TLoopHosts& hosts, Resolver resolve)
    : resolvers_(std::make_unique<TInputResolvers>(std::move(resolve))), hosts_(&hosts) {
  const int count = std::max(1, hosts.Hosts());
  for (int i = 0; i < count; ++i) {
    loops_.push_back(std::make_unique<TInputLoop>(false));
    loops_.back()->resolvers = resolvers_.get();
    hosts.Host(i, *loops_.back());
  }
}

// The resolvers first: an answer under way still finds its loop. Hosted
// loops are let go before they are freed.
TCameraInputPool::~TCameraInputPool() {
  resolvers_.reset();
  if (hosts_)
    for (int i = 0; i < static_cast<int>(loops_.size()); ++i) hosts_->Unhost(i);
  loops_.clear();
}

void TCameraInputPool::Add(std::shared_ptr<TInputJob> job) {
  TInputLoop* least = loops_.front().get();
  for (const auto& loop : loops_)
    if (loop->Jobs() < least->Jobs()) least = loop.get();
  job->loop_ = least;
  job->id_ = next_id_.fetch_add(1, std::memory_order_relaxed);
  least->Add(std::move(job));
}

void TCameraInputPool::Remove(const std::shared_ptr<TInputJob>& job, std::function<void()> done) {
  if (!job->loop_) {
    if (done) done();
    return;
  }
  job->loop_->Remove(job, std::move(done));
}

}  // namespace lumotra
