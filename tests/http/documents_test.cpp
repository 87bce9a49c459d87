// The XML documents and HTML fragments built from rows (no database: the
// rows are made here; data/table_reads_test.cpp reads them from tables).
#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

#include "data/data_support.h"
#include "http/admin_fragments.h"
#include "http/markup.h"
#include "http/xml_documents.h"

namespace lumotra::testing {
namespace {

// Plain ASCII, so it can stand inside or outside W; expected texts with Cyrillic letters are the
// ones that need W.
const std::string kDecl = R"(<?xml version="1.0" encoding="windows-1251"?>)";

// A read that opened and ended without failure.
template <class Row>
TRowsRead<Row> Read(std::vector<Row> rows) {
  return {std::move(rows), true, nullptr};
}
// The caller chooses whether the read opened. No failure is stored in either case, so a read that
// did not open differs only in its flag.
template <class Row>
TRowsRead<Row> NoRows(bool opened) {
  return {{}, opened, nullptr};
}
// Rows read before a column could not be read.
template <class Row>
TRowsRead<Row> FailedAfter(std::vector<Row> rows) {
  // The failure travels as a stored exception next to the rows, so each builder decides for
  // itself: UsersXml shows the rows it has, while the HTML fragments throw.
  return {std::move(rows), true,
          std::make_exception_ptr(std::runtime_error("column USERLEVEL is missing"))};
}

TEST(MarkupTest, XmlEncodeReplacesEachSpecialCharacterOnce) {
  // The row with an existing entity shows that encoding is not idempotent: its ampersand is
  // encoded again, so a text must pass through here exactly once. The last row has an explicit
  // size because a zero byte is ordinary content and must not cut the text short.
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
  // The order of the two steps matters. The browser decodes the attribute before it runs the
  // script, so the apostrophe needs its backslash first and its entity second: ' becomes \' and
  // then \&apos;. Encoded alone, it would turn back into a bare apostrophe and end the script
  // string. The double quote needs no backslash, as the script string is in single quotes.
  EXPECT_EQ(ConfirmName("O'Brien\\ \"q\"\r\n<x>"),
            "O\\&apos;Brien\\\\ &quot;q&quot;\\r\\n&lt;x&gt;");
  EXPECT_EQ(ConfirmName(""), "");
}

// The rows of one small store, as the reads hand them out.
const std::string kOBrien = "O'Brien\\ \"q\"\n";
// Names with an ampersand, quotes and Cyrillic letters, so that each builder fed from here has to
// encode.
std::vector<TNamedRow> Manufacturers() { return {{1, "A&B"}, {2, W("Завод \"Луч\"")}}; }
std::vector<TNamedRow> ChannelNames() { return {{1, W("Вход")}, {2, "<b>"}}; }
// The password is already masked in the rows: UserXml prints it as it stands, while UsersTable
// writes its own asterisks. The negative level checks that the sign is kept.
std::vector<TUserInfo> Users() {
  return {{1, "Root", "*unchanged*", 1000},
          {2, kOBrien, "*unchanged*", 5},
          {3, W("Ёлка"), "*unchanged*", -3}};
}
// One channel that is on and one that is off, since the channel table writes a different link and
// image for each.
std::vector<TChannelInfo> Channels() { return {{1, W("Вход"), 30, true}, {2, "<b>", 5, false}}; }

TEST(XmlDocumentsTest, ListDocuments) {
  EXPECT_EQ(
      ManufacturersXml(Read(Manufacturers())),
      W(kDecl + R"(<manufacturers><manufacturer id="1">A&amp;B</manufacturer>)"
                R"(<manufacturer id="2">Завод &quot;Луч&quot;</manufacturer></manufacturers>)"));
  EXPECT_EQ(CamModelsXml(Read<TNamedRow>({{1, "M<1>"}, {2, W("Модель")}})),
            W(kDecl + R"(<cammodels><cammodel id="1">M&lt;1&gt;</cammodel>)"
                      R"(<cammodel id="2">Модель</cammodel></cammodels>)"));
  EXPECT_EQ(ChannelsXml(Read(ChannelNames())),
            W(kDecl + R"(<channels><channel id="1">Вход</channel>)"
                      R"(<channel id="2">&lt;b&gt;</channel></channels>)"));
  EXPECT_EQ(CamsXml(Read<TNamedRow>({{1, W("Двор '1'")}})),
            W(kDecl + R"(<cameras><camera id="1">Двор &apos;1&apos;</camera></cameras>)"));
  // The line break in the second name stays a raw line break in XML; only the script string of the
  // delete link turns it into \n.
  EXPECT_EQ(UsersXml(Read<TNamedRow>({{1, "Root"}, {2, kOBrien}, {3, W("Ёлка")}})),
            W(kDecl + R"(<users><user id="1">Root</user>)"
                      "<user id=\"2\">O&apos;Brien\\ &quot;q&quot;\n</user>"
                      R"(<user id="3">Ёлка</user></users>)"));
  // A read that failed shows the rows completed before the failure.
  EXPECT_EQ(UsersXml(FailedAfter<TNamedRow>({{1, "a"}, {2, "b"}})),
            kDecl + R"(<users><user id="1">a</user><user id="2">b</user></users>)");
  // The lowest 32-bit id has no positive counterpart in its type, so formatting that negates the
  // number first would fail here.
  EXPECT_EQ(
      ManufacturersXml(Read<TNamedRow>({{INT32_MIN, "m"}})),
      kDecl + R"(<manufacturers><manufacturer id="-2147483648">m</manufacturer></manufacturers>)");
}

TEST(XmlDocumentsTest, RecordDocuments) {
  EXPECT_EQ(UserXml(Users()[2]),
            W(kDecl + "<user><id>3</id><name>Ёлка</name><password>*unchanged*</password>"
                      "<level>-3</level></user>"));
  // The state is written as 0 or 1, not as a word.
  EXPECT_EQ(ChannelXml(Channels()[1]),
            kDecl +
                "<channel><id>2</id><name>&lt;b&gt;</name><state>0</state>"
                "<maxfps>5</maxfps></channel>");
  EXPECT_EQ(ChannelXml(Channels()[0]),
            W(kDecl + "<channel><id>1</id><name>Вход</name><state>1</state>"
                      "<maxfps>30</maxfps></channel>"));
  TCamInfo cam;
  cam.CameraName = W("Двор '1'");
  cam.CameraHost = "h&h";
  cam.CameraPort = 8081;
  // The document has no element for this port, so the value must not turn up in the expected text
  // below.
  cam.CameraPTZPort = 9;
  cam.CameraPath = "/video";
  cam.CameraUserName = "u";
  cam.CameraPassword = "secret";  // never shown, whatever the caller passes
  cam.CameraChannel = 2;
  // CommandPath gives access to one slot by its key. Only the first and the last command are set,
  // and the others must still appear as empty elements.
  cam.CommandPath(TCamPath::kMoveLeft) = "/l";
  cam.CommandPath(TCamPath::kGotoPreset8) = "/g8";
  // The id is passed in beside the record and not read from it.
  EXPECT_EQ(
      CamXml(1, cam),
      W(kDecl +
        "<camera><id>1</id><name>Двор &apos;1&apos;</name><host>h&amp;h</host><port>8081</port>"
        "<mediapath>/video</mediapath><username>u</username><password>*unchanged*</password>"
        "<channel>2</channel><moveleftpath>/l</moveleftpath><moveleftstoppath></moveleftstoppath>"
        "<moverightpath></moverightpath><moverightstoppath></moverightstoppath><moveuppath></"
        "moveuppath>"
        "<moveupstoppath></moveupstoppath><movedownpath></movedownpath><movedownstoppath></"
        "movedownstoppath>"
        "<movetopath></movetopath><zoomtelepath></zoomtelepath><zoomtelestoppath></"
        "zoomtelestoppath>"
        "<zoomwidepath></zoomwidepath><zoomwidestoppath></zoomwidestoppath>"
        "<gotopresetpath1></gotopresetpath1><gotopresetpath2></gotopresetpath2>"
        "<gotopresetpath3></gotopresetpath3><gotopresetpath4></gotopresetpath4>"
        "<gotopresetpath5></gotopresetpath5><gotopresetpath6></gotopresetpath6>"
        "<gotopresetpath7></gotopresetpath7><gotopresetpath8>/g8</gotopresetpath8></camera>"));
  // An empty password stays empty instead of being masked, so a reader of the document can tell a
  // camera without a password from one that has one.
  cam.CameraPassword.clear();
  EXPECT_NE(CamXml(1, cam).find("<password></password>"), std::string::npos);
  // Unlike a camera's, a model's password is a default meant to be shown, and the document prints
  // it unmasked.
  TCamModelRow model{1, "M<1>", 81, "/v?a=1&b=2", "admin", "pw", {}};
  // Index turns the command's key into its position in Commands.
  model.Commands[Index(TCamPath::kMoveLeft)] = "/left";
  // The braces are a placeholder inside the path and must pass through unchanged.
  model.Commands[Index(TCamPath::kMoveTo)] = "/xy?x={X}";
  model.Commands[Index(TCamPath::kGotoPreset8)] = "/p8";
  model.Commands[Index(TCamPath::kZoomWideStop)] = "/zws";
  // The elements follow a fixed order, not the order of assignment: the zoom path was set last,
  // yet it stands before the presets.
  EXPECT_EQ(CamModelXml(model),
            kDecl +
                "<camera_model><id>1</id><name>M&lt;1&gt;</name><default_port>81</default_port>"
                "<mediapath>/v?a=1&amp;b=2</mediapath><default_username>admin</default_username>"
                "<default_password>pw</default_password><moveleftpath>/left</moveleftpath>"
                "<moveleftstoppath></moveleftstoppath><moverightpath></moverightpath>"
                "<moverightstoppath></moverightstoppath><moveuppath></moveuppath><moveupstoppath></"
                "moveupstoppath>"
                "<movedownpath></movedownpath><movedownstoppath></movedownstoppath><movetopath>/"
                "xy?x={X}</movetopath>"
                "<zoomtelepath></zoomtelepath><zoomtelestoppath></zoomtelestoppath><zoomwidepath></"
                "zoomwidepath>"
                "<zoomwidestoppath>/zws</zoomwidestoppath><gotopresetpath1></gotopresetpath1>"
                "<gotopresetpath2></gotopresetpath2><gotopresetpath3></gotopresetpath3>"
                "<gotopresetpath4></gotopresetpath4><gotopresetpath5></gotopresetpath5>"
                "<gotopresetpath6></gotopresetpath6><gotopresetpath7></gotopresetpath7>"
                "<gotopresetpath8>/p8</gotopresetpath8></camera_model>");
}

// Seeded channels that are on and have no camera are left out; a camera
// names its channel by the key it comes with.
TEST(XmlDocumentsTest, NotableChannelElements) {
  // Each channel tests one reason to be listed. The first has its default name, is on and has no
  // camera, so it is dropped. The second has a name of its own, the third is off, and the fourth
  // has cameras. The fifth carries the default name of channel 6, which counts as a given name
  // because the number is not its own.
  std::vector<TChannelInfo> channels = {{1, W("Канал 1"), 30, true},
                                        {2, W("Двор <\"1\">"), 30, true},
                                        {3, W("Канал 3"), 30, false},
                                        {4, W("Канал 4"), 30, true},
                                        {5, W("Канал 6"), 30, true}};
  // Both cameras belong to channel 4. Their ids come in a separate list matched by position, so
  // gate is 7 and yard is 9, and the two lists must be kept in the same order.
  TCamInfo gate, yard;
  gate.CameraName = "Gate&1";
  gate.CameraChannel = 4;
  yard.CameraName = "Yard";
  yard.CameraChannel = 4;
  EXPECT_EQ(NotableChannelElements(channels, {gate, yard}, {7, 9}),
            W("<channel id=\"2\" state=\"1\" named=\"1\"><name>Двор "
              "&lt;&quot;1&quot;&gt;</name></channel>"
              "<channel id=\"3\" state=\"0\" named=\"0\"><name>Канал 3</name></channel>"
              "<channel id=\"4\" state=\"1\" named=\"0\"><name>Канал 4</name>"
              "<camera id=\"7\">Gate&amp;1</camera><camera id=\"9\">Yard</camera></channel>"
              "<channel id=\"5\" state=\"1\" named=\"1\"><name>Канал 6</name></channel>"));
  // A camera whose channel is not among the rows adds nothing; elements come from channels alone.
  EXPECT_EQ(NotableChannelElements({}, {gate}, {7}), "");
}

TEST(AdminFragmentsTest, OptionLists) {
  // The entry with value 0 comes before the rows and stands for no manufacturer.
  EXPECT_EQ(ManufacturersOptions(Read(Manufacturers())),
            W(R"(<option value="0">---</option><option value="1">A&amp;B</option>)"
              R"(<option value="2">Завод &quot;Луч&quot;</option>)"));
  // The second argument is the id to preselect. The label repeats the id before the name, and the
  // odd blanks around the attribute are part of the exact text.
  EXPECT_EQ(ChannelsOptions(Read(ChannelNames()), 2),
            W(R"(<option value="1" >1 - Вход</option>)"
              R"(<option value="2"  selected >2 - &lt;b&gt;</option>)"));
  // An id that matches no row selects nothing and is not an error.
  EXPECT_EQ(ChannelsOptions(Read(ChannelNames()), 5),
            W(R"(<option value="1" >1 - Вход</option>)"
              R"(<option value="2" >2 - &lt;b&gt;</option>)"));
}

// The head leaves the table open, so a test can append rows and the closing tag, or neither.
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

TEST(AdminFragmentsTest, UsersTable) {
  // The literals change delimiter in the middle of the confirm call. A raw string ends at the
  // first closing parenthesis followed by a quote, and the delete link contains that pair, so its
  // second half needs the longer delimiter x. The user Root gets an empty last cell but keeps the
  // edit link.
  EXPECT_EQ(
      UsersTable(Read(Users())),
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

TEST(AdminFragmentsTest, RootInAnyCaseHasNoDeleteLink) {
  // The name decides, not the id or the level: two of the three protected rows have level 1. The
  // comparison covers the whole name, so "roots" does not match.
  std::string table = UsersTable(Read<TUserInfo>(
      {{1, "root", "", 1000}, {2, "ROOT", "", 1}, {3, "rooT", "", 1}, {4, "roots", "", 1}}));
  EXPECT_EQ(table.find("deluser.cgi?user_id=1"), std::string::npos);
  EXPECT_EQ(table.find("deluser.cgi?user_id=2"), std::string::npos);
  EXPECT_EQ(table.find("deluser.cgi?user_id=3"), std::string::npos);
  // This link must be present; it also proves that the searches above look for text the table
  // really writes.
  EXPECT_NE(table.find("deluser.cgi?user_id=4"), std::string::npos);
}

TEST(AdminFragmentsTest, CamsAndChannelsTables) {
  // Camera 1 sits on channel 2 to keep the two numbers apart: the live link takes the channel,
  // while the edit and delete links take the camera's id.
  EXPECT_EQ(
      CamsTable(Read<TCamListRow>({{1, W("Двор '1'"), "h&h", 8081, 2}})),
      W(kCamsHead +
        R"(<tr><td class="cams">1</td><td class="cams"><a href="/java_live.html?fps=7&channel=2">)"
        R"(<img src="/images/cam.png" border="0"></a></td><td class="cams">Двор &apos;1&apos;</td>)"
        R"(<td class="cams">h&amp;h</td><td class="cams">8081</td><td class="cams">2</td>)"
        R"(<td class="cams"><a href="/admin/editcam.html?cam_id=1">Изменить</a></td>)"
        R"(<td class="cams"><a href="/admin/delcam.cgi?cam_id=1" onClick="return window.confirm()"
        R"x('Удалить камеру [Двор \&apos;1\&apos;]?')">Удалить</a></td></tr></table>)x"));
  // The state link carries the state to switch to, not the current one: the channel that is on
  // links to state=0 and the one that is off to state=1. The live link asks for 7 frames even
  // where the channel's maximum is 5.
  EXPECT_EQ(
      ChannelsTable(Read(Channels())),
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

// Without rows every document is its bare root element and every fragment
// its fixed part; when the read did not even open, a table lacks its
// closing tag.
TEST(AdminFragmentsTest, ShapesWithoutRows) {
  struct State {
    const char* what;
    bool opened;
    // Expected after the head: nothing when the read did not open, the closing tag when it opened
    // and found no rows.
    std::string table_end;
  } states[] = {{"not opened", false, ""}, {"no rows", true, "</table>"}};
  for (const State& state : states) {
    const TRowsRead<TNamedRow> names = NoRows<TNamedRow>(state.opened);
    // List documents receive an empty read and record documents an empty optional; both must end
    // in the same shape. CamXml gets an id as well, which must not appear when there is no camera.
    const std::pair<std::string, std::string> docs[] = {
        {CamModelsXml(names), "cammodels"},
        {ManufacturersXml(names), "manufacturers"},
        {ChannelsXml(names), "channels"},
        {ChannelXml(std::nullopt), "channel"},
        {CamsXml(names), "cameras"},
        {UsersXml(names), "users"},
        {UserXml(std::nullopt), "user"},
        {CamXml(1, std::nullopt), "camera"},
        {CamModelXml(std::nullopt), "camera_model"},
    };
    // The root is written as an opening and a closing tag, not as one self-closing tag, and it
    // looks the same whether or not the read opened.
    for (const auto& [doc, root] : docs)
      EXPECT_EQ(doc, kDecl + "<" + root + "></" + root + ">") << state.what;
    EXPECT_EQ(ManufacturersOptions(names), R"(<option value="0">---</option>)") << state.what;
    // The channel list has no fixed entry, unlike the manufacturer list above, so nothing remains
    // without rows.
    EXPECT_EQ(ChannelsOptions(names, 1), "") << state.what;
    EXPECT_EQ(UsersTable(NoRows<TUserInfo>(state.opened)), W(kUsersHead + state.table_end))
        << state.what;
    EXPECT_EQ(CamsTable(NoRows<TCamListRow>(state.opened)), W(kCamsHead + state.table_end))
        << state.what;
    EXPECT_EQ(ChannelsTable(NoRows<TChannelInfo>(state.opened)), W(kChannelsHead + state.table_end))
        << state.what;
  }
}

// A read that failed among its rows: the fragments pass its failure on.
TEST(AdminFragmentsTest, FailureWhileReadingRowsPassesOn) {
  // One row was read before the failure, yet no partial table comes back. UsersXml, given the same
  // kind of read, returns the rows it has, so callers of the fragments must be ready for an
  // exception.
  EXPECT_THROW(UsersTable(FailedAfter<TUserInfo>({{1, "a", "", 1}})), std::runtime_error);
  // The failure passes on even when no row came before it; otherwise it would look like an empty
  // table.
  EXPECT_THROW(CamsTable(FailedAfter<TCamListRow>({})), std::runtime_error);
  EXPECT_THROW(ChannelsTable(FailedAfter<TChannelInfo>({})), std::runtime_error);
  EXPECT_THROW(ManufacturersOptions(FailedAfter<TNamedRow>({})), std::runtime_error);
  EXPECT_THROW(ChannelsOptions(FailedAfter<TNamedRow>({{1, "x"}}), 1), std::runtime_error);
}

}  // namespace
}  // namespace lumotra::testing
