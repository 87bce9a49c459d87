// The daily rolling file appender and the configured logger, against a
// temporary folder. The appender takes its clock from the events' time.
#include <gtest/gtest.h>
#include <log4cplus/helpers/property.h>
#include <log4cplus/hierarchy.h>
#include <log4cplus/logger.h>
#include <log4cplus/spi/loggingevent.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <regex>
#include <sstream>
#include <thread>
#include <vector>

#include "base/log.h"
#include "app/log_appenders.h"
#include "app/log_file_name.h"
#include "app/log_levels.h"
#include "app/log_setup.h"

namespace lumotra {
namespace {

namespace fs = std::filesystem;

// Binary mode keeps the CR LF pairs as they are on disk, so line breaks can be compared exactly. A
// file that cannot be opened gives an empty string, and the caller's content check then fails
// without an exception.
std::string ReadAll(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Log file names begin with the machine's name, at most 15 characters of it.
std::string MachineName() {
  // The lookup result is not checked: the zeroed struct leaves an empty name if the call fails,
  // and substr accepts names shorter than 15.
  utsname u{};
  uname(&u);
  return std::string(u.nodename).substr(0, 15);
}

// Takes calendar values as people write them (month 1 to 12, full year) in the machine's own time
// zone, so the expected text is the same in any zone. tm_isdst = -1 lets mktime work out daylight
// saving. std::tm has no field for milliseconds, so they are added afterwards.
log4cplus::helpers::Time LocalTime(int y, int mo, int d, int h, int mi, int s, int ms) {
  std::tm tm{};
  tm.tm_year = y - 1900, tm.tm_mon = mo - 1, tm.tm_mday = d;
  tm.tm_hour = h, tm.tm_min = mi, tm.tm_sec = s, tm.tm_isdst = -1;
  return std::chrono::time_point_cast<log4cplus::helpers::Duration>(
      std::chrono::system_clock::from_time_t(std::mktime(&tm)) + std::chrono::milliseconds(ms));
}

// The logging framework's diagnostic channel is standard error.
class CaptureStderr {
 public:
  // buf_ is declared before old_ and so already exists when this initializer hands its buffer to
  // std::cerr. The call returns the previous buffer, which old_ keeps for the destructor. Text
  // written straight to file descriptor 2 is not caught.
  CaptureStderr() : old_(std::cerr.rdbuf(buf_.rdbuf())) {}
  // The destructor body runs before buf_ is destroyed, so std::cerr is never left pointing at a
  // dead buffer.
  ~CaptureStderr() { std::cerr.rdbuf(old_); }
  std::string text() const { return buf_.str(); }

 private:
  std::ostringstream buf_;
  std::streambuf* old_;
};

// Process id and test name make up the folder name, so tests running in parallel processes do not
// touch each other's files.
class RollingFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::temp_directory_path() /
            ("lumotra_log_" + std::to_string(getpid()) + "_" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // Clears what an interrupted run with the same process id may have left. The folder is not
    // created again here: the appender has to do it, and the permission test checks the mode it
    // gets.
    fs::remove_all(root_);
    RegisterLogLevels();
    RegisterLogFactories();
  }
  void TearDown() override { fs::remove_all(root_); }

  // Builds the appender straight from properties, without the configuration text or the logger
  // hierarchy. max_size is passed as option text, so a test can give "400" for bytes or use a
  // suffix such as KB.
  log4cplus::SharedAppenderPtr Make(const std::string& max_size = "10000KB") {
    log4cplus::helpers::Properties p;
    p.setProperty("rootFolder", root_.string() + "/");
    // The doubled backslash is a single one in the pattern and separates the day folder from the
    // file name. For index 1 on 15 March 2026 the result is
    // 20260315/<machine>_LM_01_20260315_0001.txt, which File() must build in the same way.
    p.setProperty("fileNamePattern", "%d{yyyymmdd}\\%m_LM_01_%d{yyyymmdd}_%i{4}.txt");
    p.setProperty("maxFileSize", max_size);
    p.setProperty("layout", "TLogPatternLayout");
    p.setProperty("layout.pattern", "[%-5P] (%d):{%-15T} [%p] %m%n");
    p.setProperty("layout.dateFormat", "mm\"/\"dd hh:nn:ss.zzz");
    log4cplus::SharedAppenderPtr a(new TDailyRollingFileAppender(p));
    // The name shows up in error reports as "Appender=rollingfile", which the failure tests search
    // for.
    a->setName("rollingfile");
    return a;
  }

  // Hands the event directly to the appender, so no logger level or hierarchy threshold can drop
  // it. Time and thread text are fixed by the caller and by this function, which makes the whole
  // output line predictable.
  static void Append(log4cplus::SharedAppenderPtr& a, log4cplus::helpers::Time when, int level,
                     const std::string& message) {
    log4cplus::spi::InternalLoggingEvent ev("root", level, "",
                                            log4cplus::MappedDiagnosticContextMap(), message,
                                            "0x00000A1C", "", when, "", 0);
    a->doAppend(ev);
  }

  // Mirrors the pattern in Make(): day is the yyyymmdd text, used for both the folder and the file
  // name, and the index is padded to four digits. Change the two together.
  fs::path File(const char* day, int index) const {
    char name[96];
    std::snprintf(name, sizeof name, "%s_LM_01_%s_%04d.txt", MachineName().c_str(), day, index);
    return root_ / day / name;
  }

  fs::path root_;
};

TEST_F(RollingFileTest, FirstLineNamesTheFileThenLinesInTheConfiguredFormat) {
  auto a = Make();
  Append(a, LocalTime(2026, 3, 15, 14, 22, 1, 123), log_level::kInfo, "Log started");
  Append(a, LocalTime(2026, 3, 15, 14, 22, 2, 7), log_level::kTrace, "GET /");
  const fs::path file = File("20260315", 1);
  // The comparison covers the whole file, so an extra or missing byte fails. The thread text has
  // 10 characters and %-15T adds five spaces; %-5P pads 5000 to "5000 ".
  EXPECT_EQ(ReadAll(file),
            "Log location=\"" + file.string() +
                "\"\r\n"
                "[20000] (03/15 14:22:01.123):{0x00000A1C     } [INF] Log started\r\n"
                "[5000 ] (03/15 14:22:02.007):{0x00000A1C     } [TRC] GET /\r\n");
}

TEST_F(RollingFileTest, EachRunStartsTheLowestFreeIndexAndLeavesOldFilesAlone) {
  const auto when = LocalTime(2026, 3, 15, 9, 0, 0, 0);
  {
    // The inner scope destroys the first appender before its file is read as the reference
    // content.
    auto first = Make();
    Append(first, when, log_level::kInfo, "run 1");
  }
  const std::string first_content = ReadAll(File("20260315", 1));
  auto second = Make();
  Append(second, when, log_level::kInfo, "run 2");
  // Index 1 is taken, so the second appender must move to 2 without appending to the first file.
  EXPECT_EQ(ReadAll(File("20260315", 1)), first_content);
  EXPECT_NE(ReadAll(File("20260315", 2)).find("run 2"), std::string::npos);

  fs::remove(File("20260315", 1));  // a gap is filled first
  auto third = Make();
  Append(third, when, log_level::kInfo, "run 3");
  EXPECT_NE(ReadAll(File("20260315", 1)).find("run 3"), std::string::npos);
}

TEST_F(RollingFileTest, FirstLineAfterMidnightGoesToTheNextDaysFolder) {
  auto a = Make();
  Append(a, LocalTime(2026, 3, 15, 23, 59, 59, 999), log_level::kInfo, "before");
  // The two events are 2 ms apart by their own time, so the date change alone causes the switch.
  // The new folder starts again at index 1.
  Append(a, LocalTime(2026, 3, 16, 0, 0, 0, 1), log_level::kInfo, "after");
  const std::string before = ReadAll(File("20260315", 1));
  const std::string after = ReadAll(File("20260316", 1));
  EXPECT_NE(before.find("before"), std::string::npos);
  EXPECT_EQ(before.find("after"), std::string::npos);
  // rfind with position 0 can match only at the start, so this checks that the new file also
  // begins with its location line.
  EXPECT_EQ(after.rfind("Log location=", 0), 0u);
  EXPECT_NE(after.find("after"), std::string::npos);
}

TEST_F(RollingFileTest, LineThatWouldPassTheLimitGoesToTheNextIndex) {
  auto a = Make("400");
  const auto when = LocalTime(2026, 3, 15, 12, 0, 0, 0);
  // Three such lines, at over 150 bytes each, would pass 400, so a file holds at most two. Five
  // lines therefore need at least three files, whatever the length of the path in the location
  // line.
  const std::string message(100, 'x');  // 160 bytes per line
  for (int i = 0; i < 5; ++i) Append(a, when, log_level::kInfo, message);
  // Location line (about 100 bytes) + 1 line fits, a second would pass 400: 1 line in 0001.
  uintmax_t total_lines = 0;
  // Stops at the first missing index. A gap in the numbering would leave lines uncounted and fail
  // the total below.
  for (int index = 1; fs::exists(File("20260315", index)); ++index) {
    const std::string content = ReadAll(File("20260315", index));
    EXPECT_LE(content.size(), 400u) << index;
    EXPECT_EQ(content.rfind("Log location=", 0), 0u);
    // Location lines carry no "[INF]", so this counts messages; ++p moves past the match just
    // found.
    for (size_t p = 0; (p = content.find("[INF]", p)) != std::string::npos; ++p) ++total_lines;
  }
  EXPECT_EQ(total_lines, 5u);
  EXPECT_TRUE(fs::exists(File("20260315", 3)));
}

TEST_F(RollingFileTest, UnwritableFolderIsReportedAndLoggingGoesOn) {
  fs::create_directories(root_.parent_path());
  // A regular file now has the name of the root folder, so creating the day folder beneath it must
  // fail. The temporary stream closes at the end of the statement.
  std::ofstream(root_) << "a file where the folder should be";
  auto a = Make();
  {
    CaptureStderr err;
    EXPECT_NO_THROW(Append(a, LocalTime(2026, 3, 15, 12, 0, 0, 0), log_level::kError, "lost"));
    EXPECT_NO_THROW(Append(a, LocalTime(2026, 3, 15, 12, 0, 0, 1), log_level::kError, "lost too"));
    const std::string text = err.text();
    EXPECT_NE(text.find("Appender=rollingfile ELogAppender Cannot create folder"),
              std::string::npos)
        << text;
    // First and last match at the same position means a single report, though two events were
    // lost. The check above has already shown that there is one.
    EXPECT_EQ(text.find("Appender="), text.rfind("Appender="));  // the same failure is told once
  }
  fs::remove(root_);
  // The wait is in real time, although the events carry their own clock. Without it the next event
  // could fall within the pause and be dropped.
  std::this_thread::sleep_for(std::chrono::milliseconds(1100));  // the pause after a failure
  Append(a, LocalTime(2026, 3, 15, 12, 0, 1, 0), log_level::kError, "kept");
  // Index 1 is still free, since the failed attempts created no file.
  EXPECT_NE(ReadAll(File("20260315", 1)).find("kept"), std::string::npos);
}

TEST_F(RollingFileTest, FilesAre0640InFolders0750AndTheUmaskNarrowsThem) {
  // The umask belongs to the whole process, so the old value is kept and put back at the end. With
  // 022 the modes 0640 and 0750 pass unchanged, because neither has the bits it removes.
  const mode_t old_umask = ::umask(022);
  auto a = Make();
  Append(a, LocalTime(2026, 3, 15, 12, 0, 0, 0), log_level::kInfo, "x");
  auto mode = [](const fs::path& p) { return fs::status(p).permissions() & fs::perms::all; };
  using fs::perms;
  EXPECT_EQ(mode(File("20260315", 1)), perms::owner_read | perms::owner_write | perms::group_read);
  EXPECT_EQ(mode(root_ / "20260315"), perms::owner_all | perms::group_read | perms::group_exec);
  EXPECT_EQ(mode(root_), perms::owner_all | perms::group_read | perms::group_exec);
  ::umask(077);
  // The next day's date forces a new folder and a new file under umask 077: 0750 becomes 0700 and
  // 0640 becomes 0600.
  Append(a, LocalTime(2026, 3, 16, 12, 0, 0, 0), log_level::kInfo, "y");
  EXPECT_EQ(mode(File("20260316", 1)), perms::owner_read | perms::owner_write);
  EXPECT_EQ(mode(root_ / "20260316"), perms::owner_all);
  ::umask(old_umask);
}

// A full disk, made here with a file size limit (a small tmpfs behaves the
// same, with ENOSPC for EFBIG): lines are dropped, no file is added per line,
// the failure is told once, and logging resumes when there is room again.
TEST_F(RollingFileTest, FullDiskKeepsTheFileTellsOnceAndResumes) {
  auto a = Make();
  const auto when = LocalTime(2026, 3, 15, 12, 0, 0, 0);
  Append(a, when, log_level::kInfo, "before");
  // The size on disk is the base for the limit, so the first line must already have been written
  // out at this point.
  const uintmax_t before = fs::file_size(File("20260315", 1));
  rlimit old{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
  // Writing past the limit raises SIGXFSZ, which by default ends the process. When it is ignored,
  // the write fails with EFBIG and the appender gets to handle it.
  const auto old_signal = std::signal(SIGXFSZ, SIG_IGN);
  rlimit full = old;
  // Just the soft limit is lowered; the hard limit stays, so the old value can be restored without
  // privileges. The limit is on file size, hence before + 10 and not 10.
  full.rlim_cur = before + 10;  // room for part of a line
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &full), 0);
  std::string text;
  {
    CaptureStderr err;
    // The loop ends after 2.5 seconds or 3000 lines, whose sleeps alone take 1.5 seconds. Either
    // way it outlasts the 1100 ms used as the pause, so the single report is also checked across
    // retries.
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(2500);
    for (int i = 0; i < 3000 && std::chrono::steady_clock::now() < until; ++i) {
      Append(a, when, log_level::kInfo, "lost " + std::to_string(i));
      std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
    text = err.text();
  }
  setrlimit(RLIMIT_FSIZE, &old);
  std::signal(SIGXFSZ, old_signal);
  EXPECT_FALSE(fs::exists(File("20260315", 2)));
  // The 10 bytes that fitted stay in the file: it is neither cut back nor extended by later
  // attempts.
  EXPECT_EQ(fs::file_size(File("20260315", 1)), before + 10);
  EXPECT_NE(text.find("Cannot write to"), std::string::npos) << text;
  EXPECT_EQ(text.find("Appender="), text.rfind("Appender=")) << text;
  std::this_thread::sleep_for(std::chrono::milliseconds(1100));
  Append(a, when, log_level::kInfo, "after");
  const std::string content = ReadAll(File("20260315", 1));
  const size_t after = content.find("after");
  ASSERT_NE(after, std::string::npos);
  // The leftover is "[20000] (0", the start of a lost line. The last line break before "after"
  // must be followed directly by "[20000] ", which shows that the fragment was ended before the
  // new line was written.
  EXPECT_EQ(content.rfind("\r\n[20000] ", after), content.rfind("\r\n", after))
      << "a line of its own";
  EXPECT_EQ(content.find("lost"), std::string::npos);
}

// The whole path: configuration text, factories, levels, Windows-1251 in, UTF-8 out.
TEST_F(RollingFileTest, ConfiguredLoggerWritesUtf8WithThreadIdAndHonoursThreshold) {
  // The root logger lets everything through, so it is the threshold of debug that stops the Trace
  // line. The file pattern has no date part, so log_01.txt lies directly in the root folder.
  const std::string text =
      "log4d.threshold=debug\r\n"
      "log4d.rootLogger=all,rollingfile\r\n"
      "log4d.appender.rollingfile=TDailyRollingFileAppender\r\n"
      "log4d.appender.rollingfile.rootFolder=" +
      root_.string() +
      "\r\n"
      "log4d.appender.rollingfile.fileNamePattern=log_%i{2}.txt\r\n"
      "log4d.appender.rollingfile.layout=TLogPatternLayout\r\n"
      "log4d.appender.rollingfile.layout.pattern={%-15T} [%p] %m%n";
  ConfigureLogging(text);
  EXPECT_EQ(log4cplus::Logger::getRoot().getLogLevel(), log_level::kAll);
  Logger().Trace("below the threshold");
  Logger().Debug("\xCF\xF0\xE8\xE2\xE5\xF2");  // "Привет" in Windows-1251
  // The hierarchy is global to the process. Resetting it detaches the appender, so later tests do
  // not log into this folder.
  log4cplus::Logger::getDefaultHierarchy().resetConfiguration();

  char thread[16];
  // gettid() runs on the same thread that logged, so its id as eight uppercase hex digits is the
  // expected %T text.
  std::snprintf(thread, sizeof thread, "0x%08X", static_cast<unsigned>(gettid()));
  const std::string content = ReadAll(root_ / "log_01.txt");
  EXPECT_EQ(content.find("below the threshold"), std::string::npos);
  EXPECT_NE(content.find(std::string("{") + thread + "     } [DBG] Привет\r\n"), std::string::npos);
}

TEST_F(RollingFileTest, ConfigurationWithoutRootLoggerOrWithUnknownClassIsReported) {
  CaptureStderr err;
  // One text holds three separate mistakes, and each must be reported: stopping at the first would
  // fail the checks below.
  ConfigureLogging("log4d.appender.a=TNoSuchAppender\r\nlog4d.threshold=loud");
  log4cplus::Logger::getDefaultHierarchy().resetConfiguration();
  const std::string text = err.text();
  EXPECT_NE(text.find("Couldn't find root logger information. Is this OK?"), std::string::npos)
      << text;
  EXPECT_NE(text.find("TNoSuchAppender"), std::string::npos) << text;
  EXPECT_NE(text.find("Unknown threshold: loud"), std::string::npos) << text;
}

TEST_F(RollingFileTest, LinesFromManyThreadsStayWhole) {
  // Angle brackets mark both ends of a line, so interleaved writes show up. With no size given,
  // the test relies on all 1200 lines, each under 100 bytes, fitting in t_1.txt.
  ConfigureLogging(
      "log4d.rootLogger=all,f\n"
      "log4d.appender.f=TDailyRollingFileAppender\n"
      "log4d.appender.f.rootFolder=" +
      root_.string() +
      "\n"
      "log4d.appender.f.fileNamePattern=t_%i.txt\n"
      "log4d.appender.f.layout=TLogPatternLayout\n"
      "log4d.appender.f.layout.pattern=<%T %m>%n");
  constexpr int kThreads = 4, kLines = 300;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([t] {
      for (int i = 0; i < kLines; ++i)
        Logger().Info("thread " + std::to_string(t) + " line " + std::to_string(i) +
                      std::string(64, 'x'));
    });
  // All writers must be finished before the reset takes the appender away, or the count could fall
  // short.
  for (auto& th : threads) th.join();
  log4cplus::Logger::getDefaultHierarchy().resetConfiguration();

  std::istringstream in(ReadAll(root_ / "t_1.txt"));
  std::string line;
  std::getline(in, line);  // Log location=
  // getline removes the \n but leaves the \r, so the expression ends with it. The single digit for
  // the thread is enough while kThreads is at most 10.
  const std::regex whole(R"(<0x[0-9A-F]{8} thread (\d) line (\d+)x{64}>\r)");
  // Holds the line number expected next from each thread; a lost, repeated or reordered line
  // breaks the sequence.
  std::vector<int> next(kThreads, 0);
  int count = 0;
  while (std::getline(in, line)) {
    std::smatch m;
    ASSERT_TRUE(std::regex_match(line, m, whole)) << line;
    const int t = std::stoi(m[1]);
    EXPECT_EQ(std::stoi(m[2]), next[t]++);  // each thread's own order is kept
    ++count;
  }
  EXPECT_EQ(count, kThreads * kLines);
}

}  // namespace
}  // namespace lumotra
