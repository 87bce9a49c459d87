// Where the database is, how to reach it, and its creation at first start.
// Threads: any (EnsureDatabase: the starting thread, before anything else
// touches the database).
#pragma once

#include <string>
#include <string_view>

namespace lumotra {

// HomeFolder() + "DB/db.sqlite".
std::string DatabaseFile();

// The database password setting: environment LUMOTRA_DB_PASSWORD, empty by
// default. Passed to engines that have passwords; never logged.
std::string DatabasePassword();

// The password a camera uses until one is set for it, and the one the seeded
// demo camera gets: environment LUMOTRA_CAMERA_PASSWORD, "mjpg" by default.
std::string DefaultCameraPassword();

// The SOCI connection text, "<backend>://<parameters>". SQLite on
// DatabaseFile() by default; the environment variable LUMOTRA_DB_CONNECTION
// may name a PostgreSQL server instead ("postgresql://host=... dbname=...
// user=..."), to which "client_encoding=UTF8" and "connect_timeout=10" are
// added unless given, and DatabasePassword() as "password=". Holds the
// password: never log it (see MaskSecrets).
std::string GetConnectionString();

// `text` with every password=... value of a connection string and every
// occurrence of DatabasePassword() replaced by "***": for log lines.
std::string MaskSecrets(std::string_view text);

// Where the database is, for people: the SQLite file, or the PostgreSQL
// connection string without its password.
std::string DatabaseLocation();

// HomeFolder() + "DB/initial-root-password": where a generated root password is kept.
std::string InitialRootPasswordFile();

// Creates the database from the built-in schema and seed when it does not
// exist: for SQLite the file DatabaseFile() (mode 0600, folder DB/ 0700),
// for PostgreSQL the six tables, when none of them exists, in one
// transaction. The root administrator's password comes from
// LUMOTRA_ROOT_PASSWORD or is generated; it is returned through
// root_password_out (when not null), and when generated it is also written
// to InitialRootPasswordFile() (mode 0600). Returns true when a database was
// created; false when one already existed (left alone, even if it cannot be
// opened, or on PostgreSQL when only some of the tables exist) or creation
// failed (then nothing is left behind). Failures are logged. Either way a
// database made before user names were unique gets its unique name keys.
bool EnsureDatabase(std::string* root_password_out);

}  // namespace lumotra
