// In-memory user directory: name, password hash and level of every user, so
// that each request's credentials are checked without the database.
// Threads: any; every operation takes the directory's recursive lock (so
// they may nest: none of them excludes it).
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "base/mutex.h"

namespace lumotra {

// One Users row as the directory keeps it: the stored hash, never a password.
struct TStoredUser {
  std::string name;
  std::string hash;
  int32_t level = 0;
  bool operator==(const TStoredUser&) const = default;
};

// Every Users row in UserID order. False on any failure, with the rows read
// before it in `out`.
bool GetStoredUsers(std::vector<TStoredUser>& out);

class TUserManager {
 public:
  TUserManager();
  ~TUserManager();
  TUserManager(const TUserManager&) = delete;
  TUserManager& operator=(const TUserManager&) = delete;

  // Position of the first entry named exactly `name` (case-sensitive), or -1.
  int32_t IndexOfUser(std::string_view name);
  // The entry's level when name and password match, else -1. An unknown name
  // costs the same slow check as a wrong password, so names cannot be found
  // by timing the answer. On a match `key` (when given) receives a keyed
  // digest that stands for these credentials as stored now: a caller may keep
  // it to recognise them later (CheckVouched) without keeping the password.
  int32_t CheckUser(std::string_view name, std::string_view password, std::string* key = nullptr);
  // The entry's level when the credentials' key (as CheckUser gives it) is
  // one `vouched` accepts, else -1. Never a hash check, never a comparison of
  // the password: for a client that may not have its guesses checked.
  // `vouched` runs under the directory's lock.
  int32_t CheckVouched(std::string_view name, std::string_view password,
                       const std::function<bool(const std::string& key)>& vouched);
  // CheckUser(...) > 999.
  bool IsAdmin(std::string_view name, std::string_view password);
  // Slow hash checks run so far.
  uint64_t SlowChecks() const { return slow_checks_.load(); }
  int32_t UserCount();
  void ClearUsers();
  // Adds a user with a password as entered (hashed here). -1 when the name is
  // already present (nothing changes), else the new number of entries.
  int32_t AddUser(std::string_view name, std::string_view password, int32_t level);
  // Appends the rows of the Users table (stored hashes); empty names are
  // skipped and the first of duplicate names wins. Does not clear first.
  // A database that cannot be opened changes nothing; a row that cannot be
  // read throws, leaving the entries added before it. After either, a check
  // of a name the directory lacks loads again (at most every kRetryLoad), so
  // logins work again once the database is back.
  void LoadUsers();

  // Replaces every entry with `rows` at once (empty names skipped, the first
  // of duplicate names wins): a check sees the old directory or the new one.
  void ReplaceUsers(const std::vector<TStoredUser>& rows);

  static constexpr std::chrono::seconds kRetryLoad{5};

 private:
  struct Entry {
    std::string name;
    std::string hash;  // crypt(3) string as stored
    int32_t level = 0;
  };
  // One slow check under way; later callers with the same credentials wait for it.
  struct Pending {
    bool done = false;
    bool ok = false;
  };

  int32_t AddHashed(std::string_view name, std::string hash, int32_t level);
  // LoadUsers again when the last one failed and kRetryLoad has passed since
  // the last try; one thread at a time. True when it loaded.
  bool RetryFailedLoad();
  // The slow hash check of `password` against `hash`, run once however many
  // threads ask for the same pair at the same time.
  bool VerifyOnce(const std::string& digest, std::string_view password, const std::string& hash)
      EXCLUDES(verified_mu_);

  TRecursiveMutex lock_;
  std::vector<Entry> users_ GUARDED_BY(lock_);

  std::atomic<bool> load_failed_{false};
  std::atomic<bool> retrying_{false};
  std::atomic<std::chrono::steady_clock::rep> last_try_{0};  // steady clock ticks

  // Keyed digests of (stored hash, password) pairs already verified. They
  // outlive reloads: a digest covers the stored hash, so it never vouches for
  // a changed password.
  TMutex verified_mu_;
  TCondVar verified_cv_;
  std::unordered_set<std::string> verified_ GUARDED_BY(verified_mu_);
  std::atomic<uint64_t> slow_checks_{0};
  // The Pending records are read and written under verified_mu_ too.
  std::map<std::string, std::shared_ptr<Pending>> pending_ GUARDED_BY(verified_mu_);
};

}  // namespace lumotra
