#include "data/database_setup.h"

#include <fcntl.h>
#include <soci/soci.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <set>
#include <stdexcept>
#include <string_view>
#include <vector>

#include "base/log.h"
#include "data/database.h"
#include "data/dialect.h"
#include "data/password_hash.h"
#include "data/session.h"
#include "sysinfo/home_folder.h"

namespace lumotra {
namespace {

// The six tables of the schema.
constexpr std::string_view kTables[] = {"CamManufacturers", "CamModels", "Cams",
                                        "Channels",         "Users",     "Settings"};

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
void Populate(soci::session& sql, const std::string& root_password) {
  std::string hash = HashPassword(root_password);
  if (hash.empty()) throw std::runtime_error("the root password cannot be hashed");
  Engine engine = EngineOf(sql);
  RunScript(sql, SchemaFor(engine) + SeedFor(engine));
  std::string root = "root", key = UserNameKey(root);
  int level = 1000;
  sql << "INSERT INTO Users(UserName, UserPassword, UserLevel, UserNameKey) "
         "VALUES (:UserName, :UserPassword, :UserLevel, :UserNameKey)",
      soci::use(root, "UserName"), soci::use(hash, "UserPassword"), soci::use(level, "UserLevel"),
      soci::use(key, "UserNameKey");
  std::string camera_password = DefaultCameraPassword(), demo = "Demo camera";
  sql << "UPDATE Cams SET CameraPassword=:CameraPassword WHERE CameraName=:CameraName",
      soci::use(camera_password, "CameraPassword"), soci::use(demo, "CameraName");
}

// SQLite: DB/db.sqlite is built under a private name, then linked into place:
// the database appears whole or not at all, and link() never replaces a file
// that appeared meanwhile. An existing file is never touched.
bool CreateSqliteFile(const std::string& root_password) {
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
    Populate(sql, root_password);
    transaction.commit();
    sql.close();
    created = ::link(temp.c_str(), file.c_str()) == 0;
  } catch (const std::exception& e) {
    Logger().Error("Database: cannot create " + LogText(file + ": " + e.what()));
  }
  ::unlink(temp.c_str());
  ::unlink((temp + "-journal").c_str());
  return created;
}

// A server database: the tables are created when none of them exists, in one
// transaction, under a lock that makes relays starting at once wait for each
// other. Tables that exist in part are left alone.
bool CreateServerTables(const std::string& root_password) {
  soci::session sql;
  try {
    OpenSession(sql);
  } catch (...) {
    return false;  // logged there
  }
  try {
    soci::transaction transaction(sql);
    LockFirstStart(sql);
    const int present = CountTables(sql, kTables), all = int(std::size(kTables));
    if (present == all) return false;
    if (present > 0) {
      Logger().Error("Database: " + std::to_string(present) + " of the " + std::to_string(all) +
                     " tables exist; the database is left as it is");
      return false;
    }
    Populate(sql, root_password);
    transaction.commit();
    return true;
  } catch (const std::exception& e) {
    Logger().Error("Database: cannot create the tables: " + LogText(e.what()));
    return false;
  }
}

// Gives a database made before user names were unique its name keys and
// their unique index (see db/schema.sql); one that has the key column has
// the index too and is left as it is. A name that an earlier row already
// spells (ignoring case) keeps no key: the row stays as it was, and one
// warning line names it.
void EnsureUniqueUserNames() {
  soci::session sql;
  try {
    OpenSession(sql);
  } catch (...) {
    return;  // logged there
  }
  try {
    soci::transaction transaction(sql);
    LockFirstStart(sql);
    constexpr std::string_view kUsers[] = {"Users"};
    if (CountTables(sql, kUsers) == 0) return;
    if (HasColumn(sql, "Users", "UserNameKey")) return;  // it came with its index
    sql << "ALTER TABLE Users ADD COLUMN UserNameKey TEXT";
    std::set<std::string> keys;
    std::vector<std::pair<int32_t, std::string>> missing;
    {
      soci::rowset<soci::row> rows =
          (sql.prepare << "SELECT UserID, UserName, UserNameKey FROM Users ORDER BY UserID");
      for (const soci::row& row : rows) {
        if (row.get_indicator("USERNAMEKEY") == soci::i_null)
          missing.emplace_back(ColInt(row, "UserID"), UserNameKey(ColText(row, "UserName")));
        else
          keys.insert(ColRawText(row, "UserNameKey"));
      }
    }
    std::string left;
    for (auto& [id, key] : missing) {
      if (!keys.insert(key).second) {
        left += (left.empty() ? "" : ", ") + std::to_string(id);
        continue;
      }
      sql << "UPDATE Users SET UserNameKey=:UserNameKey WHERE UserID=:UserID",
          soci::use(key, "UserNameKey"), soci::use(id, "UserID");
    }
    sql << "CREATE UNIQUE INDEX UsersByNameKey ON Users(UserNameKey)";
    transaction.commit();
    if (!left.empty())
      Logger().Warn("Database: users " + left +
                    " spell the name of an earlier user (ignoring case); they keep working "
                    "but are not covered by the unique user names");
  } catch (const std::exception& e) {
    Logger().Error("Database: cannot make user names unique: " + LogText(e.what()));
  }
}

}  // namespace

bool EnsureDatabase(std::string* root_password_out) {
  const char* given = std::getenv("LUMOTRA_ROOT_PASSWORD");
  std::string password = given ? given : "";
  const bool generated = password.empty();
  if (generated) password = RandomPassword(16);
  bool created = false;
  if (EngineOf(GetConnectionString()) == Engine::kSqlite)
    created = CreateSqliteFile(password);
  else
    created =
        CreateServerTables(password);  // an engine we cannot use is refused (and logged) there
  EnsureUniqueUserNames();
  if (!created) return false;
  // A supplied password is the administrator's own: it is not copied to disk.
  if (generated) {
    ::mkdir((HomeFolder() + "DB").c_str(), 0700);
    if (!WriteSecretFile(InitialRootPasswordFile(), password))
      Logger().Error("Database: cannot write " + InitialRootPasswordFile());
  }
  if (root_password_out) *root_password_out = password;
  return true;
}

}  // namespace lumotra
