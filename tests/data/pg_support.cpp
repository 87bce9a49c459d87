/*
 * Gives a test its own PostgreSQL schema and runs SQL in it through libpq. Each call that runs SQL
 * opens a new connection with the schema as its search_path and closes it on return, so a SET or
 * an open transaction does not reach the next call. The connection string and password are read
 * from the environment at each use. Failing to create the schema throws, while dropping it ignores
 * errors.
 */
#include "data/pg_support.h"

#include <libpq-fe.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <random>
#include <regex>
#include <stdexcept>

namespace lumotra::testing {
namespace {

std::string Env(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

// Quotes a value for a libpq connection string: a'b becomes 'a\'b', and spaces stay part of the
// value.
std::string Quoted(const std::string& value) {
  std::string out = "'";
  for (char c : value) {
    if (c == '\\' || c == '\'') out += '\\';
    out += c;
  }
  return out + "'";
}

using Conn = std::unique_ptr<PGconn, void (*)(PGconn*)>;
using Result = std::unique_ptr<PGresult, void (*)(PGresult*)>;

// A libpq connection to the test server, in `schema` when given.
Conn Connect(const std::string& schema) {
  std::string conninfo = TestPgConnection();
  conninfo.erase(0, conninfo.find("://") + 3);
  conninfo += " password=" + Quoted(TestPgPassword());
  if (!schema.empty()) conninfo += " options=" + Quoted("-csearch_path=" + schema);
  Conn conn(PQconnectdb(conninfo.c_str()), &PQfinish);
  // libpq returns a connection object even for a refused login; the message is copied out of it
  // before unwinding frees it.
  if (PQstatus(conn.get()) != CONNECTION_OK)
    throw std::runtime_error(std::string("test PostgreSQL server: ") + PQerrorMessage(conn.get()));
  PQsetNoticeProcessor(conn.get(), [](void*, const char*) {}, nullptr);
  return conn;
}

bool Run(PGconn* conn, std::string_view sql, std::string* error) {
  // The copy gives PQexec the terminating NUL that a string_view need not have.
  Result r(PQexec(conn, std::string(sql).c_str()), &PQclear);
  ExecStatusType status = PQresultStatus(r.get());
  if (status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK) return true;
  if (error) *error = PQresultErrorMessage(r.get());
  return false;
}

}  // namespace

std::string TestPgConnection() { return Env("LUMOTRA_TEST_PG"); }
std::string TestPgPassword() { return Env("LUMOTRA_TEST_PG_PASSWORD"); }

PgSchema::PgSchema() {
  static std::atomic<int> counter{0};
  std::random_device random;
  // The pid separates processes, the counter separates objects within one, and the random part
  // makes a clash with a schema left by an earlier run unlikely.
  name_ = "lumotra_test_" + std::to_string(getpid()) + "_" + std::to_string(++counter) + "_" +
          std::to_string(random() % 1000000);
  std::string error;
  if (!Run(Connect("").get(), "CREATE SCHEMA " + name_, &error))
    throw std::runtime_error("cannot create the schema " + name_ + ": " + error);
}

PgSchema::~PgSchema() {
  // Connect throws when the server is gone, and an exception leaving a destructor would end the
  // program.
  try {
    Run(Connect("").get(), "DROP SCHEMA IF EXISTS " + name_ + " CASCADE", nullptr);
  } catch (...) {
  }
}

int PgSchema::ServerPort() const {
  std::smatch m;
  std::string conn = TestPgConnection();
  return std::regex_search(conn, m, std::regex(R"((^|[ /])port=(\d+))")) ? std::stoi(m[2]) : 5432;
}

std::string PgSchema::Connection(int port) const {
  std::string conn = TestPgConnection();
  if (port != 0) {
    const std::regex given(R"((^|[ /])port=\d+)");
    // $1 puts back the separator matched in front of "port=".
    conn = std::regex_search(conn, given) ? std::regex_replace(conn, given, "$1port=" + std::to_string(port))
                                          : conn + " port=" + std::to_string(port);
  }
  return conn + " options=" + Quoted("-csearch_path=" + name_);
}

bool PgSchema::Exec(std::string_view sql, std::string* error) const {
  try {
    return Run(Connect(name_).get(), sql, error);
  } catch (const std::exception& e) {
    if (error) *error = e.what();
    return false;
  }
}

std::string PgSchema::Scalar(std::string_view sql) const {
  try {
    Conn conn = Connect(name_);
    Result r(PQexec(conn.get(), std::string(sql).c_str()), &PQclear);
    if (PQresultStatus(r.get()) != PGRES_TUPLES_OK || PQntuples(r.get()) < 1 || PQgetisnull(r.get(), 0, 0))
      return "";
    return PQgetvalue(r.get(), 0, 0);
  } catch (...) {
    return "";
  }
}

}  // namespace lumotra::testing
