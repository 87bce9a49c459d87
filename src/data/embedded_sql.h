// The database schema and first-start content, compiled into the program
// from db/ so that a home folder needs no copy of them. Any thread.
#pragma once

#include <string_view>

namespace lumotra {

std::string_view SchemaSql();
std::string_view SeedSql();  // model pictures included

}  // namespace lumotra
