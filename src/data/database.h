// Where the database is, how to reach it, and its creation at first start.
// Threads: any (EnsureDatabase: the starting thread, before anything else
// touches the database).
#pragma once

#include <string>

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
// may name another ("postgresql://host=... dbname=..."), to which
// DatabasePassword() is added as "password=".
std::string GetConnectionString();

// HomeFolder() + "DB/initial-root-password": where a generated root password is kept.
std::string InitialRootPasswordFile();

// Creates DatabaseFile() (mode 0600, folder DB/ 0700) from the built-in
// schema and seed when it does not exist. The root administrator's password
// comes from LUMOTRA_ROOT_PASSWORD or is generated; it is returned through
// root_password_out (when not null), and when generated it is also written
// to InitialRootPasswordFile() (mode 0600). Returns true when a database was created; false when one
// already existed (left alone, even if it cannot be opened) or creation failed
// (then no file is left behind).
bool EnsureDatabase(std::string* root_password_out);

}  // namespace lumotra
