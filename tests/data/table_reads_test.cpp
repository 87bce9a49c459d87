/*
 * Checks the functions that read whole tables for lists: which rows they return, in what order,
 * and how they report trouble. Such a read returns its rows with an opened flag and a stored
 * exception, which gives three outcomes to tell apart: it went through, it never opened, or it
 * opened and then failed. ReadCamModel differs and returns one optional row. The rows are inserted
 * with raw SQL, so the reads are tested without the write functions.
 */
#include "data/table_reads.h"

#include <filesystem>
#include <functional>
#include <stdexcept>
#include <vector>

#include "data/data_support.h"

namespace lumotra::testing {
namespace {

class TableReadsTest : public BackendTest {
 protected:
  // Fills the tables with markup characters, quotes, a backslash and Cyrillic, so a read that
  // escapes, trims or recodes text shows up. The schema has to be created first.
  void CreateFixture() {
    CreateEmptyDatabase();
    // In the raw string the backslash and the line break inside O'Brien's name reach the database
    // as they are, so that line must not be indented. A doubled quote is SQL's way of writing one.
    Exec(R"sql(
      INSERT INTO CamManufacturers VALUES (1, 'A&B'), (2, 'Завод "Луч"');
      INSERT INTO CamModels (CamModelID, CamModelName, ManufacturerID, Path, DefaultPort, DefaultUserName,
          DefaultPassword, MoveLeftCommand, MoveXYCommand, Preset8Command, ZoomOutStopCommand)
        VALUES (1, 'M<1>', 1, '/v?a=1&b=2', 81, 'admin', 'pw', '/left', '/xy?x={X}', '/p8', '/zws'),
               (2, 'Модель', 2, '/m', 80, '', '', '', '', '', '');
      INSERT INTO Channels VALUES (1, 'Вход', 30, TRUE), (2, '<b>', 5, FALSE);
      INSERT INTO Cams (CameraName, CameraHost, CameraPort, CameraPTZPort, CameraPath, CameraUserName,
          CameraPassword, CameraChannel, CameraMoveLeftPath, CameraGotoPreset8Path)
        VALUES ('Двор ''1''', 'h&h', 8081, 9, '/video', 'u', 'secret', 2, '/l', '/g8');
      INSERT INTO Users (UserName, UserPassword, UserLevel)
        VALUES ('Root', '$y$x', 1000), ('O''Brien\ "q"
', '$y$y', 5), ('Ёлка', '', -3);
    )sql");
  }
};
LUMOTRA_ON_EVERY_BACKEND(TableReadsTest);

// Every read of a whole table: its rows in key order, and that it went
// through.
template <class Row>
void ExpectRows(const TRowsRead<Row>& read, const std::vector<Row>& rows, const char* what) {
  // Checked apart from the rows, because a read that never opened would also match an empty
  // expected list.
  EXPECT_TRUE(read.opened) << what;
  EXPECT_FALSE(read.failure) << what;
  EXPECT_EQ(read.rows, rows) << what;
}

TEST_P(TableReadsTest, ReadsRowsInKeyOrder) {
  CreateFixture();
  ExpectRows(ReadManufacturerNames(), {{1, "A&B"}, {2, W("Завод \"Луч\"")}}, "manufacturers");
  ExpectRows(ReadCamModelNames(0), {{1, "M<1>"}, {2, W("Модель")}}, "every model");
  ExpectRows(ReadCamModelNames(2), {{2, W("Модель")}}, "models of maker 2");
  // Only 0 means every maker. A negative or unknown id is an ordinary filter that matches nothing,
  // and not an error.
  ExpectRows(ReadCamModelNames(-1), {}, "models of maker -1");
  ExpectRows(ReadCamModelNames(7), {}, "models of maker 7");
  ExpectRows(ReadChannelNames(), {{1, W("Вход")}, {2, "<b>"}}, "channel names");
  ExpectRows(ReadCamNames(), {{1, W("Двор '1'")}}, "camera names");
  ExpectRows(ReadUserNames(), {{1, "Root"}, {2, "O'Brien\\ \"q\"\n"}, {3, W("Ёлка")}},
             "user names");
  // The stored password hashes stay in the store.
  ExpectRows(ReadUsers(),
             {{1, "Root", "*unchanged*", 1000},
              {2, "O'Brien\\ \"q\"\n", "*unchanged*", 5},
              {3, W("Ёлка"), "*unchanged*", -3}},
             "users");
  ExpectRows(ReadCamList(), {{1, W("Двор '1'"), "h&h", 8081, 2}}, "cameras");
  ExpectRows(ReadChannels(), {{1, W("Вход"), 30, true}, {2, "<b>", 5, false}}, "channels");

  // The empty braces leave the commands blank, and only the four that the fixture sets are filled
  // in. A column read into the wrong slot therefore fails the comparison.
  TCamModelRow model{1, "M<1>", 81, "/v?a=1&b=2", "admin", "pw", {}};
  model.Commands[Index(TCamPath::kMoveLeft)] = "/left";
  model.Commands[Index(TCamPath::kMoveTo)] = "/xy?x={X}";
  model.Commands[Index(TCamPath::kGotoPreset8)] = "/p8";
  model.Commands[Index(TCamPath::kZoomWideStop)] = "/zws";
  EXPECT_EQ(ReadCamModel(1), model);
  EXPECT_EQ(ReadCamModel(3), std::nullopt);
}

// Whether a read went through, and how many rows it gave.
template <class Row>
std::pair<bool, size_t> Shape(const TRowsRead<Row>& read) {
  return {read.opened && !read.failure, read.rows.size()};
}

// Without a database no read opens; tables without rows open and give none.
TEST_P(TableReadsTest, ShapesWithoutRows) {
  struct State {
    const char* what;
    std::function<void()> make;
    bool opened;
  } states[] = {
      {"no database", [&] { MakeDatabaseUnreachable(); }, false},
      {"tables without rows",
       [&] {
         // Must come before the tables are created, because the first state left the connection
         // pointing where no server answers.
         if (OnPostgres()) setenv("LUMOTRA_DB_CONNECTION", schema_->Connection().c_str(), 1);
         CreateEmptyDatabase();
       },
       true},
  };
  for (const State& state : states) {
    state.make();
    // Shape reduces reads with different row types to one pair type, so a single loop can check
    // them.
    const std::pair<bool, size_t> shapes[] = {
        Shape(ReadManufacturerNames()), Shape(ReadCamModelNames(0)), Shape(ReadChannelNames()),
        Shape(ReadCamNames()),          Shape(ReadUserNames()),      Shape(ReadUsers()),
        Shape(ReadCamList()),           Shape(ReadChannels()),
    };
    for (size_t i = 0; i < std::size(shapes); ++i)
      EXPECT_EQ(shapes[i], std::pair(state.opened, size_t{0})) << state.what << ", read " << i;
    // The optional has no room for a reason: a missing database and a missing row look the same to
    // the caller.
    EXPECT_EQ(ReadCamModel(1), std::nullopt) << state.what;
  }
}

// The table opens but a column a read needs is missing: the rows completed
// before stay, and the failure is kept for the caller.
TEST_P(TableReadsTest, FailureWhileReadingRows) {
  // SQLite creates a missing database file but not its folder, and this test does not go through
  // CreateEmptyDatabase.
  std::filesystem::create_directories(home_ + "DB");
  Exec(
      "CREATE TABLE Users (UserID INTEGER, UserName TEXT);"
      "INSERT INTO Users VALUES (1, 'a'), (2, 'b');"
      "CREATE TABLE Channels (ChannelID INTEGER, ChannelName TEXT, ChannelState BOOLEAN);"
      "INSERT INTO Channels VALUES (1, 'x', TRUE);"
      "CREATE TABLE CamManufacturers (ManufacturerID INTEGER);"
      "INSERT INTO CamManufacturers VALUES (1);");
  // The same tables serve reads that need fewer columns, so the failures below come from the
  // missing columns and not from the tables.
  ExpectRows(ReadUserNames(), {{1, "a"}, {2, "b"}}, "user names");
  ExpectRows(ReadChannelNames(), {{1, "x"}}, "channel names");
  const auto expect_failure = [](const auto& read, const char* what) {
    EXPECT_TRUE(read.opened) << what;
    EXPECT_TRUE(read.rows.empty()) << what;
    // Must be fatal, because rethrowing an empty exception_ptr is undefined. It leaves only this
    // lambda, so the other reads are still checked.
    ASSERT_TRUE(read.failure) << what;
    EXPECT_THROW(std::rethrow_exception(read.failure), std::runtime_error) << what;
  };
  // Users has no UserLevel here. The failure comes with the first row, so no completed rows are
  // left to return.
  expect_failure(ReadUsers(), "users");
  expect_failure(ReadChannels(), "channels");
  expect_failure(ReadManufacturerNames(), "manufacturers");
}

// Values that would not read back as written never get into the tables.
TEST_P(TableReadsTest, SchemaRefusesValuesOfTheWrongKind) {
  CreateEmptyDatabase();
  std::vector<std::string> wrong = {
      "INSERT INTO Users (UserName, UserLevel) VALUES ('b', 'not a number')",
      "INSERT INTO Users (UserName, UserLevel) VALUES ('b', 99999999999)",
      "INSERT INTO Channels VALUES (2, 'y', '2.5', TRUE)",
      "INSERT INTO Channels VALUES (3, 'y', 2, 2)",
      "INSERT INTO CamManufacturers VALUES (-2147483649, 'm')"};
  // PostgreSQL rounds a fractional number written to an integer column; it
  // still reads back as an integer.
  if (!OnPostgres()) wrong.push_back("INSERT INTO Channels VALUES (2, 'y', 2.5, TRUE)");
  for (const std::string& sql : wrong) EXPECT_FALSE(TryExec(sql)) << sql;
  // The lowest 32-bit value is accepted and the refused one above is just 1 below it, which pins
  // down the limit.
  EXPECT_TRUE(TryExec("INSERT INTO CamManufacturers VALUES (-2147483648, 'm')"));
  // The single row also shows that the refused insert into this table left nothing.
  ExpectRows(ReadManufacturerNames(), {{INT32_MIN, "m"}}, "manufacturers");
}

}  // namespace
}  // namespace lumotra::testing
