// Test helpers for the data layer: a temporary home folder with its own
// database. Threads: the test's.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace lumotra::testing {

// A fresh home folder (LUMOTRA_HOME) for each test, removed afterwards.
class HomeFolderTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Creates DB/db.sqlite from the built-in schema and seed.
  void CreateSeededDatabase();
  // Creates DB/db.sqlite holding only the schema (no rows).
  void CreateEmptyDatabase();
  // Runs SQL (UTF-8) directly on the database file; fails the test on error.
  void Exec(std::string_view sql);
  // The same, reporting failure instead of failing the test.
  bool TryExec(std::string_view sql);
  // One value of a query, as text ("" for NULL).
  std::string Scalar(std::string_view sql);

  std::string home_;
  std::string db_file_;
};

// Runs SQL (UTF-8) directly on the database file `db_file`; false on error.
bool ExecSql(const std::string& db_file, std::string_view sql);
// One value of a query on `db_file`, as UTF-8 text ("" for NULL or no row).
std::string ScalarSql(const std::string& db_file, std::string_view sql);

// Windows-1251 from UTF-8, for readable expectations.
std::string W(std::string_view utf8);

}  // namespace lumotra::testing
