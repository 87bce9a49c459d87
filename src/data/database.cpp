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

class SqliteFile {
 public:
  // Opens an existing file by its exact path (no connection-text parsing).
  explicit SqliteFile(const std::string& path) {
    if (sqlite_api::sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK)
      Fail("cannot open the new database");
  }
  ~SqliteFile() { sqlite_api::sqlite3_close(db_); }

  void Script(const std::string& sql) {
    char* error = nullptr;
    if (sqlite_api::sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
      std::string what = error ? error : "script failed";
      sqlite_api::sqlite3_free(error);
      Fail(what);
    }
  }

  // Runs one statement with its positional text or integer parameters.
  void Run(const char* sql, std::initializer_list<std::variant<std::string, int>> params) {
    sqlite_api::sqlite3_stmt* st = nullptr;
    if (sqlite_api::sqlite3_prepare_v2(db_, sql, -1, &st, nullptr) != SQLITE_OK) Fail("prepare failed");
    int i = 0;
    for (const auto& p : params) {
      ++i;
      if (const auto* text = std::get_if<std::string>(&p))
        sqlite_api::sqlite3_bind_text(st, i, text->data(), int(text->size()),
                                      reinterpret_cast<sqlite_api::sqlite3_destructor_type>(-1));
      else
        sqlite_api::sqlite3_bind_int(st, i, std::get<int>(p));
    }
    int rc = sqlite_api::sqlite3_step(st);
    sqlite_api::sqlite3_finalize(st);
    if (rc != SQLITE_DONE) Fail("statement failed");
  }

 private:
  [[noreturn]] void Fail(const std::string& what) { throw std::runtime_error(what); }
  sqlite_api::sqlite3* db_ = nullptr;
};

// Fills the new database file at `path`: schema, seed, root administrator,
// the demo camera's password, in one transaction. Throws on any failure.
void Populate(const std::string& path, const std::string& root_hash) {
  SqliteFile db(path);
  db.Script("BEGIN;\n" + std::string(SchemaSql()) + std::string(SeedSql()));
  db.Run("INSERT INTO Users(UserName, UserPassword, UserLevel) VALUES (?, ?, ?)",
         {std::string("root"), root_hash, 1000});
  db.Run("UPDATE Cams SET CameraPassword=? WHERE CameraName=?",
         {DefaultCameraPassword(), std::string("Demo camera")});
  db.Script("COMMIT;");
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

std::string InitialRootPasswordFile() { return HomeFolder() + "DB/initial-root-password"; }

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
  const bool generated = password.empty();
  if (generated) password = RandomPassword(16);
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

  // A supplied password is the administrator's own: it is not copied to disk.
  if (generated) WriteSecretFile(InitialRootPasswordFile(), password);
  if (root_password_out) *root_password_out = password;
  return true;
}

}  // namespace lumotra
