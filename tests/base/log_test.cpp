#include "base/log.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace lumotra {
namespace {

std::vector<std::string> g_lines;
void Keep(int, std::string_view line) { g_lines.emplace_back(line); }

// Every line leaves the logger with its control bytes written out, so text
// from outside can neither start a line of its own nor drive a terminal.
TEST(Logger, ControlBytesOfEveryLineAreShownEscaped) {
  SetLogSink(&Keep);
  const std::pair<std::string, std::string> rows[] = {
      {"plain text, \xC0\xE1\xE2 stays", "plain text, \xC0\xE1\xE2 stays"},
      {"a\r\n[20000] FORGED", "a\\r\\n[20000] FORGED"},
      {"\x1b[31mred\x1b[0m", "\\x1b[31mred\\x1b[0m"},
      {"tab\there", "tab\\there"},
      {std::string("nul\0bell\x07 del\x7f", 14), "nul\\x00bell\\x07 del\\x7f"},
      {"back\\slash stays", "back\\slash stays"},
  };
  for (const auto& [in, out] : rows) {
    g_lines.clear();
    Logger().Error(in);
    ASSERT_EQ(g_lines.size(), 1u);
    EXPECT_EQ(g_lines[0], out);
  }
  SetLogSink(nullptr);
}

}  // namespace
}  // namespace lumotra
