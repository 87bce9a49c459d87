/*
 * Checks that cameras, users, settings and channels written through the record functions read back
 * exactly, and that seeded camera models read as stored. The tests call those functions and then
 * look at the tables with raw SQL, so a mistake shared by a write and its matching read still
 * shows. Each test starts from a fresh database, which is why fixed ids such as 1 and 2 can be
 * expected. One contract recurs: getting a missing id returns false, while updating or deleting
 * one counts as success. The longest test runs a table of operations against databases broken in
 * different ways.
 */
#include "data/record_ops.h"

#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <thread>
#include <vector>

#include "data/cam_fields.h"
#include "data/data_support.h"
#include "data/database_setup.h"
#include "data/record_ops.h"
#include "data/user_manager.h"

namespace lumotra::testing {
namespace {

class RecordOpsTest : public BackendTest {};
LUMOTRA_ON_EVERY_BACKEND(RecordOpsTest);

// A camera whose every text differs, with awkward bytes in some.
TCamInfo SampleCam() {
  // The quotes, semicolon and comment marks in these texts would break a statement they were
  // spliced into, so a plain round trip already tests parameter binding.
  TCamInfo c;
  c.CameraName = W("Камера <1> & 'кв' \"x\"");
  c.CameraHost = "cam.local";
  c.CameraPort = 8080;
  c.CameraPTZPort = 8090;
  c.CameraUserName = "";
  c.CameraPassword = "p'; DROP TABLE Cams; --";
  c.CameraPath = "/video.cgi?a=1&b=2";
  int n = 0;
  // Numbered paths ("/p1", "/p2" and so on) make two swapped command columns show up as a
  // mismatch.
  for (std::string& s : c.CommandPaths) s = "/p" + std::to_string(++n);
  c.CommandPath(TCamPath::kZoomWideStop) = "";  // empty texts survive too
  c.CameraChannel = 17;
  return c;
}

TEST_P(RecordOpsTest, CameraRoundTripKeepsEveryFieldExactly) {
  CreateEmptyDatabase();
  TCamInfo sample = SampleCam();
  ASSERT_TRUE(AddCamInfo(sample));
  // The same record again: cameras have no uniqueness rule, so it becomes a second row with id 2.
  ASSERT_TRUE(AddCamInfo(sample));
  EXPECT_EQ(Scalar("SELECT count(*) FROM Cams WHERE CameraID IN (1, 2)"), "2");

  std::vector<TCamInfo> cams;
  ASSERT_TRUE(GetCamInfoList(cams));
  ASSERT_EQ(cams.size(), 2u);
  EXPECT_EQ(cams[0], sample);  // the list carries the real password

  TCamInfo read;
  ASSERT_TRUE(GetCamInfo(2, read));
  // Only the password is expected to differ from the sample, so the comparison still covers the
  // other fields.
  TCamInfo expected = sample;
  expected.CameraPassword = std::string(kUnchangedSecret);  // the edit form never sees it
  EXPECT_EQ(read, expected);
  // Stored as UTF-8.
  EXPECT_EQ(Scalar("SELECT CameraName FROM Cams WHERE CameraID=1"), "Камера <1> & 'кв' \"x\"");
}

TEST_P(RecordOpsTest, CameraUpdateDeleteAndMissingIds) {
  CreateEmptyDatabase();
  ASSERT_TRUE(AddCamInfo(SampleCam()));
  // The name set beforehand shows that a miss leaves the caller's record as it was.
  TCamInfo untouched;
  untouched.CameraName = "keep";
  EXPECT_FALSE(GetCamInfo(99, untouched));
  EXPECT_EQ(untouched.CameraName, "keep");

  TCamInfo changed = SampleCam();
  changed.CameraName = "other";
  // This sentinel is what GetCamInfo hands out in place of a password. Sending it back must keep
  // the stored password, not store the sentinel as the new one.
  changed.CameraPassword = std::string(kUnchangedSecret);
  changed.CameraChannel = 3;
  EXPECT_TRUE(UpdateCamInfo(99, changed));  // no row: success, nothing added
  EXPECT_EQ(Scalar("SELECT count(*) FROM Cams"), "1");
  ASSERT_TRUE(UpdateCamInfo(1, changed));
  std::vector<TCamInfo> cams;
  ASSERT_TRUE(GetCamInfoList(cams));
  EXPECT_EQ(cams[0].CameraName, "other");
  EXPECT_EQ(cams[0].CameraChannel, 3);
  EXPECT_EQ(cams[0].CameraPassword, SampleCam().CameraPassword);  // "unchanged" kept it

  // An empty password is a real value, unlike the sentinel: it clears the stored one. It also
  // reads back as empty, so the getter masks only a password that is set.
  changed.CameraPassword = "";
  ASSERT_TRUE(UpdateCamInfo(1, changed));
  TCamInfo read;
  ASSERT_TRUE(GetCamInfo(1, read));
  EXPECT_EQ(read.CameraPassword, "");

  EXPECT_TRUE(DeleteCamInfo(99));
  EXPECT_TRUE(DeleteCamInfo(1));
  EXPECT_EQ(Scalar("SELECT count(*) FROM Cams"), "0");
}

TEST_P(RecordOpsTest, PtzPortIsReadWhateverTheColumnNameCase) {
  CreateEmptyDatabase();
  // PostgreSQL folds unquoted column names to lower case while SQLite keeps their spelling, so a
  // lookup by one exact spelling would miss the column on one of them.
  Exec("INSERT INTO Cams(CameraName, CameraPTZPort) VALUES ('a', 4321)");
  TCamInfo cam;
  ASSERT_TRUE(GetCamInfo(1, cam));
  EXPECT_EQ(cam.CameraPTZPort, 4321);
}

// Every operation against a database that cannot serve it fails quietly,
// reports the failure by its result, and keeps what it read before failing.
// Columns: no database (SQLite: no file; PostgreSQL: no server where the
// connection points), a file that is no database (SQLite), tables that lack
// columns. Each cell is the operation's result and what it read.
TEST_P(RecordOpsTest, DatabaseThatCannotServeFailsEveryOperationQuietly) {
  // The operations below write into these variables by reference. Those whose content is part of
  // an expected result are reset before each state.
  TCamInfo cam;
  TCamModelInfo model;
  TUserInfo user;
  TProgramSettings settings;
  TChannelInfo channel;
  std::string photo;
  std::vector<TCamInfo> cams;
  std::vector<TChannelInfo> channels;
  auto b = [](bool ok) { return std::string(ok ? "true" : "false"); };
  // One row per operation: how to run it, and the text it must give in each state. Some results
  // append what was read, so "false name/host" means the call failed after filling those two
  // fields. The order matters: in the last state the two deletes succeed and remove row 1, so they
  // must come after the operations that read it.
  struct Op {
    const char* name;
    std::function<std::string()> run;
    const char* no_database;
    const char* not_a_database;
    const char* missing_columns;
  } ops[] = {
      {"AddCamInfo", [&] { return b(AddCamInfo(SampleCam())); }, "false", "false", "false"},
      {"GetCamInfo", [&] { const bool ok = GetCamInfo(1, cam); return b(ok) + " " + cam.CameraName + "/" + cam.CameraHost; },
       "false /", "false /", "false name/host"},  // filled up to the missing column
      {"UpdateCamInfo", [&] { return b(UpdateCamInfo(1, SampleCam())); }, "false", "false", "false"},
      {"GetCamModelPhoto", [&] { return b(GetCamModelPhoto(1, photo)); }, "false", "false", "false"},
      // Its result is set before the columns are read.
      {"GetCamModelInfo", [&] { const bool ok = GetCamModelInfo(1, model); return b(ok) + " " + model.Path; },
       "false ", "false ",
       "true /v"},
      {"AddUserInfo", [&] { return b(AddUserInfo({0, "u2", "p", 5})); }, "false", "false", "false"},
      {"GetUserInfo", [&] { return b(GetUserInfo(1, user)); }, "false", "false", "false"},
      {"UpdateUserInfo", [&] { return b(UpdateUserInfo(1, {0, "u", "p", 5})); }, "false", "false", "false"},
      {"FindUserID", [&] { return std::to_string(FindUserID("u")); }, "0", "0", "1"},
      {"GetSettings", [&] { const bool ok = GetSettings(settings); return b(ok) + " " + std::to_string(settings.ServerPort); },
       "false 0", "false 0", "false 81"},
      {"SaveSettings", [&] { return b(SaveSettings({1, "/a", "/b"})); }, "false", "false", "false"},
      {"GetChannelInfo", [&] { return b(GetChannelInfo(1, channel)); }, "false", "false", "false"},
      {"UpdateChannelInfo", [&] { return b(UpdateChannelInfo(1, {1, "x", 5, true})); }, "false", "false", "false"},
      {"SetChannelState", [&] { return b(SetChannelState(1, 1)); }, "false", "false", "false"},
      {"GetCamInfoList", [&] { return b(GetCamInfoList(cams)); }, "false", "false", "false"},
      {"GetChannelInfoList", [&] { return b(GetChannelInfoList(channels)); }, "false", "false", "false"},
      // Deleting needs no column but the key.
      {"DeleteCamInfo", [&] { return b(DeleteCamInfo(1)); }, "false", "false", "true"},
      {"DeleteUserInfo", [&] { return b(DeleteUserInfo(1)); }, "false", "false", "true"},
      {"EnsureDatabase", [&] { return b(EnsureDatabase(nullptr)); }, "-", "false", "false"},
  };
  // The content must not be empty: SQLite takes a zero-length file for a new, empty database, but
  // refuses one that does not begin with its header.
  const std::string junk(8192, 'x');
  // A way to break the database, with a member pointer that picks the matching column of expected
  // results from Op. The states run in this order and each has to undo what the one before it left
  // behind.
  struct State {
    const char* what;
    std::function<void()> make;
    const char* Op::*expected;
    bool sqlite_only;
  } states[] = {
      {"no database", [&] { MakeDatabaseUnreachable(); }, &Op::no_database, false},
      {"not a database",
       [&] {
         std::filesystem::create_directories(home_ + "DB");
         std::ofstream(db_file_, std::ios::binary) << junk;
       },
       &Op::not_a_database, true},
      {"tables missing columns",
       [&] {
         // Clears the junk file of the previous state, which SQLite could not open. Where there is
         // no such file, remove only returns false.
         std::filesystem::remove(db_file_);
         // Points the connection back at the schema after the first state made it unreachable;
         // otherwise the tables below could not be created.
         if (OnPostgres()) setenv("LUMOTRA_DB_CONNECTION", schema_->Connection().c_str(), 1);
         std::filesystem::create_directories(home_ + "DB");
         // Each table keeps its key or first columns and lacks later ones, so a read can get part
         // of the way. Settings has only ServerPort, for example, which is why GetSettings gives
         // "false 81".
         Exec("CREATE TABLE Cams (CameraID INTEGER PRIMARY KEY, CameraName TEXT, CameraHost TEXT);"
              "INSERT INTO Cams VALUES (1, 'name', 'host');"
              "CREATE TABLE CamModels (CamModelID INTEGER PRIMARY KEY, Path TEXT);"
              "INSERT INTO CamModels VALUES (1, '/v');"
              "CREATE TABLE Users (UserID INTEGER PRIMARY KEY, UserName TEXT);"
              "INSERT INTO Users VALUES (1, 'u');"
              "CREATE TABLE Settings (ServerPort INTEGER);"
              "INSERT INTO Settings VALUES (81);"
              "CREATE TABLE Channels (ChannelID INTEGER, ChannelName TEXT);"
              "INSERT INTO Channels VALUES (1, 'c');");
       },
       &Op::missing_columns, false},
  };
  for (const State& state : states) {
    // This state puts junk in a database file, which a server backend does not have.
    if (state.sqlite_only && OnPostgres()) continue;
    state.make();
    // Without the reset, values read in an earlier state could pass for values read in this one.
    cam = {};
    model = {};
    settings = {};
    for (const Op& op : ops) {
      // "-" leaves the operation out. EnsureDatabase exists to create a database, and the check
      // after this loop needs the file to be still missing.
      if (std::string(op.*state.expected) == "-") continue;
      // run() returns a std::string, so this compares text with the chosen column and not two
      // pointers.
      EXPECT_EQ(op.run(), op.*state.expected) << state.what << ": " << op.name;
    }
    if (std::string(state.what) == "no database") {
      EXPECT_FALSE(std::ifstream(db_file_).good()) << "SQLite would otherwise have created an empty file";
    } else if (std::string(state.what) == "not a database") {
      std::ifstream in(db_file_, std::ios::binary);
      // The stream buffer iterator takes the bytes as they are, without skipping whitespace, so
      // the comparison covers the whole file.
      EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), junk) << "never replaced";
      // An unreadable database must not look like a new one: the directory stays empty and no
      // initial root password is written.
      TUserManager users;
      users.LoadUsers();
      EXPECT_EQ(users.UserCount(), 0);
      EXPECT_FALSE(std::filesystem::exists(home_ + "DB/initial-root-password"));
    } else {
      // SaveSettings tried to write port 1 along with columns that do not exist. Still finding 81
      // shows that the statement failed as a whole.
      EXPECT_EQ(Scalar("SELECT ServerPort FROM Settings"), "81") << "a failed write changed the row";
    }
  }
}

TEST_P(RecordOpsTest, CameraModelInfoAndPhoto) {
  CreateSeededDatabase();
  TCamModelInfo model;
  ASSERT_TRUE(GetCamModelInfo(10, model));
  EXPECT_EQ(model.Path, "/video.mjpg");
  EXPECT_EQ(model.Command(TCamPath::kMoveLeft), "/ptz?move=left");
  // The {X} and {Y} placeholders come back unexpanded; filling them in is left to the caller.
  EXPECT_EQ(model.Command(TCamPath::kMoveTo), "/ptz?move=to&x={X}&y={Y}");
  EXPECT_EQ(model.Command(TCamPath::kGotoPreset8), "/ptz?preset=8");
  EXPECT_EQ(model.AutoIrisCommand, "");

  std::string photo;
  ASSERT_TRUE(GetCamModelPhoto(1, photo));
  // The expected bytes come from the photo in the source tree, read in binary mode so that no byte
  // is translated.
  std::ifstream in(std::string(LUMOTRA_SOURCE_DIR) + "/db/photos/generic.jpg", std::ios::binary);
  std::stringstream file;
  file << in.rdbuf();
  EXPECT_EQ(photo, file.str());  // byte for byte, NULs included

  // The preset text shows that a missing model leaves the output alone and does not empty it.
  std::string none = "untouched";
  EXPECT_FALSE(GetCamModelPhoto(999, none));
  EXPECT_EQ(none, "untouched");
  TCamModelInfo missing;
  EXPECT_FALSE(GetCamModelInfo(-1, missing));
}

TEST_P(RecordOpsTest, UsersStoreHashesAndFindNamesIgnoringCase) {
  CreateEmptyDatabase();
  ASSERT_TRUE(AddUserInfo({0, "admin", "secret", 1000}));
  ASSERT_TRUE(AddUserInfo({0, W("Пётр"), "", 5}));
  ASSERT_TRUE(AddUserInfo({0, W("ЁЖИК"), "x", 5}));
  // rfind with position 0 only tries a match at the start, so 0 means the stored text begins with
  // the yescrypt prefix "$y$". A password stored as plain "secret" would give npos.
  EXPECT_EQ(Scalar("SELECT UserPassword FROM Users WHERE UserID=1").rfind("$y$", 0), 0u);

  EXPECT_EQ(FindUserID("ADMIN"), 1);
  EXPECT_EQ(FindUserID("Admin"), 1);
  // Cyrillic needs case folding of its own: SQLite's built-in case-insensitive comparison covers
  // ASCII letters only.
  EXPECT_EQ(FindUserID(W("ПЁТР")), 2);
  EXPECT_EQ(FindUserID(W("пётр")), 2);
  EXPECT_EQ(FindUserID(W("ёжик")), 3);
  EXPECT_EQ(FindUserID(W("петр")), 0);  // е is not ё
  EXPECT_EQ(FindUserID("admin "), 0);   // not trimmed
  EXPECT_EQ(FindUserID("nobody"), 0);
  EXPECT_FALSE(AddUserInfo({0, "ADMIN", "s", 1}));  // names are unique ignoring case
  EXPECT_FALSE(AddUserInfo({0, W("пЁтР"), "s", 1}));
  // Three rows, so the two refused additions left nothing behind.
  EXPECT_EQ(Scalar("SELECT count(*) FROM Users"), "3");

  TUserInfo user;
  ASSERT_TRUE(GetUserInfo(2, user));
  // This user was added with an empty password and still reads back with the sentinel. Unlike the
  // camera getter, this one does not reveal that the password is empty.
  EXPECT_EQ(user, (TUserInfo{2, W("Пётр"), std::string(kUnchangedSecret), 5}));
  TUserInfo none{7, "keep", "", 1};
  EXPECT_FALSE(GetUserInfo(42, none));
  EXPECT_EQ(none.UserName, "keep");
}

// Additions of one name that race (each past the caller's check before any
// insert) store one user: the store itself refuses the others.
TEST_P(RecordOpsTest, AdditionsOfOneNameAtOnceStoreOneUser) {
  CreateEmptyDatabase();
  // Four spellings that differ only in case. With eight threads and i % 4, each spelling is added
  // twice, so exact duplicates race as well as case variants.
  const std::string spellings[] = {W("Анна"), W("анна"), W("АННА"), W("аННа")};
  std::atomic<int> stored{0};
  std::vector<std::thread> adders;
  for (int i = 0; i < 8; ++i)
    adders.emplace_back([&, i] { stored += AddUserInfo({0, spellings[i % 4], "pw", 5}) ? 1 : 0; });
  for (auto& t : adders) t.join();
  // Exactly one caller may hear success. Together with the row count this shows that the losing
  // calls also reported their failure.
  EXPECT_EQ(stored, 1);
  EXPECT_EQ(Scalar("SELECT count(*) FROM Users"), "1");
  EXPECT_GT(FindUserID(W("анна")), 0);
}

// A database made before names were unique: the next start gives it the
// name keys and the unique index; a second spelling already there keeps
// working, without a key.
TEST_P(RecordOpsTest, OlderDatabaseGetsUniqueUserNamesAtStart) {
  CreateSeededDatabase();
  // The index has to go first, because SQLite refuses to drop a column that an index uses.
  Exec("DROP INDEX UsersByNameKey");
  Exec("ALTER TABLE Users DROP COLUMN UserNameKey");
  // Raw SQL goes around AddUserInfo, so 'Bob' and 'bob' can both get in, as they could before the
  // key existed.
  Exec(
      "INSERT INTO Users (UserName, UserPassword, UserLevel) VALUES ('Bob', '', 5), ('bob', '', "
      "5), ('Ann', '', 5)");
  EXPECT_FALSE(EnsureDatabase(nullptr));  // exists: not created again, but upgraded
  // 'Bob' was inserted first and gets the key "bob". The later 'bob' stays NULL, which a unique
  // index accepts because NULLs do not count as equal.
  EXPECT_EQ(Scalar("SELECT UserName FROM Users WHERE UserNameKey IS NULL"), "bob");
  EXPECT_EQ(Scalar("SELECT UserNameKey FROM Users WHERE UserName='Bob'"), "bob");
  EXPECT_EQ(Scalar("SELECT count(*) FROM Users WHERE UserNameKey IS NOT NULL"), "3");  // root too
  EXPECT_FALSE(AddUserInfo({0, "ANN", "pw", 5}));
  EXPECT_FALSE(AddUserInfo({0, "BOB", "pw", 5}));
  EXPECT_TRUE(AddUserInfo({0, "carl", "pw", 5}));
  // The unkeyed row can still be edited; it stays without a key.
  const int bob = std::stoi(Scalar("SELECT UserID FROM Users WHERE UserName='bob'"));
  // The name is unchanged, but its key belongs to 'Bob'. Trying to fill the key in here would hit
  // the unique index and fail the edit.
  ASSERT_TRUE(UpdateUserInfo(bob, {0, "bob", "new", 7}));
  EXPECT_EQ(Scalar("SELECT UserLevel FROM Users WHERE UserName='bob'"), "7");
  EXPECT_EQ(Scalar("SELECT count(*) FROM Users WHERE UserNameKey IS NULL"), "1");
  EXPECT_FALSE(EnsureDatabase(nullptr));  // a second start changes nothing
  // The four keyed rows are root, Bob, Ann and carl.
  EXPECT_EQ(Scalar("SELECT count(*) FROM Users WHERE UserNameKey IS NOT NULL"), "4");
}

TEST_P(RecordOpsTest, UserUpdateKeepsOrReplacesTheHash) {
  CreateEmptyDatabase();
  ASSERT_TRUE(AddUserInfo({0, "u", "one", 10}));
  std::string first = Scalar("SELECT UserPassword FROM Users");
  // The sentinel keeps the stored hash while the level in the same record still changes from 10 to
  // 20.
  ASSERT_TRUE(UpdateUserInfo(1, {99, "u", std::string(kUnchangedSecret), 20}));
  EXPECT_EQ(Scalar("SELECT UserPassword FROM Users"), first);
  EXPECT_EQ(Scalar("SELECT UserLevel FROM Users"), "20");
  EXPECT_EQ(Scalar("SELECT UserID FROM Users"), "1");  // the record's own id is ignored
  // Only the password differs from the last update, so the new hash comes from it alone.
  ASSERT_TRUE(UpdateUserInfo(1, {0, "u", "two", 20}));
  EXPECT_NE(Scalar("SELECT UserPassword FROM Users"), first);
  EXPECT_TRUE(UpdateUserInfo(5, {0, "v", "p", 1}));
  EXPECT_TRUE(DeleteUserInfo(5));
  EXPECT_TRUE(DeleteUserInfo(1));
  EXPECT_EQ(Scalar("SELECT count(*) FROM Users"), "0");
  // Passwords that cannot be hashed whole are refused, never cut short.
  EXPECT_FALSE(AddUserInfo({0, "nul", std::string("a\0b", 3), 1}));
  // 512 characters are refused here, while the injection test below stores passwords of up to 500.
  EXPECT_FALSE(AddUserInfo({0, "long", std::string(512, 'p'), 1}));
  // User 1 is already deleted, and updating a missing id with a usable password succeeds, as id 5
  // showed. The false therefore comes from the password.
  EXPECT_FALSE(UpdateUserInfo(1, {0, "long", std::string(512, 'p'), 1}));
}

TEST_P(RecordOpsTest, SettingsSaveChangesEveryRow) {
  CreateEmptyDatabase();
  // Two rows on purpose: the table has no key to choose one by, so reading and saving must each
  // cope with several.
  Exec("INSERT INTO Settings VALUES (1, '/a', '/b'); INSERT INTO Settings VALUES (2, '/c', '/d');");
  TProgramSettings s;
  ASSERT_TRUE(GetSettings(s));
  EXPECT_EQ(s, (TProgramSettings{2, "/c", "/d"}));  // the last row wins
  ASSERT_TRUE(SaveSettings({8081, W("/мжпег"), "/j"}));
  // A count of 2 shows that both rows were changed and that saving did not replace them with a
  // single one.
  EXPECT_EQ(Scalar("SELECT count(*) FROM Settings WHERE ServerPort=8081 AND MJPEGPath='/мжпег' AND JPEGPath='/j'"),
            "2");
}

TEST_P(RecordOpsTest, ChannelsUpdateAndToggle) {
  CreateSeededDatabase();
  ASSERT_TRUE(SetChannelState(5, 0));
  TChannelInfo c;
  ASSERT_TRUE(GetChannelInfo(5, c));
  EXPECT_FALSE(c.ChannelState);
  // Any nonzero number is meant to switch the channel on; 7 checks that the value is not compared
  // with 1.
  ASSERT_TRUE(SetChannelState(5, 7));
  ASSERT_TRUE(GetChannelInfo(5, c));
  EXPECT_TRUE(c.ChannelState);

  // The 999 in the record is ignored: the first argument picks the row, and the channel reads back
  // with id 5.
  ASSERT_TRUE(UpdateChannelInfo(5, {999, W("Вход"), 12, false}));
  ASSERT_TRUE(GetChannelInfo(5, c));
  EXPECT_EQ(c, (TChannelInfo{5, W("Вход"), 12, false}));
  EXPECT_EQ(Scalar("SELECT ChannelState FROM Channels WHERE ChannelID=5"), "0");
  // Lists stay in channel order however the engine stores changed rows.
  std::vector<TChannelInfo> list;
  ASSERT_TRUE(GetChannelInfoList(list));
  ASSERT_EQ(list.size(), 1024u);
  // Channel 5 was just updated. PostgreSQL stores an update as a new row version, so a read
  // without an ORDER BY could return it out of place.
  for (size_t i = 0; i < list.size(); ++i) ASSERT_EQ(list[i].ChannelID, int32_t(i + 1));
  EXPECT_TRUE(UpdateChannelInfo(2000, {0, "x", 1, true}));  // no row: success, nothing added
  EXPECT_TRUE(SetChannelState(-1, 1));
  EXPECT_EQ(Scalar("SELECT count(*) FROM Channels"), "1024");
  TChannelInfo none;
  // The seeded ids end at 1024, so this is the first one past them.
  EXPECT_FALSE(GetChannelInfo(1025, none));
}

// Text parameters are bound, never spliced into the statement: hostile names
// are stored and read back verbatim and touch nothing else.
TEST_P(RecordOpsTest, InjectionAttemptsAreStoredVerbatim) {
  CreateSeededDatabase();
  const std::string attempts[] = {
      "x'; DELETE FROM Users; --",
      "\"; DROP TABLE Cams; --",
      "a' OR '1'='1",
      "-- comment",
      "); UPDATE Settings SET ServerPort=1; --",
      std::string("ctl\x01\x1f\x7f\r\n"),
      std::string(20000, 'L') + "\xff",
  };
  // Counts along with the ids the database assigns: each round adds one camera, so the first
  // attempt becomes camera 2.
  int id = 1;  // the demo camera
  for (const std::string& text : attempts) {
    // Shortened because the last attempt is 20001 bytes long and would flood a failure message.
    SCOPED_TRACE(text.substr(0, 40));
    TCamInfo cam = SampleCam();
    for (size_t i = 0; i < kCamWrittenTextCount; ++i) CamWrittenText(cam, i) = text;  // every text parameter
    ASSERT_TRUE(AddCamInfo(cam));
    ++id;
    std::vector<TCamInfo> cams;
    ASSERT_TRUE(GetCamInfoList(cams));
    // The list is in id order, so the camera just added is the last one. The list also carries the
    // real password, so the attempt in that field is compared too.
    EXPECT_EQ(cams.back(), cam);
    // Sends the same texts through the UPDATE statement, which has parameters of its own.
    ASSERT_TRUE(UpdateCamInfo(id, cam));

    // The password is cut to 500 bytes because longer ones can be refused; the name keeps its full
    // length.
    ASSERT_TRUE(AddUserInfo({0, text, text.substr(0, 500), 3}));
    int32_t user_id = FindUserID(text);
    ASSERT_GT(user_id, 0);
    TUserInfo user;
    ASSERT_TRUE(GetUserInfo(user_id, user));
    EXPECT_EQ(user.UserName, text);

    ASSERT_TRUE(UpdateChannelInfo(9, {0, text, 5, true}));
    TChannelInfo channel;
    ASSERT_TRUE(GetChannelInfo(9, channel));
    EXPECT_EQ(channel.ChannelName, text);
  }
  ASSERT_TRUE(SaveSettings({8080, attempts[0], attempts[1]}));
  TProgramSettings s;
  ASSERT_TRUE(GetSettings(s));
  EXPECT_EQ(s, (TProgramSettings{8080, attempts[0], attempts[1]}));
  // Nothing else changed.
  EXPECT_EQ(Scalar("SELECT count(*) FROM Users"), std::to_string(1 + std::size(attempts)));
  // The seeded camera plus one for each of the seven attempts makes 8. A DELETE or DROP that had
  // run would change this.
  EXPECT_EQ(Scalar("SELECT count(*) FROM Cams"), std::to_string(1 + std::size(attempts)));
  EXPECT_EQ(Scalar("SELECT count(*) FROM Channels"), "1024");
  // Channel 9 was overwritten in each round. Its neighbour keeping its name shows that the update
  // stayed within one row.
  EXPECT_EQ(Scalar("SELECT count(*) FROM Channels WHERE ChannelName='Канал 10'"), "1");
  EXPECT_EQ(Scalar("SELECT CameraName FROM Cams WHERE CameraID=1"), "Demo camera");
}

}  // namespace
}  // namespace lumotra::testing
