#include "data/data_support.h"

#include <sqlite3.h>

#include <cstdlib>
#include <filesystem>

#include "data/database_setup.h"
#include "data/dialect.h"
#include "support/loopback.h"
#include "support/skip.h"
#include "text/cp1251.h"

namespace lumotra::testing {

std::string BackendName(const ::testing::TestParamInfo<Backend>& info) {
  return info.param == Backend::kPostgres ? "PostgreSQL" : "SQLite";
}

void HomeFolderTest::SetUp() {
  std::string pattern = (std::filesystem::temp_directory_path() / "lumotra data-XXXXXX").string();
  ASSERT_NE(mkdtemp(pattern.data()), nullptr);
  home_ = pattern + "/";
  setenv("LUMOTRA_HOME", home_.c_str(), 1);
  unsetenv("LUMOTRA_DB_CONNECTION");
  unsetenv("LUMOTRA_DB_PASSWORD");
  unsetenv("LUMOTRA_ROOT_PASSWORD");
  db_file_ = home_ + "DB/db.sqlite";
  backend_ = TestBackend();
  if (backend_ == Backend::kPostgres) {
    LUMOTRA_SKIP_UNLESS(!TestPgConnection().empty(), kNoTestPg);
    schema_ = std::make_unique<PgSchema>();
    setenv("LUMOTRA_DB_CONNECTION", schema_->Connection().c_str(), 1);
    setenv("LUMOTRA_DB_PASSWORD", TestPgPassword().c_str(), 1);
  }
}

void HomeFolderTest::TearDown() {
  schema_.reset();
  unsetenv("LUMOTRA_DB_CONNECTION");
  unsetenv("LUMOTRA_DB_PASSWORD");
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
  Exec(SchemaFor(OnPostgres() ? Engine::kPostgres : Engine::kSqlite));
}

void HomeFolderTest::MakeDatabaseUnreachable() {
  if (!OnPostgres()) return;
  // A reserved port nothing listens on: refused at once, like a server that is down.
  const int port = FreePort();
  setenv("LUMOTRA_DB_CONNECTION", schema_->Connection(port).c_str(), 1);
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
  if (OnPostgres()) {
    ASSERT_TRUE(schema_->Exec(sql, &what)) << what << " in: " << sql;
  } else {
    ASSERT_EQ(RunSql(db_file_, sql, &what), SQLITE_OK) << what << " in: " << sql;
  }
}

bool HomeFolderTest::TryExec(std::string_view sql) {
  std::string what;
  if (OnPostgres()) return schema_->Exec(sql, &what);
  return RunSql(db_file_, sql, &what) == SQLITE_OK;
}

std::string HomeFolderTest::Scalar(std::string_view sql) {
  if (OnPostgres()) {
    std::string value = schema_->Scalar(sql);
    return value == "t" ? "1" : value == "f" ? "0" : value;
  }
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
