// The pure pieces of logging: date formats, line patterns, file names, size
// limits and the translation of configuration keys.
#include <gtest/gtest.h>

#include <climits>

#include "app/log_config.h"
#include "app/log_file_name.h"
#include "app/log_levels.h"
#include "app/log_pattern.h"

namespace lumotra {
namespace {

// day_of_week is not worked out from the date: a test that needs a day name must pass a matching
// dow, such as 4 for Thursday 5 March 2026.
TLocalTime At(int y, int mo, int d, int h, int mi, int s, int ms, int dow = 0) {
  TLocalTime t;
  t.year = y, t.month = mo, t.day = d, t.hour = h, t.minute = mi, t.second = s, t.millisecond = ms;
  t.day_of_week = dow;
  return t;
}

TEST(LogDateFormat, FormatsTable) {
  // Single-digit values show the difference between padded and plain forms: dd gives 05 and d
  // gives 5, zzz gives 045 and z gives 45. Month 3 and minute 7 differ, so the two meanings of m
  // cannot be confused.
  const TLocalTime t = At(2026, 3, 5, 4, 7, 9, 45, 4);
  struct Row {
    const char* format;
    const char* expected;
  } rows[] = {
      {"mm\"/\"dd hh:nn:ss.zzz", "03/05 04:07:09.045"},
      {"yyyymmdd", "20260305"},
      {"yy-m-d h:n:s.z", "26-3-5 4:7:9.45"},
      {"hh:mm", "04:07"},                // m right after an hour means minutes
      {"YYYY'-'MM'-'DD", "2026-03-05"},  // letters in any case, single quotes too
      {"ddd dddd mmm mmmm", "Thu Thursday Mar March"},
      {"\"unclosed", "unclosed"},
      {"[x]/:", "[x]/:"},
  };
  // The format is printed on failure, since the line number is the same for every row.
  for (const auto& row : rows) EXPECT_EQ(FormatDateTime(row.format, t), row.expected) << row.format;
}

TEST(LogDateFormat, IsoWeekNumbers) {
  // At() leaves day_of_week at 0 for all these dates, so the week must come from the date itself.
  // An ISO week belongs to the year that holds its Thursday.
  EXPECT_EQ(IsoWeekNumber(At(2026, 1, 1, 0, 0, 0, 0)), 1);    // Thursday
  EXPECT_EQ(IsoWeekNumber(At(2021, 1, 3, 0, 0, 0, 0)), 53);   // Sunday of 2020's last week
  EXPECT_EQ(IsoWeekNumber(At(2024, 12, 30, 0, 0, 0, 0)), 1);  // Monday of 2025's first week
  // Week 1 of 2026 starts on Monday 29 December 2025. 15 March is 76 days later, ten full weeks
  // and six days, so it is the last day of week 11.
  EXPECT_EQ(IsoWeekNumber(At(2026, 3, 15, 0, 0, 0, 0)), 11);
}

TEST(LogLinePattern, FormatsTheConfiguredLine) {
  TLogLineFields f;
  f.level = log_level::kInfo;
  // The name is a field separate from the number, so it has to be set again whenever level
  // changes, as below.
  f.level_name = LevelName(f.level);
  f.message = "Log started";
  f.thread = "0x00000A1C";
  f.time = At(2026, 3, 15, 14, 22, 1, 123);
  EXPECT_EQ(FormatLogLine("[%-5P] (%d):{%-15T} [%p] %m%n", "mm\"/\"dd hh:nn:ss.zzz", f),
            "[20000] (03/15 14:22:01.123):{0x00000A1C     } [INF] Log started\r\n");
  f.level = log_level::kTrace;
  f.level_name = LevelName(f.level);
  // Without %d in the pattern the empty date format has no effect. There is no %n either, so no
  // line break is added.
  EXPECT_EQ(FormatLogLine("[%-5P] [%p]", "", f), "[5000 ] [TRC]");
}

TEST(LogLinePattern, ConversionsTable) {
  TLogLineFields f;
  // level_name stays empty here, and that is what makes %p print 12345.
  f.level = 12345;  // not one of ours: the name falls back to the number
  f.message = "hello";
  f.thread = "T";
  f.logger = "root";
  f.time = At(2026, 3, 15, 14, 22, 1, 123);
  f.elapsed_ms = 42;
  // A width pads on the left, or on the right with a minus, and .3 cuts to three characters. The
  // format in %d{yyyy} wins over the default "hh". An unknown conversion gives its bare letter,
  // and an unfinished one at the end stays as written.
  struct Row {
    const char* pattern;
    const char* expected;
  } rows[] = {
      {"%m", "hello"}, {"%8m|", "   hello|"},     {"%-8m|", "hello   |"}, {"%.3m", "hel"},
      {"%p", "12345"}, {"%c %t %r", "root T 42"}, {"%d{yyyy}", "2026"},   {"100%%", "100%"},
      {"%q", "q"},     {"end%", "end%"},          {"%-", "%-"},           {"a%nb", "a\r\nb"},
  };
  for (const auto& row : rows)
    EXPECT_EQ(FormatLogLine(row.pattern, "hh", f), row.expected) << row.pattern;
}

TEST(LogLevels, NamesNumbersAndConfigurationNames) {
  EXPECT_EQ(LevelName(log_level::kTrace), "TRC");
  EXPECT_EQ(LevelName(log_level::kFatal), "FTL");
  // An unknown number gives an empty name and not an error, which the line formatter relies on for
  // its fallback.
  EXPECT_EQ(LevelName(7), "");
  // "all" and "off" are the two ends of the int range, so the five-digit levels lie between them.
  // Names are matched in any case, and an unknown one gives nullopt.
  EXPECT_EQ(LevelFromName("all"), INT_MIN);
  EXPECT_EQ(LevelFromName("TRACE"), 5000);
  EXPECT_EQ(LevelFromName("Warn"), 30000);
  EXPECT_EQ(LevelFromName("off"), INT_MAX);
  EXPECT_EQ(LevelFromName("verbose"), std::nullopt);
  EXPECT_EQ(LevelColour(log_level::kAll), "");
  EXPECT_NE(LevelColour(log_level::kError), "");
}

TEST(LogFileName, ExpansionTable) {
  // 15 March 2026 is in ISO week 11, the value behind the w row.
  const TLocalTime t = At(2026, 3, 15, 23, 59, 59, 999);
  // The number in %i{4} is a minimum width: 12345 is written in full. Without %i the index is
  // appended, or every index would give the same name. A %d without braces leaves a plain d, and
  // braces that hold no number stay in the name after the index.
  struct Row {
    const char* pattern;
    const char* host;
    int index;
    const char* expected;
  } rows[] = {
      {"%d{yyyymmdd}\\%m_LM_01_%d{yyyymmdd}_%i{4}.txt", "SRV1", 1,
       "20260315/SRV1_LM_01_20260315_0001.txt"},
      {"%d{yyyymmdd}\\%m_LM_01_%d{yyyymmdd}_%i{4}.txt", "SRV1", 12345,
       "20260315/SRV1_LM_01_20260315_12345.txt"},
      {"%d{yyyy}-w.log", "", 3, "2026-w.log.3"},  // no %i: ".%i" appended; a literal w stays
      {"%d{yyyy\"w\"w}_%i.log", "h", 7, "20261111_7.log"},  // every w of the date part is the week
      {"log_%i{2}_%x%%.txt", "h", 5, "log_05_x%.txt"},
      {"%d_%i{z}", "h", 2, "d_2{z}"},
  };
  for (const auto& row : rows)
    EXPECT_EQ(ExpandLogFileName(row.pattern, t, row.host, row.index), row.expected) << row.pattern;
}

// Suffixes are powers of 1024, so 10000KB is 10000 * 1024 = 10240000. Zero in any unit gives
// 10485760, which is 10 * 1024 * 1024. Lower-case units, a sign, a space or a missing number are
// refused, and so is a value too large for 64 bits, which must not wrap round to a small limit.
TEST(LogFileName, SizeOptionTable) {
  struct Row {
    const char* text;
    std::optional<uint64_t> expected;
  } rows[] = {
      {"10000KB", 10240000},  {"3MB", 3145728},       {"1GB", 1073741824},
      {"512", 512},           {"0", 10485760},        {"0KB", 10485760},
      {"10kb", std::nullopt}, {"KB", std::nullopt},   {"", std::nullopt},
      {"-5", std::nullopt},   {"5 MB", std::nullopt}, {"99999999999999999999GB", std::nullopt},
  };
  for (const auto& row : rows) EXPECT_EQ(ParseLogFileSize(row.text), row.expected) << row.text;
}

// An empty option means Logs under the base folder, a relative one is joined to the base, and an
// absolute one replaces it. A trailing slash or backslash is dropped, except for "/" itself, which
// would otherwise become empty.
TEST(LogFileName, RootFolderOption) {
  EXPECT_EQ(LogRootFolder("", "/srv/lm/"), "/srv/lm/Logs");
  EXPECT_EQ(LogRootFolder("/var/log/lm/", "/srv/lm/"), "/var/log/lm");
  EXPECT_EQ(LogRootFolder("logs\\", "/srv/lm/"), "/srv/lm/logs");
  EXPECT_EQ(LogRootFolder("/", "/srv/lm/"), "/");
}

TEST(LogConfig, DefaultTextHasFourteenCrLfLinesAndNoFinalBreak) {
  const std::string_view text = DefaultLogConfigText();
  size_t breaks = 0;
  // Stepping by 2 passes over the pair just found. Fourteen lines without a final break have 13
  // pairs between them.
  for (size_t i = 0; (i = text.find("\r\n", i)) != std::string_view::npos; i += 2) ++breaks;
  EXPECT_EQ(breaks, 13u);
  EXPECT_NE(text.back(), '\n');
  EXPECT_EQ(text.substr(0, 24), "log4d.configDebug=true\r\n");
  EXPECT_NE(text.find("log4d.appender.rollingfile.fileNamePattern=%d{yyyymmdd}\\%m_LM_01_%d{"
                      "yyyymmdd}_%i{4}.txt\r\n"),
            std::string_view::npos);
}

TEST(LogConfig, ParsesPropertiesText) {
  // Covers both comment signs, blank lines, spaces round the key, and mixed line endings. Lines
  // without an equals sign or with an empty key are dropped, while an empty value is kept.
  const auto props = ParseLogProperties(
      "# comment\n! another\r\n\r\n  a.b = x=y \\z \nno equals sign\n=empty key\nc=\r\na.b=later");
  ASSERT_EQ(props.size(), 2u);
  // The later a.b replaces the value but keeps the place of the first, so the order stays that of
  // first appearance.
  EXPECT_EQ(props[0], (std::pair<std::string, std::string>("a.b", "later")));
  EXPECT_EQ(props[1], (std::pair<std::string, std::string>("c", "")));
}

TEST(LogConfig, TranslatesKeysTable) {
  // Level names become numbers, as the framework is given them: "all" turns into INT_MIN.
  // INHERITED and the appender names after the comma pass through unchanged. An appender's own
  // threshold key gets a capital T, but a layout's key of that name is left alone.
  struct Row {
    const char* line;
    const char* key;  // nullptr: the key is taken out
    const char* value;
  } rows[] = {
      {"log4d.rootLogger=all,console,rollingfile", "log4cplus.rootLogger",
       "-2147483648,console,rollingfile"},
      {"LOG4D.rootLogger=Trace, f", "log4cplus.rootLogger", "5000, f"},
      {"log4d.rootLogger=INHERITED,a", "log4cplus.rootLogger", "INHERITED,a"},
      {"log4d.logger.http=error", "log4cplus.logger.http", "40000"},
      {"log4d.appender.f.threshold=warn", "log4cplus.appender.f.Threshold", "30000"},
      {"log4d.appender.f.layout.threshold=x", "log4cplus.appender.f.layout.threshold", "x"},
      {"log4d.appender.f=TDailyRollingFileAppender", "log4cplus.appender.f",
       "TDailyRollingFileAppender"},
      {"log4d.appender.f.layout.pattern=%m%n", "log4cplus.appender.f.layout.pattern", "%m%n"},
      {"log4cplus.appender.s=log4cplus::SysLogAppender", "log4cplus.appender.s",
       "log4cplus::SysLogAppender"},
      {"other.key=1", "other.key", "1"},
      {"log4d.loggerFactory=TLogDefaultLoggerFactory", nullptr, nullptr},
      {"log4d.threshold=info", nullptr, nullptr},
      {"log4d.configDebug=true", nullptr, nullptr},
  };
  for (const auto& row : rows) {
    const TLogFrameworkConfig config = TranslateLogProperties(ParseLogProperties(row.line));
    // A key that was taken out leaves an empty list, so the row ends here before element 0 is
    // read.
    if (!row.key) {
      EXPECT_TRUE(config.properties.empty()) << row.line;
      continue;
    }
    // ASSERT and not EXPECT, because the next lines index element 0.
    ASSERT_EQ(config.properties.size(), 1u) << row.line;
    EXPECT_EQ(config.properties[0].first, row.key) << row.line;
    EXPECT_EQ(config.properties[0].second, row.value) << row.line;
  }
}

TEST(LogConfig, ThresholdRootLoggerAndConfigDebugAreNoted) {
  auto config = TranslateLogProperties(ParseLogProperties(DefaultLogConfigText()));
  EXPECT_EQ(config.threshold, INT_MIN);
  EXPECT_TRUE(config.has_root_logger);
  EXPECT_TRUE(config.config_debug);
  // Eleven of the fourteen default lines remain as properties; configDebug is among those taken
  // out and lives on as a flag.
  EXPECT_EQ(config.properties.size(), 11u);
  EXPECT_TRUE(config.problems.empty());

  config = TranslateLogProperties(ParseLogProperties("log4d.threshold=loud\nlog4d.appender.a=X"));
  EXPECT_EQ(config.threshold, std::nullopt);
  EXPECT_FALSE(config.has_root_logger);
  // The unknown threshold is the one problem listed. The missing root logger shows in
  // has_root_logger and is not counted here.
  EXPECT_EQ(config.problems.size(), 1u);
}

}  // namespace
}  // namespace lumotra
