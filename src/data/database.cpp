#include "data/database.h"

#include <fcntl.h>
#include <soci/sqlite3/soci-sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <stdexcept>
#include <string_view>
#include <variant>

#include "data/embedded_sql.h"
#include "data/password_hash.h"
#include "sysinfo/home_folder.h"

namespace lumotra {
namespace {

std::string Env(const char* name) {
  const char* v = std::getenv(name);
  return v ? std::string(v) : std::string();
}


bool WriteSecretFile(const std::string& path, std::string_view text) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return false;
  bool ok = ::fchmod(fd, 0600) == 0;
  std::string line = std::string(text) + "\n";
  ok = ok && ::write(fd, line.data(), line.size()) == ssize_t(line.size());
  ok = ::fsync(fd) == 0 && ok;
  return ::close(fd) == 0 && ok;
}

// Fills a new, empty database on `sql`: schema, seed, root administrator, the
// demo camera's password, in the caller's transaction. Throws on any failure.
void Populate(soci::session& sql, const std::string& root_hash) {
  Engine engine = EngineOf(sql);
  RunScript(sql, SchemaFor(engine) + SeedFor(engine));
  std::string root = "root", hash = root_hash;
  int level = 1000;
  sql << "INSERT INTO Users(UserName, UserPassword, UserLevel) VALUES (:UserName, :UserPassword, :UserLevel)",
      soci::use(root, "UserName"), soci::use(hash, "UserPassword"), soci::use(level, "UserLevel");
  std::string camera_password = DefaultCameraPassword(), demo = "Demo camera";
  sql << "UPDATE Cams SET CameraPassword=:CameraPassword WHERE CameraName=:CameraName",
      soci::use(camera_password, "CameraPassword"), soci::use(demo, "CameraName");
}

std::string SqliteConnection(const std::string& file) {
  return "sqlite3://db=\"" + file + "\" timeout=10";  // quoted: the home folder may hold spaces
}

// SQLite: DB/db.sqlite is built under a private name, then linked into place:
// the database appears whole or not at all, and link() never replaces a file
// that appeared meanwhile. An existing file is never touched.
bool CreateSqliteFile(const std::string& root_hash) {
  const std::string file = DatabaseFile();
  struct stat st;
  if (::lstat(file.c_str(), &st) == 0 || errno != ENOENT) return false;  // never replace
  const std::string folder = HomeFolder() + "DB";
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
    Logger().Error("Database: cannot create the folder " + folder);
    return false;
  }
  std::string temp = folder + "/db.sqlite.new-XXXXXX";
  int fd = ::mkstemp(temp.data());
  if (fd < 0) {
    Logger().Error("Database: cannot create " + file);
    return false;
  }
  ::fchmod(fd, 0600);
  ::close(fd);
  bool created = false;
  try {
    soci::session sql(SqliteConnection(temp));
    soci::transaction transaction(sql);
    Populate(sql, root_hash);
    transaction.commit();
    sql.close();
    created = ::link(temp.c_str(), file.c_str()) == 0;
  } catch (const std::exception& e) {
    Logger().Error(std::string("Database: cannot create ") + file + ": " + e.what());
  }
  ::unlink(temp.c_str());
  ::unlink((temp + "-journal").c_str());
  return created;
}

// A server database: the tables are created when none of them exists, in one
// transaction, under a lock that makes relays starting at once wait for each
// other. Tables that exist in part are left alone.
bool CreateServerTables(const std::string& root_hash) {
  try {
    soci::session sql;
    OpenSession(sql);
    soci::transaction transaction(sql);
    LockFirstStart(sql);
    int present = CountTables(sql, kTableNames);
    if (present == int(std::size(kTableNames))) return false;
    if (present > 0) {
      Logger().Error("Database: " + std::to_string(present) + " of the " + std::to_string(std::size(kTableNames)) +
                     " tables exist; the database is left as it is");
      return false;
    }
    Populate(sql, root_hash);
    transaction.commit();
    return true;
  } catch (const std::exception& e) {
    Logger().Error(std::string("Database: cannot create the tables: ") + MaskSecrets(e.what()));
    return false;
  }
}

}  // namespace

std::string DatabaseFile() { return HomeFolder() + "DB/db.sqlite"; }

std::string DatabasePassword() { return Env("LUMOTRA_DB_PASSWORD"); }

std::string GetConnectionString() {
  std::string other = Env("LUMOTRA_DB_CONNECTION");
  if (!other.empty()) {
    std::string password = DatabasePassword();
    if (!password.empty() && other.rfind("postgresql://", 0) == 0) {
      std::string quoted;
      for (char c : password) {
        if (c == '\\' || c == '\'') quoted += '\\';
        quoted += c;
      }
      other += " password='" + quoted + "'";
    }
    return other;
  }
  // Quoted: the home folder may hold spaces.
  return "sqlite3://db=\"" + DatabaseFile() + "\" timeout=10";
}

std::string DefaultCameraPassword() {
  std::string v = Env("LUMOTRA_CAMERA_PASSWORD");
  return v.empty() ? std::string("mjpg") : v;
}

bool EnsureDatabase(std::string* root_password_out) {
  if (GetConnectionString().rfind("sqlite3://", 0) != 0) return false;  // managed elsewhere
  const std::string file = DatabaseFile();
  struct stat st;
  if (::lstat(file.c_str(), &st) == 0 || errno != ENOENT) return false;  // never replace

  const std::string folder = HomeFolder() + "DB";
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return false;

  std::string password = Env("LUMOTRA_ROOT_PASSWORD");
  if (password.empty()) password = RandomPassword(16);
  std::string hash = HashPassword(password);
  if (hash.empty()) return false;

  // Built under a private name, then linked into place: the database appears
  // whole or not at all, and link() never replaces a file that appeared
  // meanwhile.
  std::string temp = folder + "/db.sqlite.new-XXXXXX";
  int fd = ::mkstemp(temp.data());
  if (fd < 0) return false;
  ::fchmod(fd, 0600);
  ::close(fd);
  bool created = false;
  try {
    Populate(temp, hash);
    created = ::link(temp.c_str(), file.c_str()) == 0;
  } catch (...) {
    created = false;
  }
  ::unlink(temp.c_str());
  ::unlink((temp + "-journal").c_str());
  if (!created) return false;

  WriteSecretFile(folder + "/initial-root-password", password);
  if (root_password_out) *root_password_out = password;
  return true;
}

}  // namespace lumotra
