#include "data/data_support.h"

#include <sqlite3.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>

#include "data/database.h"
#include "data/embedded_sql.h"
#include "text/cp1251.h"

namespace lumotra::testing {

void HomeFolderTest::SetUp() {
  std::string pattern = (std::filesystem::temp_directory_path() / "lumotra data-XXXXXX").string();
  ASSERT_NE(mkdtemp(pattern.data()), nullptr);
  home_ = pattern + "/";
  setenv("LUMOTRA_HOME", home_.c_str(), 1);
  unsetenv("LUMOTRA_DB_CONNECTION");
  unsetenv("LUMOTRA_ROOT_PASSWORD");
  db_file_ = home_ + "DB/db.sqlite";
}

void HomeFolderTest::TearDown() {
  std::error_code ec;
  std::filesystem::remove_all(home_, ec);
  unsetenv("LUMOTRA_HOME");
}

void HomeFolderTest::CreateSeededDatabase() {
  setenv("LUMOTRA_ROOT_PASSWORD", "root-secret", 1);
  ASSERT_TRUE(EnsureDatabase(nullptr));
  unsetenv("LUMOTRA_ROOT_PASSWORD");
}

void HomeFolderTest::CreateEmptyDatabase() {
  std::filesystem::create_directories(home_ + "DB");
  Exec(std::string(SchemaSql()));
}

namespace {

int RunSql(const std::string& file, std::string_view sql, std::string* what) {
  sqlite3* db = nullptr;
  int rc = sqlite3_open(file.c_str(), &db);
  if (rc == SQLITE_OK) {
    char* error = nullptr;
    rc = sqlite3_exec(db, std::string(sql).c_str(), nullptr, nullptr, &error);
    if (error) *what = error;
    sqlite3_free(error);
  }
  sqlite3_close(db);
  return rc;
}

}  // namespace

void HomeFolderTest::Exec(std::string_view sql) {
  std::string what;
  ASSERT_EQ(RunSql(db_file_, sql, &what), SQLITE_OK) << what << " in: " << sql;
}

bool HomeFolderTest::TryExec(std::string_view sql) { return ExecSql(db_file_, sql); }

std::string HomeFolderTest::Scalar(std::string_view sql) { return ScalarSql(db_file_, sql); }

bool ExecSql(const std::string& db_file, std::string_view sql) {
  std::string what;
  return RunSql(db_file, sql, &what) == SQLITE_OK;
}

std::string ScalarSql(const std::string& db_file, std::string_view sql) {
  sqlite3* db = nullptr;
  std::string out;
  if (sqlite3_open_v2(db_file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db, std::string(sql).c_str(), -1, &st, nullptr) == SQLITE_OK &&
        sqlite3_step(st) == SQLITE_ROW) {
      const unsigned char* text = sqlite3_column_text(st, 0);
      if (text) out.assign(reinterpret_cast<const char*>(text), sqlite3_column_bytes(st, 0));
    }
    sqlite3_finalize(st);
  }
  sqlite3_close(db);
  return out;
}

std::string W(std::string_view utf8) { return Utf8ToCp1251(utf8); }

}  // namespace lumotra::testing
