# Writes a C++ source holding schema.sql and seed.sql, with every
# @PHOTO:name@ in the seed replaced by @BYTES:<hex of photos/name.jpg>@,
# which the program writes as the engine's binary literal. Run as: cmake -DDB_DIR=<db> -DOUT=<file.cpp> -P embed.cmake
file(READ ${DB_DIR}/schema.sql schema)
file(READ ${DB_DIR}/seed.sql seed)
string(REGEX MATCHALL "@PHOTO:[a-z0-9_]+@" photos "${seed}")
list(REMOVE_DUPLICATES photos)
foreach(token ${photos})
  string(REGEX REPLACE "@PHOTO:([a-z0-9_]+)@" "\\1" name "${token}")
  file(READ ${DB_DIR}/photos/${name}.jpg hex HEX)
  string(REPLACE "${token}" "@BYTES:${hex}@" seed "${seed}")
endforeach()
foreach(text schema seed)
  if("${${text}}" MATCHES "\\)lumotra_sql\"")
    message(FATAL_ERROR "${text}.sql holds the literal's end marker")
  endif()
endforeach()
file(WRITE ${OUT}.tmp "// Generated from db/schema.sql and db/seed.sql; do not edit.
#include \"data/embedded_sql.h\"

namespace lumotra {

std::string_view SchemaSql() {
  return R\"lumotra_sql(${schema})lumotra_sql\";
}

std::string_view SeedSql() {
  return R\"lumotra_sql(${seed})lumotra_sql\";
}

}  // namespace lumotra
")
file(COPY_FILE ${OUT}.tmp ${OUT} ONLY_IF_DIFFERENT)
