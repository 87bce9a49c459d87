// The database schema and first-start content, compiled into the program
// from db/ so that a home folder needs no copy of them. Any thread.
#pragma once

#include <string_view>

namespace lumotra {

// As written in db/, engine words and pictures still marked: SchemaFor()
// and SeedFor() of data/dialect.h give the text an engine runs.
std::string_view SchemaSql();
std::string_view SeedSql();  // pictures as @BYTES:<hex>@

}  // namespace lumotra
