// The test PostgreSQL server (started by scripts/with-postgres.sh, found
// through LUMOTRA_TEST_PG and LUMOTRA_TEST_PG_PASSWORD) and a private schema
// on it per test, so tests never see each other's tables.
// Threads: the test's.
#pragma once

#include <string>
#include <string_view>

namespace lumotra::testing {

// The server's SOCI connection string without password; empty when no test
// server is configured.
std::string TestPgConnection();
std::string TestPgPassword();
// Why PostgreSQL rows are skipped when TestPgConnection() is empty.
inline constexpr char kNoTestPg[] =
    "LUMOTRA_TEST_PG is not set: PostgreSQL rows skipped (scripts/with-postgres.sh, which scripts/test.sh "
    "uses, starts a server and sets it)";

// A new schema of its own on the test server, dropped with everything in it
// when the object goes. Throws when the server cannot be reached.
class PgSchema {
 public:
  PgSchema();
  ~PgSchema();
  PgSchema(const PgSchema&) = delete;
  PgSchema& operator=(const PgSchema&) = delete;

  // A LUMOTRA_DB_CONNECTION value whose tables live in this schema (the
  // password goes in LUMOTRA_DB_PASSWORD); `port` replaces the server's.
  std::string Connection(int port = 0) const;
  int ServerPort() const;

  // Runs SQL (UTF-8, several statements allowed) in the schema; false with
  // the server's message on failure.
  bool Exec(std::string_view sql, std::string* error = nullptr) const;
  // One value of a query, as text ("" for NULL or failure).
  std::string Scalar(std::string_view sql) const;

 private:
  std::string name_;
};

}  // namespace lumotra::testing
