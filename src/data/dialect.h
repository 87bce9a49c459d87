// What differs between the database engines, kept in this one place: the
// few schema words SQL does not share, the literal for the seed's pictures,
// how a binary column reads back, and how a script of several statements
// runs. Every statement the data layer sends is otherwise the same on both.
// Threads: any (pure functions; RunScript on the caller's own session).
#pragma once

#include <soci/soci.h>

#include <span>
#include <string>
#include <string_view>

namespace lumotra {

enum class Engine { kSqlite, kPostgres, kOther };

// The engine a SOCI connection string ("sqlite3://...", "postgresql://...")
// or a session's backend name ("sqlite3", "postgresql") names.
Engine EngineOf(std::string_view connection_or_backend);
Engine EngineOf(const soci::session& sql);

// The built-in schema and seed, in the engine's spelling.
std::string SchemaFor(Engine engine);
std::string SeedFor(Engine engine);

// The bytes of a binary column as the row holds them: PostgreSQL hands
// bytea out as text ("\x..." hex, or the older escape form).
std::string BlobBytes(Engine engine, std::string raw);

// How many of `tables` exist (names compared ignoring case; PostgreSQL: in
// the session's current schema).
int CountTables(soci::session& sql, std::span<const std::string_view> tables);

// Whether `table` has `column` (names compared ignoring case; our own
// constant names only).
bool HasColumn(soci::session& sql, std::string_view table, std::string_view column);

// Inside a transaction: waits until no other session is creating the tables
// (PostgreSQL; relays that start at once share one server). SQLite creates
// its file under a private name instead, so nothing to do there.
void LockFirstStart(soci::session& sql);

// Runs a script of several statements (no parameters) on an open session.
// Throws with the engine's message on failure.
void RunScript(soci::session& sql, const std::string& script);

}  // namespace lumotra
