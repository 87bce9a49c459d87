#include "data/database.h"

#include <algorithm>
#include <cstdlib>
#include <string_view>

#include "data/dialect.h"
#include "sysinfo/home_folder.h"

namespace lumotra {
namespace {

std::string Env(const char* name) {
  const char* v = std::getenv(name);
  return v ? std::string(v) : std::string();
}

}  // namespace

std::string DatabaseFile() { return HomeFolder() + "DB/db.sqlite"; }

std::string DatabasePassword() { return Env("LUMOTRA_DB_PASSWORD"); }

std::string SqliteConnection(const std::string& file) {
  return "sqlite3://db=\"" + file + "\" timeout=10";  // quoted: the home folder may hold spaces
}

// Where the value of a keyword of a PostgreSQL connection string begins;
// npos when the user did not give the keyword.
size_t KeywordValue(const std::string& connection, std::string_view keyword) {
  for (size_t at = connection.find(keyword); at != std::string::npos;
       at = connection.find(keyword, at + 1)) {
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
    while (end < connection.size() && connection[end] != '\'')
      end += connection[end] == '\\' ? 2 : 1;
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
  for (size_t at = out.find("password"); at != std::string::npos;
       at = out.find("password", at + 1)) {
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

}  // namespace lumotra
