// Opening a database session and reading row values, shared by the record
// operations, the documents and the user directory. Every caller owns its
// session for one operation. Threads: any.
#pragma once

#include <soci/soci.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "data/dialect.h"

namespace lumotra {

// Opens `sql` on GetConnectionString(). Throws when the database file is
// absent (SQLite would otherwise create an empty one) or the database cannot
// be opened (server down, login refused, a connection string it cannot use).
// The first failure logs one error line (without secrets); the first success
// after failures logs that the database is back. Column names are matched
// without regard to case.
void OpenSession(soci::session& sql);

// A database or connection message (UTF-8, possibly several lines) as one
// log line: without the statement and values SOCI appends, secrets masked,
// Windows-1251.
std::string LogText(std::string_view utf8);

// Text for the database (UTF-8) from program text (Windows-1251).
std::string DbText(std::string_view cp1251);

// Column readers by name, case ignored. NULL gives "", 0 or false; a missing
// column or a value that does not convert throws.
std::string ColText(const soci::row& row, std::string_view name);  // Windows-1251
int32_t ColInt(const soci::row& row, std::string_view name);
bool ColBool(const soci::row& row, std::string_view name);
std::string ColBlob(const soci::row& row, std::string_view name, Engine engine);  // raw bytes
// Raw UTF-8 text as stored (password hashes).
std::string ColRawText(const soci::row& row, std::string_view name);

// Lower-case by the Windows-1251 rules (Latin and Cyrillic), applied to UTF-8
// text; characters outside Windows-1251 are kept. The same on every engine,
// whatever the server's own locale would fold.
std::string Utf8LowerCase(std::string_view utf8);
// The Users.UserNameKey of a name (program text): the name folded as above,
// UTF-8. User names are unique by it.
std::string UserNameKey(std::string_view cp1251_name);

}  // namespace lumotra
