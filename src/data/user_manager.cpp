#include "data/user_manager.h"

#include <soci/soci.h>

#include "data/password_hash.h"
#include "data/session.h"

namespace lumotra {

TUserManager::TUserManager() = default;

TUserManager::~TUserManager() {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  ClearUsers();
}

int32_t TUserManager::IndexOfUser(std::string_view name) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  for (size_t i = 0; i < users_.size(); ++i)
    if (users_[i].name == name) return static_cast<int32_t>(i);
  return -1;
}

// A password seen before for this entry is recognised by its keyed digest;
// otherwise the slow hash is checked with the lock released, so one check
// never holds up the requests of other threads, and the entry is looked up
// again afterwards in case the directory changed meanwhile (the digest covers
// the stored hash, so it never vouches for a replaced entry).
int32_t TUserManager::CheckUser(std::string_view name, std::string_view password) {
  std::string hash;
  {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    int32_t i = IndexOfUser(name);
    if (i < 0) return -1;
    Entry& e = users_[i];
    if (!e.verified.empty() && e.verified == VerifiedDigest(e.hash, password)) return e.level;
    hash = e.hash;
  }
  if (!VerifyPassword(password, hash)) return -1;
  std::lock_guard<std::recursive_mutex> guard(lock_);
  int32_t i = IndexOfUser(name);
  if (i < 0 || users_[i].hash != hash) return -1;
  users_[i].verified = VerifiedDigest(hash, password);
  return users_[i].level;
}

bool TUserManager::IsAdmin(std::string_view name, std::string_view password) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  return CheckUser(name, password) > 999;
}

int32_t TUserManager::UserCount() {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  return static_cast<int32_t>(users_.size());
}

void TUserManager::ClearUsers() {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  for (int32_t i = UserCount() - 1; i >= 0; --i) users_.erase(users_.begin() + i);
}

int32_t TUserManager::AddUser(std::string_view name, std::string_view password, int32_t level) {
  {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    if (IndexOfUser(name) >= 0) return -1;
  }
  std::string hash = HashPassword(password);  // slow: outside the lock
  return AddHashed(name, std::move(hash), level);
}

int32_t TUserManager::AddHashed(std::string_view name, std::string hash, int32_t level) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  if (IndexOfUser(name) >= 0) return -1;
  users_.push_back(Entry{std::string(name), std::move(hash), level, {}});
  return static_cast<int32_t>(users_.size());
}

void TUserManager::LoadUsers() {
  try {
    soci::session sql;
    OpenSession(sql);
    soci::rowset<soci::row> rows = (sql.prepare << "SELECT * FROM Users");
    for (const soci::row& row : rows) {
      std::string name = ColText(row, "UserName");
      std::string hash = ColRawText(row, "UserPassword");
      int32_t level = ColInt(row, "UserLevel");
      if (!name.empty()) AddHashed(name, std::move(hash), level);
    }
  } catch (...) {
    // The directory keeps what it had and what was added before the failure.
  }
}

}  // namespace lumotra
