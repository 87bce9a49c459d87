// Test helpers for the data layer: a temporary home folder with its own
// database, on SQLite or on the test PostgreSQL server. Threads: the test's.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <string_view>

#include "data/pg_support.h"

namespace lumotra::testing {

enum class Backend { kSqlite, kPostgres };

// "SQLite" / "PostgreSQL", for the names of parameterised tests.
std::string BackendName(const ::testing::TestParamInfo<Backend>& info);

// A fresh home folder (LUMOTRA_HOME) for each test, removed afterwards, and
// the data layer pointed at a database of the test's backend: DB/db.sqlite in
// that folder, or a private schema on the test PostgreSQL server (the rows of
// a PostgreSQL test are skipped when no server is configured).
class HomeFolderTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  // SQLite unless a parameterised fixture says otherwise.
  virtual Backend TestBackend() const { return Backend::kSqlite; }

  bool OnPostgres() const { return backend_ == Backend::kPostgres; }

  // Creates the database through the first-start path (schema, seed, root).
  void CreateSeededDatabase();
  // Creates the tables only (no rows).
  void CreateEmptyDatabase();
  // Points the data layer at a database that cannot be reached: SQLite's
  // file stays absent; PostgreSQL gets a loopback port where nothing listens.
  void MakeDatabaseUnreachable();
  // Runs SQL (UTF-8) directly on the database; fails the test on error.
  void Exec(std::string_view sql);
  // The same, reporting failure instead of failing the test.
  bool TryExec(std::string_view sql);
  // One value of a query, as text ("" for NULL). Booleans read "1" or "0".
  std::string Scalar(std::string_view sql);

  std::string home_;
  std::string db_file_;
  Backend backend_ = Backend::kSqlite;
  std::unique_ptr<PgSchema> schema_;  // PostgreSQL only
};

// The same fixture, run once per backend.
class BackendTest : public HomeFolderTest, public ::testing::WithParamInterface<Backend> {
 protected:
  Backend TestBackend() const override { return GetParam(); }
};

#define LUMOTRA_ON_EVERY_BACKEND(Fixture)                                                          \
  INSTANTIATE_TEST_SUITE_P(, Fixture,                                                              \
                           ::testing::Values(::lumotra::testing::Backend::kSqlite,                 \
                                             ::lumotra::testing::Backend::kPostgres),              \
                           ::lumotra::testing::BackendName)

// Windows-1251 from UTF-8, for readable expectations.
std::string W(std::string_view utf8);

}  // namespace lumotra::testing
