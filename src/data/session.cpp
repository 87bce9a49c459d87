#include "data/session.h"

#include <soci/sqlite3/soci-sqlite3.h>
#include <sys/stat.h>

#include <charconv>
#include <cmath>
#include <stdexcept>

#include "data/database.h"
#include "text/cp1251.h"

namespace lumotra {
namespace {

using sqlite_api::sqlite3;
using sqlite_api::sqlite3_context;
using sqlite_api::sqlite3_value;

void SqlLower(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
  if (argc != 1 || sqlite_api::sqlite3_value_type(argv[0]) == SQLITE_NULL) {
    sqlite_api::sqlite3_result_null(ctx);
    return;
  }
  const auto* text = reinterpret_cast<const char*>(sqlite_api::sqlite3_value_text(argv[0]));
  int len = sqlite_api::sqlite3_value_bytes(argv[0]);
  std::string lowered = Utf8LowerCase(std::string_view(text ? text : "", size_t(len)));
  sqlite_api::sqlite3_result_text(ctx, lowered.data(), int(lowered.size()),
                                  reinterpret_cast<sqlite_api::sqlite3_destructor_type>(-1));
}

std::string Upper(std::string_view name) {
  std::string out(name);
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = char(c - 32);
  return out;
}

const soci::row& CheckColumn(const soci::row& row, const std::string& name) {
  row.get_properties(name);  // throws when the column is missing
  return row;
}

// The SQLite handle under a SOCI session known to be SQLite's.
sqlite3* SqliteHandle(soci::session& sql) {
  return static_cast<soci::sqlite3_session_backend*>(sql.get_backend())->conn_;
}

}  // namespace

void OpenSession(soci::session& sql) {
  std::string conn = GetConnectionString();
  bool sqlite = conn.rfind("sqlite3://", 0) == 0;
  if (sqlite) {
    struct stat st;
    std::string file = DatabaseFile();
    if (stat(file.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
      throw std::runtime_error("database file missing");
  }
  sql.open(conn);
  sql.uppercase_column_names(true);
  if (sqlite) {
    sqlite_api::sqlite3_create_function(SqliteHandle(sql), "lower", 1,
                                        SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr,
                                        &SqlLower, nullptr, nullptr);
  }
}

std::string DbText(std::string_view cp1251) { return Cp1251ToUtf8(cp1251); }

std::string ColRawText(const soci::row& row, std::string_view name) {
  std::string key = Upper(name);
  if (row.get_indicator(key) == soci::i_null) return {};
  const soci::column_properties& props = row.get_properties(key);
  switch (props.get_data_type()) {
    case soci::dt_string:
    case soci::dt_xml:
    case soci::dt_blob:
      return row.get<std::string>(key);
    case soci::dt_integer:
      return std::to_string(row.get<int>(key));
    case soci::dt_long_long:
      return std::to_string(row.get<long long>(key));
    case soci::dt_unsigned_long_long:
      return std::to_string(row.get<unsigned long long>(key));
    case soci::dt_double: {
      double d = row.get<double>(key);
      if (d == std::floor(d) && std::fabs(d) < 1e15) return std::to_string((long long)d);
      return std::to_string(d);
    }
    default:
      throw std::runtime_error("column " + key + " is not text");
  }
}

std::string ColText(const soci::row& row, std::string_view name) {
  return Utf8ToCp1251(ColRawText(row, name));
}

int32_t ColInt(const soci::row& row, std::string_view name) {
  std::string key = Upper(name);
  if (CheckColumn(row, key).get_indicator(key) == soci::i_null) return 0;
  long long v = 0;
  switch (row.get_properties(key).get_data_type()) {
    case soci::dt_integer:
      v = row.get<int>(key);
      break;
    case soci::dt_long_long:
      v = row.get<long long>(key);
      break;
    case soci::dt_unsigned_long_long:
      v = static_cast<long long>(row.get<unsigned long long>(key));
      break;
    case soci::dt_double: {
      double d = row.get<double>(key);
      if (d != std::floor(d)) throw std::runtime_error("column " + key + " is not an integer");
      v = static_cast<long long>(d);
      break;
    }
    case soci::dt_string: {
      std::string s = row.get<std::string>(key);
      auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
      if (ec != std::errc() || end != s.data() + s.size() || s.empty())
        throw std::runtime_error("column " + key + " is not an integer");
      break;
    }
    default:
      throw std::runtime_error("column " + key + " is not an integer");
  }
  if (v < INT32_MIN || v > INT32_MAX) throw std::runtime_error("column " + key + " out of range");
  return static_cast<int32_t>(v);
}

bool ColBool(const soci::row& row, std::string_view name) { return ColInt(row, name) != 0; }

std::string ColBlob(const soci::row& row, std::string_view name) {
  std::string key = Upper(name);
  if (CheckColumn(row, key).get_indicator(key) == soci::i_null) return {};
  return row.get<std::string>(key);
}

std::string Utf8LowerCase(std::string_view in) {
  std::string out;
  out.reserve(in.size());
  for (size_t i = 0; i < in.size();) {
    unsigned char b = in[i];
    size_t len = b < 0x80 ? 1 : (b & 0xE0) == 0xC0 ? 2 : (b & 0xF0) == 0xE0 ? 3 : (b & 0xF8) == 0xF0 ? 4 : 1;
    if (i + len > in.size()) len = 1;
    std::string_view ch = in.substr(i, len);
    i += len;
    if (len == 1) {
      out += (b >= 'A' && b <= 'Z') ? char(b + 32) : char(b);
      continue;
    }
    std::string single = Utf8ToCp1251(ch);
    if (single.size() == 1 && single[0] != '?') {
      out += Cp1251ToUtf8(std::string(1, Cp1251Lower(single[0])));
    } else {
      out.append(ch);
    }
  }
  return out;
}

}  // namespace lumotra
