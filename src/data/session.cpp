#include "data/session.h"

#include <sys/stat.h>

#include <atomic>
#include <charconv>
#include <cmath>
#include <stdexcept>

#include "base/log.h"
#include "base/mutex.h"
#include "data/database.h"
#include "text/cp1251.h"

namespace lumotra {
namespace {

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

// SOCI's SQLite backend fills a process-wide table of column types, without
// a lock, the first time it describes a result: one description is made
// here, one session at a time, before two threads can make theirs. (Not
// std::call_once: with a callable that throws, a later call may wait for ever.)
void DescribeOnce(soci::session& sql) {
  static std::atomic<bool> described{false};
  static TMutex mu;
  if (described.load(std::memory_order_acquire)) return;
  TMutexLock lock(mu);
  if (described.load(std::memory_order_relaxed)) return;
  try {
    soci::row row;
    sql << "SELECT name FROM sqlite_master LIMIT 1", soci::into(row);
    described.store(true, std::memory_order_release);
  } catch (const std::exception&) {
    // The operation that opened the session meets the same fault and reports
    // it; the next session tries again.
  }
}

// Set while opening the database fails, so that an outage gives one line
// when it begins and one when it ends, not one per operation.
std::atomic<bool> g_unreachable{false};

}  // namespace

void OpenSession(soci::session& sql) {
  const std::string connection = GetConnectionString();
  try {
    switch (EngineOf(connection)) {
      case Engine::kSqlite: {
        struct stat st;
        std::string file = DatabaseFile();
        if (stat(file.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
          throw std::runtime_error("the file " + file + " is missing");
        break;
      }
      case Engine::kPostgres:
        break;
      case Engine::kOther:
        throw std::runtime_error("LUMOTRA_DB_CONNECTION must begin with postgresql:// (or be empty for SQLite)");
    }
    sql.open(connection);
  } catch (const std::exception& e) {
    if (!g_unreachable.exchange(true))
      Logger().Error("Database: cannot be opened, operations fail until it can: " + LogText(e.what()));
    throw;
  }
  if (g_unreachable.exchange(false)) Logger().Info("Database: can be opened again");
  sql.uppercase_column_names(true);
  if (EngineOf(connection) == Engine::kSqlite) DescribeOnce(sql);
}

std::string LogText(std::string_view utf8) {
  // SOCI ends a statement's error with the statement and its bound values
  // (passwords among them): the engine's own words before that suffice.
  utf8 = utf8.substr(0, utf8.find("while executing"));
  std::string text = MaskSecrets(utf8);
  for (char& c : text)
    if (c == '\n' || c == '\r' || c == '\t') c = ' ';
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return Utf8ToCp1251(text);
}

std::string DbText(std::string_view cp1251) { return Cp1251ToUtf8(cp1251); }

std::string UserNameKey(std::string_view cp1251_name) {
  return DbText(Cp1251LowerCase(cp1251_name));
}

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

std::string ColBlob(const soci::row& row, std::string_view name, Engine engine) {
  std::string key = Upper(name);
  if (CheckColumn(row, key).get_indicator(key) == soci::i_null) return {};
  return BlobBytes(engine, row.get<std::string>(key));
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
