// In-memory user directory: name, password hash and level of every user, so
// that each request's credentials are checked without the database.
// Threads: any; every operation takes the directory's recursive lock.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace lumotra {

class TUserManager {
 public:
  TUserManager();
  ~TUserManager();
  TUserManager(const TUserManager&) = delete;
  TUserManager& operator=(const TUserManager&) = delete;

  // Position of the first entry named exactly `name` (case-sensitive), or -1.
  int32_t IndexOfUser(std::string_view name);
  // The entry's level when name and password match, else -1.
  int32_t CheckUser(std::string_view name, std::string_view password);
  // CheckUser(...) > 999.
  bool IsAdmin(std::string_view name, std::string_view password);
  int32_t UserCount();
  void ClearUsers();
  // Adds a user with a password as entered (hashed here). -1 when the name is
  // already present (nothing changes), else the new number of entries.
  int32_t AddUser(std::string_view name, std::string_view password, int32_t level);
  // Appends the rows of the Users table (stored hashes); empty names are
  // skipped and the first of duplicate names wins. Does not clear first.
  // Database failures leave the entries added so far.
  void LoadUsers();

 private:
  struct Entry {
    std::string name;
    std::string hash;      // crypt(3) string as stored
    int32_t level = 0;
    std::string verified;  // keyed digest of the last password that matched
  };

  int32_t AddHashed(std::string_view name, std::string hash, int32_t level);

  std::recursive_mutex lock_;
  std::vector<Entry> users_;
};

}  // namespace lumotra
