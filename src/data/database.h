// Where the database is and how to reach it (its creation at first start:
// database_setup.h). Threads: any.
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

// The SOCI connection text of the SQLite database in `file`.
std::string SqliteConnection(const std::string& file);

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

}  // namespace lumotra
