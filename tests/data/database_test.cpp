/*
 * Checks how connection strings are built, how secrets are masked in messages, how the first start
 * creates the database, and how record operations behave on several threads. The string cases set
 * environment variables and compare the returned text. The parameterised cases create a database
 * first, then read it back both through the data layer and with raw SQL. The environment is shared
 * by the whole process, so a test unsets the variables it set once it is done with them.
 */
#include <sys/stat.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <thread>
#include <sstream>
#include <utility>
#include <vector>

#include "data/data_support.h"
#include "data/database.h"
#include "data/database_setup.h"
#include "data/session.h"
#include "data/record_ops.h"
#include "data/user_manager.h"

namespace lumotra::testing {
namespace {

using DatabaseTest = HomeFolderTest;  // SQLite only
class DatabaseOnEveryBackend : public BackendTest {};
LUMOTRA_ON_EVERY_BACKEND(DatabaseOnEveryBackend);

// Keeps only the permission bits, dropping the file type that st_mode also carries. The struct
// starts zeroed, so a missing file gives 0 and fails a comparison with 0600.
mode_t Mode(const std::string& path) {
  struct stat st{};
  stat(path.c_str(), &st);
  return st.st_mode & 0777;
}

// Binary mode keeps the bytes exact for comparisons. A file that cannot be opened reads as "", so
// callers comparing two reads need to know that the first was not empty.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST_F(DatabaseTest, ConnectionStrings) {
  EXPECT_EQ(DatabaseFile(), home_ + "DB/db.sqlite");
  // rfind with start 0 succeeds only at position 0, making this a prefix test; whatever options
  // follow the file name are left open.
  EXPECT_EQ(GetConnectionString().rfind("sqlite3://db=\"" + home_ + "DB/db.sqlite\"", 0), 0u);

  setenv("LUMOTRA_DB_CONNECTION", "postgresql://host=127.0.0.1 dbname=relay", 1);
  // The value is five characters, ending in one backslash. Inside the quoted password both the
  // apostrophe and the backslash gain a backslash, giving 'it\'s\\' in the string.
  setenv("LUMOTRA_DB_PASSWORD", "it's\\", 1);
  const std::string limits =
      " options='-c statement_timeout=10000' keepalives=1 keepalives_idle=5 keepalives_interval=2 "
      "keepalives_count=3 tcp_user_timeout=10000";
  EXPECT_EQ(GetConnectionString(),
            "postgresql://host=127.0.0.1 dbname=relay client_encoding=UTF8 "
            "connect_timeout=10" +
                limits + " password='it\\'s\\\\'");
  EXPECT_EQ(DatabasePassword(), "it's\\");
  // The same string as above except for the password, so a location shown in a message still tells
  // which server and limits were used.
  EXPECT_EQ(DatabaseLocation(),
            "postgresql://host=127.0.0.1 dbname=relay client_encoding=UTF8 "
            "connect_timeout=10" +
                limits + " password=***");
  unsetenv("LUMOTRA_DB_PASSWORD");
  // The statement limit joins options the user gave, quoted or not.
  for (const auto& [given, used] : std::vector<std::pair<std::string, std::string>>{
           {"options='-csearch_path=a\\'b'", "options='-csearch_path=a\\'b -c statement_timeout=10000'"},
           {"options = -csearch_path=s host=h", "options = '-csearch_path=s -c statement_timeout=10000' host=h"},
           {"options=-csearch_path=s", "options='-csearch_path=s -c statement_timeout=10000'"},
       }) {
    // The expected prefix has client_encoding right after the user's text, which shows that the
    // limit is merged into the existing options setting in place. An unquoted value gains quotes
    // because the joined one contains spaces.
    setenv("LUMOTRA_DB_CONNECTION", ("postgresql://" + given).c_str(), 1);
    EXPECT_EQ(GetConnectionString().rfind("postgresql://" + used + " client_encoding=UTF8", 0), 0u)
        << GetConnectionString();
  }
  // Settings the user gave are kept.
  setenv("LUMOTRA_DB_CONNECTION",
         "postgresql://connect_timeout = 3 host=h client_encoding=LATIN1 options='-c "
         "statement_timeout=0' "
         "keepalives=0 tcp_user_timeout=0",
         1);
  // The whole string is compared, so nothing may be added: keepalives=0 also suppresses the idle,
  // interval and count settings, and a statement_timeout inside options suppresses the default
  // limit. Spaces around an equals sign do not hide a setting.
  EXPECT_EQ(GetConnectionString(),
            "postgresql://connect_timeout = 3 host=h client_encoding=LATIN1 options='-c "
            "statement_timeout=0' "
            "keepalives=0 tcp_user_timeout=0");
  unsetenv("LUMOTRA_DB_CONNECTION");
}

// The setting is read on each call: the result changes right after setenv, so caching the first
// answer would break this test.
TEST(DefaultCameraPassword, ComesFromTheSetting) {
  unsetenv("LUMOTRA_CAMERA_PASSWORD");
  EXPECT_EQ(DefaultCameraPassword(), "mjpg");
  setenv("LUMOTRA_CAMERA_PASSWORD", "abcd", 1);
  EXPECT_EQ(DefaultCameraPassword(), "abcd");
  unsetenv("LUMOTRA_CAMERA_PASSWORD");
}

TEST_F(DatabaseTest, SecretsAreMaskedInMessages) {
  setenv("LUMOTRA_DB_PASSWORD", "s3cr3t", 1);
  // An unquoted value ends at the space; a quoted one runs past the escaped quote to the closing
  // one. The third case has no password key, so the configured password itself is searched for in
  // the text. The word "password" without a value stays.
  const std::pair<std::string, std::string> cases[] = {
      {"host=h password=plain user=u", "host=h password=*** user=u"},
      {"password = 'a b\\' c' dbname=x", "password = *** dbname=x"},
      {"missing \"=\" after \"s3cr3t\" in connection info string", "missing \"=\" after \"***\" in connection info string"},
      {"FATAL: password authentication failed", "FATAL: password authentication failed"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(MaskSecrets(in), out) << in;
  // A log line keeps the engine's words, not the statement's bound values.
  EXPECT_EQ(LogText("Cannot execute query. ERROR:  value too long\n while executing \"UPDATE Cams SET "
                    "CameraPassword=:CameraPassword\" with :CameraPassword=\"cam-secret\"."),
            "Cannot execute query. ERROR:  value too long");
  unsetenv("LUMOTRA_DB_PASSWORD");
}

TEST_P(DatabaseOnEveryBackend, RootPasswordFromTheEnvironment) {
  setenv("LUMOTRA_ROOT_PASSWORD", W("Пароль 1").c_str(), 1);
  std::string password;
  ASSERT_TRUE(EnsureDatabase(&password));
  // Unset before the login check, so CheckUser can succeed only through what was stored in the
  // database.
  unsetenv("LUMOTRA_ROOT_PASSWORD");
  EXPECT_EQ(password, W("Пароль 1"));
  TUserManager users;
  users.LoadUsers();
  EXPECT_EQ(users.CheckUser("root", W("Пароль 1")), 1000);
}

// Operations on several threads at once share nothing; the engine
// serialises the writers.
TEST_P(DatabaseOnEveryBackend, ConcurrentOperationsAllSucceed) {
  CreateSeededDatabase();
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  // The thread number is captured by value because the loop changes t while earlier threads are
  // still running. Failures go into an atomic counter that is checked after the join.
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < 15; ++i) {
        TCamInfo cam;
        cam.CameraName = "t" + std::to_string(t) + "-" + std::to_string(i);
        if (!AddCamInfo(cam)) ++failures;
        // Each thread switches its own channel, 1 to 4, so the threads compete for the database
        // but not for the same channel row.
        if (!SetChannelState(t + 1, i % 2)) ++failures;
        std::vector<TCamInfo> cams;
        if (!GetCamInfoList(cams)) ++failures;
      }
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(failures, 0);
  // 4 threads adding 15 cameras each make 60, plus the one seeded camera.
  EXPECT_EQ(Scalar("SELECT count(*) FROM Cams"), "61");
}

TEST_P(DatabaseOnEveryBackend, FirstStartCreatesTheSeededDatabaseOnce) {
  setenv("LUMOTRA_CAMERA_PASSWORD", "seed-cam-pw", 1);
  std::string password;
  ASSERT_TRUE(EnsureDatabase(&password));
  // The camera password is needed only while seeding; the check on cams[0] further down reads the
  // value stored in the row.
  unsetenv("LUMOTRA_CAMERA_PASSWORD");
  EXPECT_GE(password.size(), 12u);
  if (!OnPostgres()) {
    EXPECT_EQ(Mode(db_file_), 0600u);
  }
  EXPECT_EQ(Mode(home_ + "DB/initial-root-password"), 0600u);
  EXPECT_EQ(ReadFile(home_ + "DB/initial-root-password"), password + "\n");

  TProgramSettings settings;
  ASSERT_TRUE(GetSettings(settings));
  EXPECT_EQ(settings, (TProgramSettings{8080, "/mjpeg", "/jpeg"}));

  std::vector<TChannelInfo> channels;
  ASSERT_TRUE(GetChannelInfoList(channels));
  ASSERT_EQ(channels.size(), 1024u);
  EXPECT_EQ(channels[0], (TChannelInfo{1, W("Канал 1"), 30, true}));
  EXPECT_EQ(channels[1023].ChannelID, 1024);

  std::vector<TCamInfo> cams;
  ASSERT_TRUE(GetCamInfoList(cams));
  ASSERT_EQ(cams.size(), 1u);
  EXPECT_EQ(cams[0].CameraHost, "127.0.0.1");
  EXPECT_EQ(cams[0].CameraPort, 8081);
  EXPECT_EQ(cams[0].CameraPath, "/video.mjpg");
  EXPECT_EQ(cams[0].CameraUserName, "demo");
  EXPECT_EQ(cams[0].CameraPassword, "seed-cam-pw");  // the camera password setting
  EXPECT_EQ(cams[0].CommandPath(TCamPath::kMoveLeft), "/ptz?move=left");

  TUserManager users;
  users.LoadUsers();
  EXPECT_EQ(users.UserCount(), 1);
  // CheckUser returns the user's level on a match and -1 otherwise.
  EXPECT_EQ(users.CheckUser("root", password), 1000);
  EXPECT_EQ(users.CheckUser("root", password + "x"), -1);
  EXPECT_EQ(Scalar("SELECT UserPassword FROM Users").rfind("$y$", 0), 0u);

  // A second start leaves database and password file alone.
  ASSERT_TRUE(SetChannelState(7, 0));
  const std::string hash = Scalar("SELECT UserPassword FROM Users");
  // SQLite: the file byte for byte. PostgreSQL has no file: every table's
  // rows, counted and summed over their keys, so a table filled again shows.
  auto contents = [&] {
    if (!OnPostgres()) return ReadFile(db_file_);
    std::string all;
    for (const char* table :
         {"CamManufacturers", "CamModels", "Cams", "Channels", "Users", "Settings"})
      all += Scalar(std::string("SELECT count(*) FROM ") + table) + ";";
    return all +
           Scalar(
               "SELECT sum(ChannelID * CASE WHEN ChannelState THEN 3 ELSE 2 END + ChannelMaxFPS) "
               "FROM Channels") +
           ";" + Scalar("SELECT sum(CameraID) FROM Cams") + ";" +
           Scalar("SELECT sum(UserID) FROM Users");
  };
  const std::string before = contents();
  // Guards the comparison below: two failed reads would both be empty and compare equal.
  ASSERT_GT(before.size(), 20u) << "nothing to compare: " << before;
  // A marker value: when the database already exists, EnsureDatabase returns false and must leave
  // the output string untouched.
  std::string again = "unchanged";
  EXPECT_FALSE(EnsureDatabase(&again));
  EXPECT_EQ(again, "unchanged");
  EXPECT_EQ(contents(), before);
  EXPECT_EQ(Scalar("SELECT UserPassword FROM Users"), hash);
  EXPECT_EQ(Scalar("SELECT count(*) FROM Users"), "1");
  EXPECT_EQ(Scalar("SELECT ChannelState FROM Channels WHERE ChannelID=7"), "0");
  EXPECT_EQ(ReadFile(home_ + "DB/initial-root-password"), password + "\n");
}

}  // namespace
}  // namespace lumotra::testing
