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
  std::string pattern = (std::filesystem::temp_directory_path() / "lumotra-data-XXXXXX").string();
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

void HomeFolderTest::Exec(std::string_view sql) {
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(db_file_.c_str(), &db), SQLITE_OK);
  char* error = nullptr;
  int rc = sqlite3_exec(db, std::string(sql).c_str(), nullptr, nullptr, &error);
  std::string what = error ? error : "";
  sqlite3_free(error);
  sqlite3_close(db);
  ASSERT_EQ(rc, SQLITE_OK) << what << " in: " << sql;
}

std::string HomeFolderTest::Scalar(std::string_view sql) {
  sqlite3* db = nullptr;
  std::string out;
  if (sqlite3_open_v2(db_file_.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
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
