#include <sys/stat.h>

#include <fstream>
#include <sstream>

#include "data/data_support.h"
#include "data/database.h"
#include "data/record_ops.h"
#include "data/user_manager.h"

namespace lumotra::testing {
namespace {

using DatabaseTest = HomeFolderTest;

mode_t Mode(const std::string& path) {
  struct stat st{};
  stat(path.c_str(), &st);
  return st.st_mode & 0777;
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST_F(DatabaseTest, ConnectionStringNamesTheFileInTheHomeFolder) {
  EXPECT_EQ(DatabaseFile(), home_ + "DB/db.sqlite");
  EXPECT_EQ(GetConnectionString().rfind("sqlite3://db=" + home_ + "DB/db.sqlite", 0), 0u);
}

TEST_F(DatabaseTest, FirstStartCreatesTheSeededDatabaseOnce) {
  std::string password;
  ASSERT_TRUE(EnsureDatabase(&password));
  EXPECT_GE(password.size(), 12u);
  EXPECT_EQ(Mode(db_file_), 0600u);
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
  EXPECT_FALSE(cams[0].CameraPassword.empty());
  EXPECT_EQ(cams[0].CameraMoveLeftPath, "/ptz?move=left");

  TUserManager users;
  users.LoadUsers();
  EXPECT_EQ(users.UserCount(), 1);
  EXPECT_EQ(users.CheckUser("root", password), 1000);
  EXPECT_EQ(users.CheckUser("root", password + "x"), -1);
  EXPECT_EQ(Scalar("SELECT UserPassword FROM Users").rfind("$y$", 0), 0u);

  // A second start leaves database and password file alone.
  std::string before = ReadFile(db_file_);
  std::string again = "unchanged";
  EXPECT_FALSE(EnsureDatabase(&again));
  EXPECT_EQ(again, "unchanged");
  EXPECT_EQ(ReadFile(db_file_), before);
  EXPECT_EQ(ReadFile(home_ + "DB/initial-root-password"), password + "\n");
}

}  // namespace
}  // namespace lumotra::testing
