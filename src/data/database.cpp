#include "data/database.h"

#include <fcntl.h>
#include <soci/soci.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <set>
#include <stdexcept>
#include <string_view>

#include "base/log.h"
#include "data/dialect.h"
#include "data/password_hash.h"
#include "data/session.h"
#include "sysinfo/home_folder.h"

namespace lumotra {
namespace {

std::string Env(const char* name) {
  const char* v = std::getenv(name);
  return v ? std::string(v) : std::string();
}

// The six tables of the schema.
constexpr std::string_view kTables[] = {"CamManufacturers", "CamModels", "Cams", "Channels", "Users", "Settings"};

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

std::string SqliteConnection(const std::string& file) {
  return "sqlite3://db=\"" + file + "\" timeout=10";  // quoted: the home folder may hold spaces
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

std::string DatabaseFile() { return HomeFolder() + "DB/db.sqlite"; }

std::string DatabasePassword() { return Env("LUMOTRA_DB_PASSWORD"); }

// Where the value of a keyword of a PostgreSQL connection string begins;
// npos when the user did not give the keyword.
size_t KeywordValue(const std::string& connection, std::string_view keyword) {
  for (size_t at = connection.find(keyword); at != std::string::npos; at = connection.find(keyword, at + 1)) {
    bool starts = at == 0 || connection[at - 1] == ' ' || connection[at - 1] == '/';
    size_t after = connection.find_first_not_of(' ', at + keyword.size());
    if (starts && after != std::string::npos && connection[after] == '=')
      return std::min(connection.find_first_not_of(' ', after + 1), connection.size());
  }
  return std::string::npos;
}

// A keyword of a PostgreSQL connection string, given by the user already?
bool HasKeyword(const std::string& connection, std::string_view keyword) {
  return KeywordValue(connection, keyword) != std::string::npos;
}

// Adds the statement limit to the server options: beside options the user
// gave (a search_path, say), unless they set a limit of their own.
void AddStatementTimeout(std::string& connection) {
  constexpr std::string_view kLimit = "-c statement_timeout=10000";
  if (connection.find("statement_timeout") != std::string::npos) return;
  const size_t value = KeywordValue(connection, "options");
  if (value == std::string::npos) {
    connection += " options='" + std::string(kLimit) + "'";
  } else if (value < connection.size() && connection[value] == '\'') {
    size_t end = value + 1;
    while (end < connection.size() && connection[end] != '\'') end += connection[end] == '\\' ? 2 : 1;
    connection.insert(std::min(end, connection.size()), " " + std::string(kLimit));
  } else {
    const size_t end = std::min(connection.find(' ', value), connection.size());
    connection.insert(end, " " + std::string(kLimit) + "'");
    connection.insert(value, "'");
  }
}

std::string GetConnectionString() {
  std::string other = Env("LUMOTRA_DB_CONNECTION");
  if (other.empty()) return SqliteConnection(DatabaseFile());
  if (EngineOf(other) != Engine::kPostgres) return other;
  // Texts cross as UTF-8 whatever the server's default; a server that does
  // not answer costs an operation 10 s at most, not the system's TCP time-out.
  if (!HasKeyword(other, "client_encoding")) other += " client_encoding=UTF8";
  if (!HasKeyword(other, "connect_timeout")) other += " connect_timeout=10";
  // A server that stops answering fails the operation after a limit instead
  // of holding it (and the request, and the lock it may hold) for ever: a
  // statement the server works on is cancelled by the server after 10 s;
  // a server or a network that has gone silent is found by the keepalives
  // (idle connection) or by the unacknowledged-data limit (sending).
  AddStatementTimeout(other);
  if (!HasKeyword(other, "keepalives"))
    other += " keepalives=1 keepalives_idle=5 keepalives_interval=2 keepalives_count=3";
  if (!HasKeyword(other, "tcp_user_timeout")) other += " tcp_user_timeout=10000";
  std::string password = DatabasePassword();
  if (!password.empty()) {
    std::string quoted;
    for (char c : password) {
      if (c == '\\' || c == '\'') quoted += '\\';
      quoted += c;
    }
    other += " password='" + quoted + "'";
  }
  return other;
}

std::string MaskSecrets(std::string_view text) {
  std::string out(text);
  // password=value or password='quoted value' (libpq's connection strings)
  for (size_t at = out.find("password"); at != std::string::npos; at = out.find("password", at + 1)) {
    size_t eq = out.find_first_not_of(' ', at + 8);
    if (eq == std::string::npos || out[eq] != '=') continue;
    size_t begin = out.find_first_not_of(' ', eq + 1), end = begin;
    if (begin == std::string::npos) break;
    if (out[begin] == '\'') {
      for (end = begin + 1; end < out.size() && out[end] != '\''; ++end)
        if (out[end] == '\\') ++end;
      end = std::min(end + 1, out.size());
    } else {
      end = std::min(out.find_first_of(" \t\r\n", begin), out.size());
    }
    out.replace(begin, end - begin, "***");
  }
  const std::string password = DatabasePassword();
  if (!password.empty())
    for (size_t at = out.find(password); at != std::string::npos; at = out.find(password, at + 3))
      out.replace(at, password.size(), "***");
  return out;
}

std::string DatabaseLocation() {
  std::string connection = GetConnectionString();
  if (EngineOf(connection) == Engine::kSqlite) return DatabaseFile();
  return MaskSecrets(connection);
}

std::string InitialRootPasswordFile() { return HomeFolder() + "DB/initial-root-password"; }

std::string DefaultCameraPassword() {
  std::string v = Env("LUMOTRA_CAMERA_PASSWORD");
  return v.empty() ? std::string("mjpg") : v;
}

bool EnsureDatabase(std::string* root_password_out) {
  std::string password = Env("LUMOTRA_ROOT_PASSWORD");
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
