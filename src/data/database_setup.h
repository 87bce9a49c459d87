// The database's creation at first start, from the built-in schema and seed.
// Threads: the starting thread, before anything else touches the database.
#pragma once

#include <string>

namespace lumotra {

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
