#include "data/database.h"

#include <fcntl.h>
#include <soci/soci.h>
#include <soci/sqlite3/soci-sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string_view>

#include "data/embedded_sql.h"
#include "data/password_hash.h"
#include "sysinfo/home_folder.h"

namespace lumotra {
namespace {

std::string Env(const char* name) {
  const char* v = std::getenv(name);
  return v ? std::string(v) : std::string();
}

// The password the seeded demo camera expects: the same setting the camera
// side uses for its default camera password.
std::string DemoCameraPassword() {
  std::string v = Env("LUMOTRA_CAMERA_PASSWORD");
  return v.empty() ? std::string("demo") : v;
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

// Fills the new database file at `path`: schema, seed, root administrator,
// the demo camera's password. Throws on any failure.
void Populate(const std::string& path, const std::string& root_hash) {
  soci::session sql("sqlite3", "db=" + path);
  auto* conn = static_cast<soci::sqlite3_session_backend*>(sql.get_backend())->conn_;
  std::string script = "BEGIN;\n";
  script += SchemaSql();
  script += SeedSql();
  char* error = nullptr;
  if (sqlite_api::sqlite3_exec(conn, script.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
    std::string what = error ? error : "schema failed";
    sqlite_api::sqlite3_free(error);
    throw std::runtime_error(what);
  }
  std::string root = "root";
  int level = 1000;
  sql << "INSERT INTO Users(UserName, UserPassword, UserLevel) VALUES (:UserName, :UserPassword, :UserLevel)",
      soci::use(root, "UserName"), soci::use(root_hash, "UserPassword"), soci::use(level, "UserLevel");
  std::string cam_password = DemoCameraPassword();
  std::string demo = "Demo camera";
  sql << "UPDATE Cams SET CameraPassword=:CameraPassword WHERE CameraName=:CameraName",
      soci::use(cam_password, "CameraPassword"), soci::use(demo, "CameraName");
  sql << "COMMIT";
}

}  // namespace

std::string DatabaseFile() { return HomeFolder() + "DB/db.sqlite"; }

std::string DatabasePassword() { return Env("LUMOTRA_DB_PASSWORD"); }

std::string GetConnectionString() {
  std::string other = Env("LUMOTRA_DB_CONNECTION");
  if (!other.empty()) {
    std::string password = DatabasePassword();
    if (!password.empty() && other.rfind("postgresql://", 0) == 0)
      other += " password='" + password + "'";
    return other;
  }
  return "sqlite3://db=" + DatabaseFile() + " timeout=10";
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
