// The abuse limits read from the environment: defaults, accepted values, and
// every way a value can be wrong, each refused with a line naming it.
#include "app/server_limits.h"

#include <gtest/gtest.h>

#include <map>
#include <stdexcept>
#include <string>

namespace lumotra {
namespace {

// Calls ServerLimitsFrom with a lookup into a map in place of the process environment, so each
// call states exactly which variables are set, and hands it the open-file limit as a plain number.
// One test compares the fields of the returned limits. The other walks a table of single wrong
// values and checks the text of the std::invalid_argument each one throws. Nothing is kept between
// calls, so the order of the tests and rows is free.
TServerLimits Read(const std::map<std::string, std::string>& env, long long open_files = 65536) {
  return ServerLimitsFrom(
      [&](const char* name) -> const char* {
        // A name missing from the map gives a null pointer, as getenv does; a name mapped to ""
        // gives an empty string, so the two cases stay apart. The pointer is into the map, which
        // outlives the call.
        auto it = env.find(name);
        return it == env.end() ? nullptr : it->second.c_str();
      },
      open_files);
}

TEST(ServerLimits, DefaultsAndAcceptedValues) {
  TServerLimits d = Read({});
  EXPECT_EQ(d.login.max_failures, 10);
  EXPECT_EQ(d.login.window.count(), 300);
  EXPECT_EQ(d.admission.max_connections, 4096);
  EXPECT_EQ(d.admission.pending_per_address, 64);
  EXPECT_EQ(d.admission.grace.count(), 3000);
  // 1024 less the 256 files kept back leaves 768, below the usual 4096. With 65536 the room is
  // 65280, so the default stands.
  EXPECT_EQ(Read({}, 1024).admission.max_connections, 768);  // the default shrinks to fit
  EXPECT_EQ(Read({}, -1).admission.max_connections, 4096);   // no open-file limit

  // 65280 and 1 are the very ends of their ranges, so this also shows that the bounds are
  // inclusive.
  TServerLimits s = Read({{"LUMOTRA_LOGIN_FAILURE_LIMIT", "3"},
                          {"LUMOTRA_LOGIN_WINDOW_SECONDS", "60"},
                          {"LUMOTRA_MAX_CONNECTIONS", "65280"},
                          {"LUMOTRA_MAX_PENDING_PER_ADDRESS", "1"},
                          {"LUMOTRA_REQUEST_GRACE_MS", ""}});  // empty: unset
  EXPECT_EQ(s.login.max_failures, 3);
  EXPECT_EQ(s.login.window.count(), 60);
  EXPECT_EQ(s.admission.max_connections, 65280);
  EXPECT_EQ(s.admission.pending_per_address, 1);
  EXPECT_EQ(s.admission.grace.count(), 3000);
}

TEST(ServerLimits, ValuesOutOfRangeAreRefusedNamingTheVariable) {
  struct Row {
    const char* name;
    const char* value;
    // Matched as a substring, so a row spells out only the part of the message that matters to it.
    const char* says;
  } rows[] = {
      {"LUMOTRA_MAX_CONNECTIONS", "abc",
       "LUMOTRA_MAX_CONNECTIONS=\"abc\" is not a whole number: give a whole number from 1 to "
       "65280"},
      {"LUMOTRA_MAX_CONNECTIONS", "12x", "is not a whole number"},
      {"LUMOTRA_MAX_CONNECTIONS", " 12", "is not a whole number"},
      {"LUMOTRA_MAX_CONNECTIONS", "0", "LUMOTRA_MAX_CONNECTIONS=\"0\" is out of range"},
      {"LUMOTRA_MAX_CONNECTIONS", "-5", "is out of range"},
      {"LUMOTRA_MAX_CONNECTIONS", "2147483648", "is out of range"},
      {"LUMOTRA_MAX_CONNECTIONS", "99999999999999999999999", "is out of range"},
      {"LUMOTRA_MAX_CONNECTIONS", "65281",
       "LUMOTRA_MAX_CONNECTIONS=\"65281\" is out of range: give a whole number from 1 to 65280 "
       "(the open-file limit "
       "65536 less 256 kept for the database, logs and cameras)"},
      {"LUMOTRA_MAX_PENDING_PER_ADDRESS", "4294967296",
       "LUMOTRA_MAX_PENDING_PER_ADDRESS=\"4294967296\" is out of range"},
      {"LUMOTRA_MAX_PENDING_PER_ADDRESS", "0", "is out of range"},
      {"LUMOTRA_LOGIN_FAILURE_LIMIT", "-1", "LUMOTRA_LOGIN_FAILURE_LIMIT=\"-1\" is out of range"},
      {"LUMOTRA_LOGIN_WINDOW_SECONDS", "1e3",
       "LUMOTRA_LOGIN_WINDOW_SECONDS=\"1e3\" is not a whole number"},
      {"LUMOTRA_REQUEST_GRACE_MS", "0", "LUMOTRA_REQUEST_GRACE_MS=\"0\" is out of range"},
      {"LUMOTRA_REQUEST_GRACE_MS", "9223372036854775808", "is out of range"},
  };
  for (const auto& r : rows) {
    try {
      // One variable per row: the others are unset and take their defaults, so the refusal can
      // only be about this one.
      Read({{r.name, r.value}});
      ADD_FAILURE() << r.name << "=" << r.value << " was taken";
    } catch (const std::invalid_argument& e) {
      EXPECT_NE(std::string(e.what()).find(r.says), std::string::npos) << e.what();
      // The substring match would not notice a line break, so a message spread over several lines
      // is caught here.
      EXPECT_EQ(std::string(e.what()).find('\n'), std::string::npos);
    }
  }
}

}  // namespace
}  // namespace lumotra
