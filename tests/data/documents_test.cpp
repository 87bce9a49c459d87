/*
 * Compares the generated XML documents, option lists and HTML tables with their full expected
 * text, so even a changed space fails a test. Rows are written as UTF-8 SQL while the functions
 * return Windows-1251, hence expectations with Cyrillic text pass through W. Each database test
 * first chooses its state: filled tables, empty tables, an unreachable database or tables with
 * columns left out. The states matter because the three kinds of output differ in how they show a
 * failure: XML keeps an empty root element, while tables and option lists may stop early or throw.
 */
#include <filesystem>
#include <vector>
#include <stdexcept>

#include "data/data_support.h"
#include "data/documents.h"
#include "data/markup.h"

namespace lumotra::testing {
namespace {

// Plain ASCII, so it is the same bytes in both encodings and can be used with or without W.
const std::string kDecl = R"(<?xml version="1.0" encoding="windows-1251"?>)";

TEST(MarkupTest, XmlEncodeReplacesEachSpecialCharacterOnce) {
  // Input that already looks encoded is encoded again: "&amp;" becomes "&amp;amp;", with no
  // attempt to recognise entities. The last case passes an explicit length of 3, since a plain
  // literal would end at the zero byte; that byte must come through unchanged.
  const std::pair<std::string, std::string> cases[] = {
      {"", ""},
      {"plain", "plain"},
      {"&'<>\"", "&amp;&apos;&lt;&gt;&quot;"},
      {"&amp;", "&amp;amp;"},
      {W("Ёж & ёж"), W("Ёж &amp; ёж")},
      {std::string("a\0b", 3), std::string("a\0b", 3)},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(XMLEncode(in), out) << in;
}

TEST(MarkupTest, ConfirmNameEscapesForAScriptStringThenEncodes) {
  // The order of the two steps matters. The apostrophe first becomes \' and then \&apos;, which
  // the browser decodes back to \' before the script runs. Encoding alone would decode to a bare
  // apostrophe and end the script string. A double quote gets only its entity, and line breaks
  // turn into the two-character sequences \r and \n.
  EXPECT_EQ(ConfirmName("O'Brien\\ \"q\"\r\n<x>"), "O\\&apos;Brien\\\\ &quot;q&quot;\\r\\n&lt;x&gt;");
  EXPECT_EQ(ConfirmName(""), "");
}

// Runs on both backends with a small set of rows whose names hold markup characters, quotes, a
// backslash, a line break and Cyrillic letters.
class DocumentsTest : public BackendTest {
 protected:
  // Starts from tables without seed rows, so the database numbers the camera and users from 1 in
  // insertion order; the expected ids in the tests rely on that. Adding a row here changes the
  // list and table expectations.
  void CreateFixture() {
    CreateEmptyDatabase();
    // The raw literal passes the backslash and the line break in the second user's name to SQL as
    // they are. Doubled apostrophes are SQL quoting, so the camera's name is stored as Двор '1'.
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
LUMOTRA_ON_EVERY_BACKEND(DocumentsTest);

TEST_P(DocumentsTest, ListDocuments) {
  CreateFixture();
  EXPECT_EQ(GetManufacturersXML(), W(kDecl + R"(<manufacturers><manufacturer id="1">A&amp;B</manufacturer>)"
                                             R"(<manufacturer id="2">Завод &quot;Луч&quot;</manufacturer></manufacturers>)"));
  // The argument selects a manufacturer: 0 lists all models, 2 only the second one.
  EXPECT_EQ(GetCamModelsXML(0), W(kDecl + R"(<cammodels><cammodel id="1">M&lt;1&gt;</cammodel>)"
                                          R"(<cammodel id="2">Модель</cammodel></cammodels>)"));
  EXPECT_EQ(GetCamModelsXML(2), W(kDecl + R"(<cammodels><cammodel id="2">Модель</cammodel></cammodels>)"));
  // Only 0 means no filter. A negative or unknown manufacturer matches nothing and gives an empty
  // root element, not an error.
  EXPECT_EQ(GetCamModelsXML(-1), kDecl + "<cammodels></cammodels>");
  EXPECT_EQ(GetCamModelsXML(7), kDecl + "<cammodels></cammodels>");
  EXPECT_EQ(GetChannelsXML(), W(kDecl + R"(<channels><channel id="1">Вход</channel>)"
                                        R"(<channel id="2">&lt;b&gt;</channel></channels>)"));
  EXPECT_EQ(GetCamsXML(), W(kDecl + R"(<cameras><camera id="1">Двор &apos;1&apos;</camera></cameras>)"));
  // The line break in the name stays a real one in XML, unlike in the delete confirmation of the
  // users table, where it is escaped. That piece is an ordinary literal so that \n can be written.
  EXPECT_EQ(GetUsersXML(), W(kDecl + R"(<users><user id="1">Root</user>)"
                                     "<user id=\"2\">O&apos;Brien\\ &quot;q&quot;\n</user>"
                                     R"(<user id="3">Ёлка</user></users>)"));
}

TEST_P(DocumentsTest, RecordDocuments) {
  CreateFixture();
  // The password element carries a fixed placeholder, even for this user whose stored password is
  // empty, so the document does not tell whether one is set.
  EXPECT_EQ(GetUserXML(3), W(kDecl + "<user><id>3</id><name>Ёлка</name><password>*unchanged*</password>"
                                     "<level>-3</level></user>"));
  EXPECT_EQ(GetUserXML(9), kDecl + "<user></user>");
  // The state is written as 0 or 1 on both backends, although the column is a boolean.
  EXPECT_EQ(GetChannelXML(2), kDecl + "<channel><id>2</id><name>&lt;b&gt;</name><state>0</state>"
                                      "<maxfps>5</maxfps></channel>");
  EXPECT_EQ(GetChannelXML(1), W(kDecl + "<channel><id>1</id><name>Вход</name><state>1</state>"
                                        "<maxfps>30</maxfps></channel>"));
  // An id past the 1024 seeded channels and an id that merely has no row give the same empty root.
  EXPECT_EQ(GetChannelXML(1025), kDecl + "<channel></channel>");
  EXPECT_EQ(GetChannelXML(3), kDecl + "<channel></channel>");
  // Columns the fixture did not set still appear, as empty elements in a fixed order. The row's
  // CameraPTZPort of 9 has no element in the document.
  EXPECT_EQ(GetCamXML(1),
            W(kDecl +
              "<camera><id>1</id><name>Двор &apos;1&apos;</name><host>h&amp;h</host><port>8081</port>"
              "<mediapath>/video</mediapath><username>u</username><password>*unchanged*</password>"
              "<channel>2</channel><moveleftpath>/l</moveleftpath><moveleftstoppath></moveleftstoppath>"
              "<moverightpath></moverightpath><moverightstoppath></moverightstoppath><moveuppath></moveuppath>"
              "<moveupstoppath></moveupstoppath><movedownpath></movedownpath><movedownstoppath></movedownstoppath>"
              "<movetopath></movetopath><zoomtelepath></zoomtelepath><zoomtelestoppath></zoomtelestoppath>"
              "<zoomwidepath></zoomwidepath><zoomwidestoppath></zoomwidestoppath>"
              "<gotopresetpath1></gotopresetpath1><gotopresetpath2></gotopresetpath2>"
              "<gotopresetpath3></gotopresetpath3><gotopresetpath4></gotopresetpath4>"
              "<gotopresetpath5></gotopresetpath5><gotopresetpath6></gotopresetpath6>"
              "<gotopresetpath7></gotopresetpath7><gotopresetpath8>/g8</gotopresetpath8></camera>"));
  EXPECT_EQ(GetCamXML(2), kDecl + "<camera></camera>");
  // Unlike the camera's password, the model's default password is written out as stored. The {X}
  // mark in the move command is passed through unexpanded, and only the ampersand in the media
  // path is encoded.
  EXPECT_EQ(GetCamModelXML(1),
            kDecl +
                "<camera_model><id>1</id><name>M&lt;1&gt;</name><default_port>81</default_port>"
                "<mediapath>/v?a=1&amp;b=2</mediapath><default_username>admin</default_username>"
                "<default_password>pw</default_password><moveleftpath>/left</moveleftpath>"
                "<moveleftstoppath></moveleftstoppath><moverightpath></moverightpath>"
                "<moverightstoppath></moverightstoppath><moveuppath></moveuppath><moveupstoppath></moveupstoppath>"
                "<movedownpath></movedownpath><movedownstoppath></movedownstoppath><movetopath>/xy?x={X}</movetopath>"
                "<zoomtelepath></zoomtelepath><zoomtelestoppath></zoomtelestoppath><zoomwidepath></zoomwidepath>"
                "<zoomwidestoppath>/zws</zoomwidestoppath><gotopresetpath1></gotopresetpath1>"
                "<gotopresetpath2></gotopresetpath2><gotopresetpath3></gotopresetpath3>"
                "<gotopresetpath4></gotopresetpath4><gotopresetpath5></gotopresetpath5>"
                "<gotopresetpath6></gotopresetpath6><gotopresetpath7></gotopresetpath7>"
                "<gotopresetpath8>/p8</gotopresetpath8></camera_model>");
  EXPECT_EQ(GetCamModelXML(3), kDecl + "<camera_model></camera_model>");
}

TEST_P(DocumentsTest, OptionLists) {
  CreateFixture();
  // The entry with value 0 comes first and is not a row of the table; 0 is also the value that
  // GetCamModelsXML takes as no filter.
  EXPECT_EQ(GetManufacturersOptions(), W(R"(<option value="0">---</option><option value="1">A&amp;B</option>)"
                                         R"(<option value="2">Завод &quot;Луч&quot;</option>)"));
  // The spacing is part of the expectation: one space after the value normally, and two before and
  // one after "selected".
  EXPECT_EQ(GetChannelsOptions(2), W(R"(<option value="1" >1 - Вход</option>)"
                                     R"(<option value="2"  selected >2 - &lt;b&gt;</option>)"));
  // No channel has id 5, so no option is marked and the list is otherwise the same.
  EXPECT_EQ(GetChannelsOptions(5), W(R"(<option value="1" >1 - Вход</option>)"
                                     R"(<option value="2" >2 - &lt;b&gt;</option>)"));
}

// The three heads end after the header row and leave the table open. Tests append the rows and the
// closing tag, or compare the bare head when the database cannot be reached.
const std::string kUsersHead =
    R"(<table class="cams"><tr><th class="cams">ID</th><th class="cams">-</th><th class="cams">Имя</th>)"
    R"(<th class="cams">Пароль</th><th class="cams">Уровень доступа</th><th class="cams">Изменить</th>)"
    R"(<th class="cams">Удалить</th></tr>)";
const std::string kCamsHead =
    R"(<table class="cams"><tr><th class="cams">ID</th><th class="cams">Просмотр</th><th class="cams">Имя</th>)"
    R"(<th class="cams">Адрес</th><th class="cams">Порт</th><th class="cams">Канал</th>)"
    R"(<th class="cams">Изменить</th><th class="cams">Удалить</th></tr>)";
const std::string kChannelsHead =
    R"(<table class="cams"><tr><th class="cams">ID</th><th class="cams">Имя</th><th class="cams">Макс. FPS</th>)"
    R"(<th class="cams">Просмотр</th><th class="cams">Состояние</th><th class="cams">Изменить</th></tr>)";

// A name appears twice in a row with different escaping: encoded in the cell, and escaped for the
// script as well in the confirmation. User 1 has an empty last cell instead of a delete link.
TEST_P(DocumentsTest, UsersTable) {
  CreateFixture();
  // A plain raw literal ends at the first )" it meets, so pieces ending in window.confirm()
  // contribute only the opening parenthesis, and the call's argument follows in the next piece.
  // Those pieces contain )" themselves and therefore use the x delimiter.
  EXPECT_EQ(
      GetUsersTable(),
      W(kUsersHead +
        R"(<tr><td class="cams">1</td><td class="cams">&nbsp;<img src="/images/user.png">&nbsp;</td>)"
        R"(<td class="cams">Root</td><td class="cams">********</td><td class="cams">1000</td>)"
        R"(<td class="cams"><a href="/admin/edituser.html?user_id=1">Изменить</a></td><td class="cams"></td></tr>)"
        R"(<tr><td class="cams">2</td><td class="cams">&nbsp;<img src="/images/user.png">&nbsp;</td>)"
        "<td class=\"cams\">O&apos;Brien\\ &quot;q&quot;\n</td><td class=\"cams\">********</td>"
        R"(<td class="cams">5</td><td class="cams"><a href="/admin/edituser.html?user_id=2">Изменить</a></td>)"
        R"(<td class="cams"><a href="/admin/deluser.cgi?user_id=2" onClick="return window.confirm()"
        R"x('Удалить пользователя [O\&apos;Brien\\ &quot;q&quot;\n]?')">Удалить</a></td></tr>)x"
        R"(<tr><td class="cams">3</td><td class="cams">&nbsp;<img src="/images/user.png">&nbsp;</td>)"
        R"(<td class="cams">Ёлка</td><td class="cams">********</td><td class="cams">-3</td>)"
        R"(<td class="cams"><a href="/admin/edituser.html?user_id=3">Изменить</a></td>)"
        R"(<td class="cams"><a href="/admin/deluser.cgi?user_id=3" onClick="return window.confirm()"
        R"x('Удалить пользователя [Ёлка]?')">Удалить</a></td></tr></table>)x"));
}

TEST_P(DocumentsTest, RootInAnyCaseHasNoDeleteLink) {
  CreateEmptyDatabase();
  // Ids run from 1 to 4 in this order. The second and third rows have level 1, so the link is
  // withheld because of the name, not the level. "roots" shows that the whole name is compared and
  // not just its start.
  Exec("INSERT INTO Users (UserName, UserLevel) VALUES ('root', 1000), ('ROOT', 1), ('rooT', 1), ('roots', 1)");
  std::string table = GetUsersTable();
  EXPECT_EQ(table.find("deluser.cgi?user_id=1"), std::string::npos);
  EXPECT_EQ(table.find("deluser.cgi?user_id=2"), std::string::npos);
  EXPECT_EQ(table.find("deluser.cgi?user_id=3"), std::string::npos);
  EXPECT_NE(table.find("deluser.cgi?user_id=4"), std::string::npos);
}

TEST_P(DocumentsTest, CamsAndChannelsTables) {
  CreateFixture();
  // The view link takes the camera's channel, 2, while the edit and delete links take its id, 1.
  EXPECT_EQ(GetCamsTable(),
            W(kCamsHead +
              R"(<tr><td class="cams">1</td><td class="cams"><a href="/java_live.html?fps=7&channel=2">)"
              R"(<img src="/images/cam.png" border="0"></a></td><td class="cams">Двор &apos;1&apos;</td>)"
              R"(<td class="cams">h&amp;h</td><td class="cams">8081</td><td class="cams">2</td>)"
              R"(<td class="cams"><a href="/admin/editcam.html?cam_id=1">Изменить</a></td>)"
              R"(<td class="cams"><a href="/admin/delcam.cgi?cam_id=1" onClick="return window.confirm()"
              R"x('Удалить камеру [Двор \&apos;1\&apos;]?')">Удалить</a></td></tr></table>)x"));
  // The state link carries the opposite of the current state: channel 1 is on and links to
  // state=0, channel 2 is off and links to state=1. The two images also differ in the spacing of
  // their border attribute, which is compared as written.
  EXPECT_EQ(GetChannelsTable(),
            W(kChannelsHead +
              R"(<tr><td class="cams">1</td><td class="cams">Вход</td><td class="cams">30</td>)"
              R"(<td class="cams"><a href="/java_live.html?fps=7&channel=1"><img src="/images/cam.png" border="0"></a></td>)"
              R"(<td class="cams"><a href = "/admin/setchannelstate.cgi?state=0&channel_id=1">)"
              R"(<img src="/images/on.png" alt="Вкл" border="0"></a></td>)"
              R"(<td class="cams"><a href="/admin/editchannel.html?channel_id=1">)"
              R"(<img src="/images/settings.png" border="0"></a></td></tr>)"
              R"(<tr><td class="cams">2</td><td class="cams">&lt;b&gt;</td><td class="cams">5</td>)"
              R"(<td class="cams"><a href="/java_live.html?fps=7&channel=2"><img src="/images/cam.png" border="0"></a></td>)"
              R"(<td class="cams"><a href = "/admin/setchannelstate.cgi?state=1&channel_id=2">)"
              R"(<img src="/images/off.png" alt="Выкл" border = "0"></a></td>)"
              R"(<td class="cams"><a href="/admin/editchannel.html?channel_id=2">)"
              R"(<img src="/images/settings.png" border="0"></a></td></tr></table>)"));
}

TEST_P(DocumentsTest, EmptyTables) {
  CreateEmptyDatabase();
  EXPECT_EQ(GetCamModelsXML(0), kDecl + "<cammodels></cammodels>");
  EXPECT_EQ(GetUsersXML(), kDecl + "<users></users>");
  EXPECT_EQ(GetManufacturersOptions(), R"(<option value="0">---</option>)");
  EXPECT_EQ(GetChannelsOptions(1), "");
  // With no rows a table is still closed; only the unreachable case below lacks the closing tag.
  EXPECT_EQ(GetUsersTable(), W(kUsersHead + "</table>"));
  EXPECT_EQ(GetCamsTable(), W(kCamsHead + "</table>"));
  EXPECT_EQ(GetChannelsTable(), W(kChannelsHead + "</table>"));
}

TEST_P(DocumentsTest, DatabaseMissingShapes) {
  MakeDatabaseUnreachable();
  // The functions run while this array is being filled, so the database has to be made unreachable
  // first.
  const std::pair<std::string, std::string> docs[] = {
      {GetCamModelsXML(0), "cammodels"}, {GetManufacturersXML(), "manufacturers"},
      {GetChannelsXML(), "channels"},    {GetChannelXML(1), "channel"},
      {GetCamsXML(), "cameras"},         {GetUsersXML(), "users"},
      {GetUserXML(1), "user"},           {GetCamXML(1), "camera"},
      {GetCamModelXML(1), "camera_model"},
  };
  for (const auto& [doc, root] : docs) EXPECT_EQ(doc, kDecl + "<" + root + "></" + root + ">");
  EXPECT_EQ(GetManufacturersOptions(), R"(<option value="0">---</option>)");
  EXPECT_EQ(GetChannelsOptions(1), "");
  // The bare head without a closing tag is the present result for a database that cannot be
  // opened, and it differs from that of an empty table.
  EXPECT_EQ(GetUsersTable(), W(kUsersHead));
  EXPECT_EQ(GetCamsTable(), W(kCamsHead));
  EXPECT_EQ(GetChannelsTable(), W(kChannelsHead));
}

// The table opens but a column read for every row is missing: documents
// keep the complete rows (none), fragments pass the failure on.
TEST_P(DocumentsTest, FailureWhileReadingRows) {
  // Neither of the creating helpers runs here, so the folder that holds the SQLite file has to be
  // made by hand before Exec can create the file.
  std::filesystem::create_directories(home_ + "DB");
  // Users lacks the password and level columns, Channels lacks ChannelMaxFPS, and CamManufacturers
  // lacks the name.
  Exec("CREATE TABLE Users (UserID INTEGER, UserName TEXT);"
       "INSERT INTO Users VALUES (1, 'a'), (2, 'b');"
       "CREATE TABLE Channels (ChannelID INTEGER, ChannelName TEXT, ChannelState BOOLEAN);"
       "INSERT INTO Channels VALUES (1, 'x', TRUE);"
       "CREATE TABLE CamManufacturers (ManufacturerID INTEGER);"
       "INSERT INTO CamManufacturers VALUES (1);");
  // The list needs only the id and name, which both exist, so it is complete. The single-user
  // document below needs the level too and falls back to an empty root.
  EXPECT_EQ(GetUsersXML(), kDecl + R"(<users><user id="1">a</user><user id="2">b</user></users>)");
  EXPECT_EQ(GetUserXML(2), kDecl + "<user></user>");
  EXPECT_EQ(GetChannelXML(1), kDecl + "<channel></channel>");
  EXPECT_EQ(GetManufacturersXML(), kDecl + "<manufacturers></manufacturers>");
  // Works for the same reason: an option needs only the channel's id and name, and the missing
  // frame rate is not read.
  EXPECT_EQ(GetChannelsOptions(1), "<option value=\"1\"  selected >1 - x</option>");
  // The HTML tables and the manufacturer options each need a missing column, and here the
  // exception reaches the caller instead of leaving a shortened fragment.
  EXPECT_THROW(GetUsersTable(), std::runtime_error);
  EXPECT_THROW(GetChannelsTable(), std::runtime_error);
  EXPECT_THROW(GetManufacturersOptions(), std::runtime_error);
}

// Values that would not read back as written never get into the tables.
TEST_P(DocumentsTest, SchemaRefusesValuesOfTheWrongKind) {
  CreateEmptyDatabase();
  // Covers text in a number column, a level above the 32-bit maximum of 2147483647, a fraction
  // given as text, 2 as a boolean, and an id one below the 32-bit minimum.
  std::vector<std::string> wrong = {"INSERT INTO Users (UserName, UserLevel) VALUES ('b', 'not a number')",
                                    "INSERT INTO Users (UserName, UserLevel) VALUES ('b', 99999999999)",
                                    "INSERT INTO Channels VALUES (2, 'y', '2.5', TRUE)",
                                    "INSERT INTO Channels VALUES (3, 'y', 2, 2)",
                                    "INSERT INTO CamManufacturers VALUES (-2147483649, 'm')"};
  // PostgreSQL rounds a fractional number written to an integer column; it
  // still reads back as an integer.
  if (!OnPostgres()) wrong.push_back("INSERT INTO Channels VALUES (2, 'y', 2.5, TRUE)");
  for (const std::string& sql : wrong) EXPECT_FALSE(TryExec(sql)) << sql;
  // The minimum itself, -2147483648, is accepted and must come back with all its digits, which
  // fixes the edge of the allowed range from both sides.
  EXPECT_TRUE(TryExec("INSERT INTO CamManufacturers VALUES (-2147483648, 'm')"));
  EXPECT_EQ(GetManufacturersXML(), kDecl + R"(<manufacturers><manufacturer id="-2147483648">m</manufacturer></manufacturers>)");
}

}  // namespace
}  // namespace lumotra::testing
