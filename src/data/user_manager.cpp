#include "data/user_manager.h"

#include <soci/soci.h>

#include <algorithm>
#include <optional>
#include <semaphore>
#include <thread>

#include "base/clock.h"
#include "data/password_hash.h"
#include "data/session.h"

namespace lumotra {

TUserManager::TUserManager() = default;

TUserManager::~TUserManager() {
  TRecursiveMutexLock guard(lock_);
  ClearUsers();
}

int32_t TUserManager::IndexOfUser(std::string_view name) {
  TRecursiveMutexLock guard(lock_);
  for (size_t i = 0; i < users_.size(); ++i)
    if (users_[i].name == name) return static_cast<int32_t>(i);
  return -1;
}

namespace {

// Slow hash checks running at once across the process: each costs tens of MB
// and ~100 ms of a core, so a crowd of new viewers must queue rather than
// exhaust memory.
std::counting_semaphore<64>& HashSlots() {
  static std::counting_semaphore<64> slots(
      static_cast<std::ptrdiff_t>(std::clamp(std::thread::hardware_concurrency(), 1u, 64u)));
  return slots;
}

struct HashSlot {
  HashSlot() { HashSlots().acquire(); }
  ~HashSlot() { HashSlots().release(); }
};

constexpr size_t kMaxVerified = 4096;

// What an unknown name's password is checked against: a hash made like every
// stored one, of a password nobody knows, so the check costs the same.
const std::string& UnknownUserHash() {
  static const std::string hash = HashPassword(RandomPassword(16));
  return hash;
}

}  // namespace

// Credentials seen before are recognised by their keyed digest; otherwise the
// slow hash is checked with the directory unlocked, so one check never holds
// up other requests, and the entry is looked up again afterwards in case the
// directory changed meanwhile.
int32_t TUserManager::CheckUser(std::string_view name, std::string_view password,
                                std::string* key) {
  std::string hash;
  bool retried = false;
  for (;;) {
    {
      TRecursiveMutexLock guard(lock_);
      int32_t i = IndexOfUser(name);
      if (i >= 0) {
        hash = users_[i].hash;
        break;
      }
    }
    if (retried || !RetryFailedLoad()) {
      const std::string& decoy = UnknownUserHash();
      VerifyOnce(VerifiedDigest(decoy, password), password, decoy);
      return -1;
    }
    retried = true;
  }
  std::string digest = VerifiedDigest(hash, password);
  if (!VerifyOnce(digest, password, hash)) return -1;
  TRecursiveMutexLock guard(lock_);
  int32_t i = IndexOfUser(name);
  if (i < 0 || users_[i].hash != hash) return -1;
  if (key) *key = std::move(digest);
  return users_[i].level;
}

int32_t TUserManager::CheckVouched(std::string_view name, std::string_view password,
                                   const std::function<bool(const std::string& key)>& vouched) {
  TRecursiveMutexLock guard(lock_);
  int32_t i = IndexOfUser(name);
  if (i < 0 || !vouched(VerifiedDigest(users_[i].hash, password))) return -1;
  return users_[i].level;
}

bool TUserManager::VerifyOnce(const std::string& digest, std::string_view password,
                              const std::string& hash) {
  std::shared_ptr<Pending> mine;
  {
    TMutexLock lock(verified_mu_);
    if (verified_.count(digest)) return true;
    if (auto it = pending_.find(digest); it != pending_.end()) {
      std::shared_ptr<Pending> theirs = it->second;
      verified_cv_.Wait(lock, [&] { return theirs->done; });
      return theirs->ok;
    }
    mine = std::make_shared<Pending>();
    pending_.emplace(digest, mine);
  }
  bool ok = false;
  try {
    HashSlot slot;
    ++slow_checks_;
    ok = VerifyPassword(password, hash);
  } catch (...) {
    ok = false;
  }
  {
    TMutexLock lock(verified_mu_);
    if (ok) {
      if (verified_.size() >= kMaxVerified) verified_.clear();
      verified_.insert(digest);
    }
    mine->done = true;
    mine->ok = ok;
    pending_.erase(digest);
  }
  verified_cv_.NotifyAll();
  return ok;
}

bool TUserManager::IsAdmin(std::string_view name, std::string_view password) {
  return CheckUser(name, password) > 999;
}

int32_t TUserManager::UserCount() {
  TRecursiveMutexLock guard(lock_);
  return static_cast<int32_t>(users_.size());
}

void TUserManager::ClearUsers() {
  TRecursiveMutexLock guard(lock_);
  for (int32_t i = UserCount() - 1; i >= 0; --i) users_.erase(users_.begin() + i);
}

int32_t TUserManager::AddUser(std::string_view name, std::string_view password, int32_t level) {
  {
    TRecursiveMutexLock guard(lock_);
    if (IndexOfUser(name) >= 0) return -1;
  }
  std::string hash = HashPassword(password);  // slow: outside the lock
  return AddHashed(name, std::move(hash), level);
}

int32_t TUserManager::AddHashed(std::string_view name, std::string hash, int32_t level) {
  TRecursiveMutexLock guard(lock_);
  if (IndexOfUser(name) >= 0) return -1;
  users_.push_back(Entry{std::string(name), std::move(hash), level});
  return static_cast<int32_t>(users_.size());
}

namespace {

TStoredUser StoredUser(const soci::row& row) {
  return {ColText(row, "UserName"), ColRawText(row, "UserPassword"), ColInt(row, "UserLevel")};
}

}  // namespace

bool GetStoredUsers(std::vector<TStoredUser>& out) {
  try {
    soci::session sql;
    OpenSession(sql);
    soci::rowset<soci::row> rows = (sql.prepare << "SELECT * FROM Users ORDER BY UserID");
    for (const soci::row& row : rows) out.push_back(StoredUser(row));
    return true;
  } catch (...) {
    return false;
  }
}

void TUserManager::LoadUsers() {
  soci::session sql;
  std::optional<soci::rowset<soci::row>> rows;
  load_failed_ = true;  // until every row is in
  try {
    OpenSession(sql);
    rows.emplace(sql.prepare << "SELECT * FROM Users ORDER BY UserID");
  } catch (...) {
    return;  // no database: the directory keeps what it had
  }
  // A row that cannot be read goes to the caller; the rows before it stay.
  for (const soci::row& row : *rows) {
    TStoredUser user = StoredUser(row);
    if (!user.name.empty()) AddHashed(user.name, std::move(user.hash), user.level);
  }
  load_failed_ = false;
}

void TUserManager::ReplaceUsers(const std::vector<TStoredUser>& rows) {
  TRecursiveMutexLock guard(lock_);
  users_.clear();
  for (const TStoredUser& user : rows)
    if (!user.name.empty()) AddHashed(user.name, user.hash, user.level);
  load_failed_ = false;
}

bool TUserManager::RetryFailedLoad() {
  if (!load_failed_) return false;
  const auto now = SteadyNow().time_since_epoch().count();
  const auto wait =
      std::chrono::duration_cast<std::chrono::steady_clock::duration>(kRetryLoad).count();
  auto last = last_try_.load();
  if (last != 0 && now - last < wait) return false;
  bool idle = false;
  if (!retrying_.compare_exchange_strong(idle, true)) return false;
  last_try_ = now;
  try {
    LoadUsers();  // takes the lock per entry, not across the database work
  } catch (...) {
    // A row that cannot be read: the next retry is due after the wait again.
  }
  retrying_ = false;
  return true;
}

}  // namespace lumotra
