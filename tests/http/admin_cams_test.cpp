// Camera administration over the real server and a real database in a
// temporary home: the checks of each action in order, what is stored, the
// edit page, the XML and picture endpoints, secrets, and cross-site refusal.
#include <gtest/gtest.h>
#include <soci/soci.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>

#include "admin_fixture.h"
#include "base/cam_commands.h"
#include "data/data_support.h"
#include "data/record_ops.h"
#include "data/records.h"
#include "data/session.h"
#include "http/store_documents.h"
#include "text/cp1251.h"

namespace lumotra {
namespace {

using namespace lumotra::testing;

using Form = FormFields;

// `base` with the named fields replaced (or added).
Form With(Form base, const Form& changes) {
  // `base` is a copy, so the shared kAdd and kEdit forms stay intact. A known name is replaced in
  // place and keeps its position, an unknown one goes to the end: With(kAdd, {{"cam_port", "0"}})
  // still has seven fields, with only the port changed.
  for (const auto& [name, value] : changes) {
    auto it =
        std::find_if(base.begin(), base.end(), [&](const auto& p) { return p.first == name; });
    if (it == base.end())
      base.emplace_back(name, value);
    else
      it->second = value;
  }
  return base;
}

// Tests take a StoredCams snapshot, send a request built from kAdd or kEdit, and compare a second
// snapshot with the first or with an expected record. Both forms are accepted as they stand, so a
// refusal comes from the fields a test has changed.
class AdminCamsTest : public AdminTest {
 protected:
  // Every camera row by id, passwords as stored.
  static std::map<int, TCamInfo> StoredCams() {
    // The records are listed without their ids, so a second query reads the ids and the two lists
    // are paired by position. This relies on both queries giving the rows in the same order.
    std::vector<TCamInfo> cams;
    EXPECT_TRUE(GetCamInfoList(cams));
    std::vector<int> ids;
    soci::session sql;
    OpenSession(sql);
    soci::rowset<int> rows = (sql.prepare << "SELECT CameraID FROM Cams");
    for (int id : rows) ids.push_back(id);
    EXPECT_EQ(ids.size(), cams.size());
    std::map<int, TCamInfo> out;
    // Bounded by both sizes: a mismatch has already been reported as a failure above, and must not
    // also index past the end of the shorter list.
    for (size_t i = 0; i < ids.size() && i < cams.size(); ++i) out[ids[i]] = cams[i];
    return out;
  }
  // Lines the handlers logged: the dispatcher's trace lines and the
  // server's start line left out.
  std::vector<std::string> HandlerLines() const {
    std::vector<std::string> out;
    // rfind with position 0 matches only at the start of the line, so a handler's line that merely
    // contains the address later on is kept.
    for (const auto& l : log_->Lines())
      if (l.rfind("[127.0.0.1] ", 0) != 0 && l != "[HTTP Server] Started") out.push_back(l);
    return out;
  }

  // A valid add form for model 10 (the demo camera model).
  const Form kAdd = {{"cam_name", "Cam"},   {"cam_model", "10"},  {"cam_host", "10.0.0.5"},
                     {"cam_port", "8080"},  {"cam_channel", "7"}, {"cam_user", "viewer"},
                     {"cam_password", "pw"}};
  // A valid edit form for camera 1 (the seeded one).
  const Form kEdit = {{"cam_id", "1"},      {"cam_name", "Cam"},    {"cam_host", "10.0.0.5"},
                      {"cam_port", "8080"}, {"cam_ptz_port", "81"}, {"cam_channel", "7"},
                      {"cam_user", "u"},    {"cam_password", "p"},  {"cam_path", "/v"}};
};

// The texts are shared by the add, edit, delete and edit page tests. The port text covers the
// camera port and the PTZ port alike, so a refusal does not tell which of the two was wrong.
constexpr const char* kNameMissing = "Не задано имя камеры!";
constexpr const char* kModelInvalid = "Не выбран или неверно указан тип (модель) камеры!";
constexpr const char* kHostMissing = "Не указан адрес камеры!";
constexpr const char* kPortInvalid = "Не указан или указан неверно номер порта (1...65535)";
constexpr const char* kChannelInvalid =
    "Не указан или указан неверно номер канала камеры (1...1024)";
constexpr const char* kNotFound = "Камера не найдена!";

TEST_F(AdminCamsTest, AddRefusesInTheOrderOfItsChecksAndWritesNothing) {
  const auto before = StoredCams();
  // The changes are laid over kAdd. Rows that break one rule show that the rule exists; rows that
  // break several fix the order name, model, host, port, channel. For example, port "80a" with
  // channel "0" must give the port text, so the port is checked before the channel.
  struct Row {
    Form changes;
    const char* error;
  } rows[] = {
      {{{"cam_name", ""}}, kNameMissing},
      {{{"cam_name", " \t\r\n "}}, kNameMissing},
      {{{"cam_name", ""}, {"cam_model", "0"}, {"cam_port", "0"}},
       kNameMissing},  // two rules broken: the first wins
      {{{"cam_model", ""}}, kModelInvalid},
      {{{"cam_model", "0"}}, kModelInvalid},
      {{{"cam_model", "999"}}, kModelInvalid},
      {{{"cam_model", "-10"}}, kModelInvalid},
      {{{"cam_model", "ten"}, {"cam_host", ""}}, kModelInvalid},
      {{{"cam_host", "  "}}, kHostMissing},
      {{{"cam_host", ""}, {"cam_port", "x"}, {"cam_channel", "0"}}, kHostMissing},
      {{{"cam_port", "0"}}, kPortInvalid},
      {{{"cam_port", "65536"}}, kPortInvalid},
      {{{"cam_port", ""}}, kPortInvalid},
      {{{"cam_port", "80a"}, {"cam_channel", "0"}}, kPortInvalid},
      {{{"cam_channel", "0"}}, kChannelInvalid},
      {{{"cam_channel", "1025"}}, kChannelInvalid},
      {{{"cam_channel", "seven"}}, kChannelInvalid},
  };
  for (const auto& r : rows) {
    auto res = Post("/admin/addcam.cgi", With(kAdd, r.changes));
    // A refusal is an ordinary page with status 200, so only the body tells it from a success,
    // which answers 302.
    EXPECT_EQ(res.status, 200) << r.error;
    EXPECT_EQ(res.body, ErrorPage(r.error)) << r.error;
    EXPECT_EQ(res.Header("Content-Length"), std::to_string(res.body.size()));
  }
  // One comparison after the loop is enough: a row written by any of the refused forms would still
  // be there.
  EXPECT_EQ(StoredCams(), before);
  EXPECT_EQ(HandlerLines(), std::vector<std::string>{});
}

TEST_F(AdminCamsTest, AddTakesTheModelsPathsTrimsTextsAndUsesThePortTwice) {
  auto res = Post("/admin/addcam.cgi", With(kAdd, {{"cam_name", W("  Cam \"A\" Ж\t")},
                                                   {"cam_host", " 10.0.0.5 "},
                                                   {"cam_user", " u "},
                                                   {"cam_password", "\tp w "}}));
  EXPECT_EQ(res.status, 302);
  EXPECT_EQ(res.Header("Location"), "/admin/cams.html");
  // The seeded camera plus the new one make two. The map is sorted by id, so its last entry is the
  // row with the highest id, taken here as the one just added.
  auto cams = StoredCams();
  ASSERT_EQ(cams.size(), 2u);
  const TCamInfo& cam = cams.rbegin()->second;
  TCamModelInfo model;
  ASSERT_TRUE(GetCamModelInfo(10, model));
  TCamInfo expected;
  expected.CameraName = W("Cam \"A\" Ж");
  expected.CameraHost = "10.0.0.5";
  // The add form has a single port field, and its value 8080 must land in both the camera port and
  // the PTZ port.
  expected.CameraPort = expected.CameraPTZPort = 8080;
  expected.CameraChannel = 7;
  expected.CameraUserName = "u";
  expected.CameraPassword = "p w";
  // The form carries no paths. The picture path and the commands come from model 10, while blanks
  // inside a text survive the trimming, as in "p w".
  expected.CameraPath = "/video.mjpg";
  expected.CommandPaths = model.Commands;
  // Compares whole records, so a field not set in `expected` must have kept its default.
  EXPECT_EQ(cam, expected);
  // `expected` took its commands from the model lookup, so a wrong lookup could match on both
  // sides; this literal checks one command independently.
  EXPECT_EQ(cam.CommandPath(TCamPath::kMoveTo), "/ptz?move=to&x={X}&y={Y}");
  EXPECT_EQ(HandlerLines(),
            std::vector<std::string>{"Камера добавлена - Cam \"A\" Ж, 10.0.0.5, 8080"});
}

TEST_F(AdminCamsTest, AddAcceptsTheBoundaryPortsAndChannels) {
  // Each set must begin with cam_port, because the checks below read changes[0] as the port. "+80"
  // shows that a leading plus is accepted: both the server and std::stoi make it 80.
  for (const Form& changes : std::vector<Form>{{{"cam_port", "1"}, {"cam_channel", "1"}},
                                               {{"cam_port", "65535"}, {"cam_channel", "1024"}},
                                               {{"cam_port", "+80"}, {"cam_model", "1"}}}) {
    // Taken anew on each pass, since every accepted form leaves one more camera in the table.
    const size_t before = StoredCams().size();
    EXPECT_EQ(Post("/admin/addcam.cgi", With(kAdd, changes)).status, 302) << changes[0].second;
    auto cams = StoredCams();
    ASSERT_EQ(cams.size(), before + 1);
    EXPECT_EQ(cams.rbegin()->second.CameraPort, std::stoi(changes[0].second));
  }
}

TEST_F(AdminCamsTest, EditStoresPathsAndCredentialsExactlyAndTrimsNameAndHost) {
  // Blanks surround all five texts, but only the name and the host are expected without them.
  // Credentials and paths must come back byte for byte, unlike in the add action, which trims the
  // credentials too.
  Form form = With(kEdit, {{"cam_name", " Cam "},
                           {"cam_host", "\t10.0.0.9 "},
                           {"cam_user", " user "},
                           {"cam_password", " pass "},
                           {"cam_path", " /v?a=1&b=\"2\" "}});
  TCamInfo expected;
  expected.CameraName = "Cam";
  expected.CameraHost = "10.0.0.9";
  expected.CameraPort = 8080;
  expected.CameraPTZPort = 81;
  expected.CameraChannel = 7;
  expected.CameraUserName = " user ";
  expected.CameraPassword = " pass ";
  expected.CameraPath = " /v?a=1&b=\"2\" ";
  // Each command path distinct, some with blanks, markup, placeholders or Cyrillic.
  for (const TCamPathNames& p : kCamPaths) {
    // The element name makes each value distinct, so two swapped paths would show. Odd presets get
    // markup and a Cyrillic letter, the others a text that looks like a placeholder, and all keep
    // a blank at both ends.
    std::string value =
        " /" + std::string(p.element) + (p.preset % 2 ? W("?<b>ё</b>") : "?{cam_host}") + " ";
    form.emplace_back(std::string(p.param), value);
    expected.CommandPath(p.path) = value;
  }
  const auto before = StoredCams();
  auto res = Post("/admin/editcam.cgi", form);
  EXPECT_EQ(res.status, 302);
  EXPECT_EQ(res.Header("Location"), "/admin/cams.html");
  auto after = StoredCams();
  EXPECT_EQ(after.at(1), expected);
  // Putting the old row 1 back into the new snapshot lets one comparison cover all the other rows,
  // including rows added or lost.
  after[1] = before.at(1);
  EXPECT_EQ(after, before) << "no other row changes";
  EXPECT_EQ(HandlerLines(), std::vector<std::string>{"Камера изменена - Cam, 10.0.0.9, 8080"});
}

TEST_F(AdminCamsTest, EditRefusesInTheOrderOfItsChecksAndWritesNothing) {
  const auto before = StoredCams();
  // The rows with two faults fix the order: the id comes before the name, the name before the
  // host, and the PTZ port before the channel. The id 2147483648 is one above the largest 32-bit
  // signed integer and must be refused as not found, not wrapped to another number.
  struct Row {
    Form changes;
    const char* error;
  } rows[] = {
      {{{"cam_id", ""}}, kNotFound},
      {{{"cam_id", "one"}, {"cam_name", ""}}, kNotFound},
      {{{"cam_id", "2147483648"}}, kNotFound},
      {{{"cam_name", "  "}, {"cam_host", ""}}, kNameMissing},
      {{{"cam_host", ""}}, kHostMissing},
      {{{"cam_port", "65536"}, {"cam_ptz_port", "0"}}, kPortInvalid},
      {{{"cam_ptz_port", "0"}}, kPortInvalid},
      {{{"cam_ptz_port", "65536"}, {"cam_channel", "0"}}, kPortInvalid},
      {{{"cam_channel", "1025"}}, kChannelInvalid},
  };
  for (const auto& r : rows)
    EXPECT_EQ(Post("/admin/editcam.cgi", With(kEdit, r.changes)).body, ErrorPage(r.error));
  EXPECT_EQ(StoredCams(), before);
  EXPECT_EQ(HandlerLines(), std::vector<std::string>{});
}

TEST_F(AdminCamsTest, EditOfAnUnknownIdRedirectsAndLogsButChangesNoRow) {
  const auto before = StoredCams();
  // 9999 is a well-formed id, so the form passes its checks, and the action answers and logs as
  // for a real edit although no row has that id. Delete differs: it answers the same id with the
  // not-found page.
  auto res = Post("/admin/editcam.cgi", With(kEdit, {{"cam_id", "9999"}, {"cam_name", "Ghost"}}));
  EXPECT_EQ(res.status, 302);
  EXPECT_EQ(StoredCams(), before);
  EXPECT_EQ(HandlerLines(), std::vector<std::string>{"Камера изменена - Ghost, 10.0.0.5, 8080"});
}

TEST_F(AdminCamsTest, DeleteRemovesAnExistingCameraOnly) {
  ASSERT_EQ(Post("/admin/addcam.cgi", kAdd).status, 302);
  auto cams = StoredCams();
  ASSERT_EQ(cams.size(), 2u);
  const int added = cams.rbegin()->first;
  // Covers empty, non-numeric, negative, zero, overflowing and unknown ids. "1.0" matters most:
  // read only up to the dot it would be 1, the id of the seeded camera, and delete it.
  for (std::string id : {"", "x", "-1", "0", "2147483648", "9999", "1.0"})
    EXPECT_EQ(Send("GET", "/admin/delcam.cgi", {{"cam_id", id}}).body, ErrorPage(kNotFound)) << id;
  EXPECT_EQ(StoredCams(), cams);
  auto res = Send("GET", "/admin/delcam.cgi", {{"cam_id", std::to_string(added)}});
  EXPECT_EQ(res.status, 302);
  EXPECT_EQ(res.Header("Location"), "/admin/cams.html");
  // The old snapshot without the added id is the expected table, so the check also proves that the
  // seeded camera stayed.
  cams.erase(added);
  EXPECT_EQ(StoredCams(), cams);
  EXPECT_TRUE(log_->Contains("Камера удалена - " + std::to_string(added)));
}

TEST_F(AdminCamsTest, DatabaseFailuresGiveTheirTextsAndLogNothing) {
  // Done before the triggers exist, because this insert must succeed. It logs a line of its own,
  // so the lines are counted after it.
  ASSERT_EQ(Post("/admin/addcam.cgi", kAdd).status, 302);
  const auto before = StoredCams();
  const size_t lines = HandlerLines().size();
  // The triggers live in the database, so they also apply to the statements the server runs.
  // RAISE(ABORT) makes the statement fail and undoes its changes, which gives valid forms a
  // failing write.
  Exec("CREATE TRIGGER no_insert BEFORE INSERT ON Cams BEGIN SELECT RAISE(ABORT, 'refused'); END");
  Exec("CREATE TRIGGER no_update BEFORE UPDATE ON Cams BEGIN SELECT RAISE(ABORT, 'refused'); END");
  Exec("CREATE TRIGGER no_delete BEFORE DELETE ON Cams BEGIN SELECT RAISE(ABORT, 'refused'); END");
  EXPECT_EQ(Post("/admin/addcam.cgi", kAdd).body, ErrorPage("Ошибка добавления камеры!"));
  EXPECT_EQ(Post("/admin/editcam.cgi", kEdit).body, ErrorPage("Ошибка изменения камеры!"));
  EXPECT_EQ(Send("GET", "/admin/delcam.cgi", {{"cam_id", "1"}}).body,
            ErrorPage("Ошибка удаления камеры!"));
  EXPECT_EQ(StoredCams(), before);
  // An unchanged count shows that the lines about an added, changed or deleted camera are not
  // written when the database refuses.
  EXPECT_EQ(HandlerLines().size(), lines);
}

TEST_F(AdminCamsTest, AnyBytesAreStoredExactlyOrRefused) {
  std::string big(20000, 'x');
  // Puts a byte from 0x80 to 0xFF at every seventh place: index 7 gives 0x87, index 133 gives
  // 0x85. As 7 and 128 share no factor, all 128 upper values occur in the text.
  for (size_t i = 0; i < big.size(); i += 7) big[i] = static_cast<char>(0x80 + i % 128);
  // Mixes SQL, markup, control bytes and the three characters %00. To come back equal it must
  // reach the database as a value, not as part of a statement, and be URL-decoded exactly once.
  const std::string hostile = "'); DROP TABLE Cams; --<script>alert(\"x\")</script>\x01\x1F%00";
  auto res = Post("/admin/editcam.cgi",
                  With(kEdit, {{"cam_name", big}, {"cam_user", hostile}, {"cam_path", hostile}}));
  EXPECT_EQ(res.status, 302);
  TCamInfo cam = StoredCams().at(1);
  EXPECT_EQ(cam.CameraName, big);
  EXPECT_EQ(cam.CameraUserName, hostile);
  EXPECT_EQ(cam.CameraPath, hostile);
  // Too big a form is refused whole: nothing is stored.
  const auto before = StoredCams();
  EXPECT_EQ(Post("/admin/editcam.cgi", With(kEdit, {{"cam_path", std::string(70000, 'y')}})).status,
            413);
  EXPECT_EQ(StoredCams(), before);
}

TEST_F(AdminCamsTest, EditPageFillsItsOwnPlaceholdersOnlyAndShowsValuesLiterally) {
  // A small template of the test's own makes the whole reply predictable. {CAM_ID} and {Cam_Host}
  // show that case does not matter in placeholder names; {server_software} and {channel} are not
  // among this page's placeholders and must stay as written.
  WriteFile("www/admin/editcam.html",
            "{CAM_ID}|{cam_name}|{Cam_Host}|{cam_port}|{cam_ptz_port}|{cam_path}|{cam_user}|{cam_"
            "password}|"
            "{cam_moveleft}|{cam_gotopreset8}|{server_software}|{channel}\n<select>{channels_"
            "listbox}</select>\n");
  // Several values are themselves placeholder texts. The host "{cam_user}" must appear literally;
  // a second replacement pass over the filled page would turn it into the user name.
  Form form = With(kEdit, {{"cam_name", W("Двор \"южный\" & <b>")},
                           {"cam_host", "{cam_user}"},
                           {"cam_user", "{CAM_PASSWORD}"},
                           {"cam_channel", "7"},
                           {"cam_path", "{cam_path}"}});
  form.emplace_back("cam_moveleft", "/left?a=1&b='2'");
  form.emplace_back("cam_gotopreset8", "{cam_gotopreset8}");
  ASSERT_EQ(Post("/admin/editcam.cgi", form).status, 302);

  auto res = Send("GET", "/admin/editcam.html", {{"cam_id", "1"}});
  EXPECT_EQ(res.status, 200);
  EXPECT_EQ(res.Header("Content-Type"), "text/html");
  EXPECT_EQ(res.Header("Content-Length"), std::to_string(res.body.size()));
  // The template was written with a bare \n, but the page is sent with \r\n line ends, so the
  // first line is cut there.
  const std::string first = res.body.substr(0, res.body.find("\r\n"));
  EXPECT_EQ(
      first,
      W("1|Двор &quot;южный&quot; &amp; &lt;b&gt;|{cam_user}|8080|81|{cam_path}|{CAM_PASSWORD}|") +
          std::string(kUnchangedSecret) +
          "|/left?a=1&amp;b=&apos;2&apos;|{cam_gotopreset8}|{server_software}|{channel}");
  // Channel 7 from the form must be the preselected entry of the generated list.
  EXPECT_NE(res.body.find(W("<option value=\"7\"  selected >7 - Канал 7</option>")),
            std::string::npos);
  // The second search starts one character after the first hit, so finding nothing means that no
  // other option is selected.
  EXPECT_EQ(res.body.find("selected", res.body.find("selected") + 1), std::string::npos)
      << "one channel selected";

  // The page answers the same not-found text for malformed ids as for a well-formed id without a
  // row.
  for (std::string id : {"", "x", "-1", "9999", "2147483648"})
    EXPECT_EQ(Send("GET", "/admin/editcam.html", {{"cam_id", id}}).body, ErrorPage(kNotFound))
        << id;
}

TEST_F(AdminCamsTest, EditPageTemplateShowsEveryStoredValueInItsField) {
  // The installed template (converted as the installer does).
  std::ifstream in(std::string(LUMOTRA_SOURCE_DIR) + "/www/admin/editcam.html", std::ios::binary);
  std::stringstream utf8;
  utf8 << in.rdbuf();
  // Replaces the page in the temporary home, so the server fills the real template instead of a
  // test one.
  WriteFile("www/admin/editcam.html", Utf8ToCp1251(utf8.str()));
  Form form = With(kEdit, {{"cam_name", W("Ворота \"Ю\"")}});
  // Each path is built from its own element name, so a template field bound to the wrong
  // placeholder shows up as a wrong value.
  for (const TCamPathNames& p : kCamPaths)
    form.emplace_back(std::string(p.param), "/" + std::string(p.element));
  ASSERT_EQ(Post("/admin/editcam.cgi", form).status, 302);
  std::string page = Send("GET", "/admin/editcam.html", {{"cam_id", "1"}}).body;
  // Searches for the common start of the camera placeholders, which catches a misspelt or unknown
  // name in the template as well.
  EXPECT_EQ(page.find('{' + std::string("cam_")), std::string::npos) << "an unfilled placeholder";

  // Every named text field carries the value the edit action stored, so the
  // form sent back unchanged changes nothing.
  std::map<std::string, std::string> fields;
  // Group 1 is the field name and group 2 its value, still escaped as in the page. The pattern
  // needs type first and value directly after name, so an input written in another attribute order
  // is not collected and would make the comparison below fail.
  static const std::regex input(
      "<input type=\"(?:text|number|password|hidden)\"[^>]*?name=\"([a-z_0-9]+)\" "
      "value=\"([^\"]*)\"");
  for (std::sregex_iterator it(page.begin(), page.end(), input), end; it != end; ++it)
    fields[(*it)[1]] = (*it)[2];
  // The page differs from the posted form in two values: the name's quotes are escaped, and the
  // password is replaced by the marker.
  Form expected_fields = With(form, {{"cam_name", W("Ворота &quot;Ю&quot;")},
                                     {"cam_password", std::string(kUnchangedSecret)}});
  // The channel is a select list, not an input, so the pattern cannot find it; its selected option
  // is checked separately below.
  expected_fields.erase(std::find_if(expected_fields.begin(), expected_fields.end(),
                                     [](const auto& f) { return f.first == "cam_channel"; }));
  // As maps, both sides are compared by name, so the order of the fields on the page does not
  // matter.
  const std::map<std::string, std::string> expected(expected_fields.begin(), expected_fields.end());
  EXPECT_EQ(fields, expected);
  EXPECT_NE(page.find("<option value=\"7\"  selected >"), std::string::npos);
}

TEST_F(AdminCamsTest, StoredPasswordNeverLeavesAndTheMarkerKeepsIt) {
  ASSERT_EQ(Post("/admin/editcam.cgi", With(kEdit, {{"cam_password", "s3cret-pw"}})).status, 302);
  WriteFile("www/admin/editcam.html", "[{cam_password}]");
  // The reply ends in \r\n although the template has no line end at all.
  EXPECT_EQ(Send("GET", "/admin/editcam.html", {{"cam_id", "1"}}).body,
            "[" + std::string(kUnchangedSecret) + "]\r\n");
  EXPECT_EQ(Send("GET", "/admin/caminfo.xml", {{"cam_id", "1"}}).body.find("s3cret"),
            std::string::npos);
  EXPECT_NE(Send("GET", "/admin/caminfo.xml", {{"cam_id", "1"}})
                .body.find("<password>*unchanged*</password>"),
            std::string::npos);

  // The form sent back with the marker keeps the stored password ...
  ASSERT_EQ(Post("/admin/editcam.cgi",
                 With(kEdit, {{"cam_password", std::string(kUnchangedSecret)}, {"cam_user", "v"}}))
                .status,
            302);
  EXPECT_EQ(StoredCams().at(1).CameraPassword, "s3cret-pw");
  // The changed user name proves that the edit was really written, so the kept password is not
  // just the result of an edit that did nothing.
  EXPECT_EQ(StoredCams().at(1).CameraUserName, "v");
  // ... an edit sent as a query keeps it out of the trace line ...
  ASSERT_EQ(Send("GET", "/admin/editcam.cgi", With(kEdit, {{"cam_password", "n3w-pw"}})).status,
            302);
  EXPECT_EQ(StoredCams().at(1).CameraPassword, "n3w-pw");
  // ... and an empty field clears it.
  ASSERT_EQ(Post("/admin/editcam.cgi", With(kEdit, {{"cam_password", ""}})).status, 302);
  EXPECT_EQ(StoredCams().at(1).CameraPassword, "");
  // Reads the full log rather than HandlerLines, because a password sent in a query would show up
  // in the trace lines, which HandlerLines leaves out.
  for (const auto& line : log_->Lines()) {
    EXPECT_EQ(line.find("s3cret"), std::string::npos) << line;
    EXPECT_EQ(line.find("n3w-pw"), std::string::npos) << line;
  }
}

TEST_F(AdminCamsTest, XmlEndpointsSendTheDocumentsWithTheirLength) {
  const std::string decl = "<?xml version=\"1.0\" encoding=\"windows-1251\"?>";
  // Rows with a literal body fix the document itself; rows that call a Get...XML function check
  // that the endpoint sends its result unchanged. A missing or non-numeric manufacturer id counts
  // as 0, whereas "-1" is a valid number that matches nothing and gives an empty list.
  struct Row {
    std::string target, body;
  } rows[] = {
      {"/admin/cammodels.xml?manufacturer_id=9",
       decl + W("<cammodels><cammodel id=\"10\">Демо-камера</cammodel></cammodels>")},
      {"/admin/cammodels.xml?manufacturer_id=nine", GetCamModelsXML(0)},
      {"/admin/cammodels.xml", GetCamModelsXML(0)},
      {"/admin/cammodels.xml?manufacturer_id=-1", decl + "<cammodels></cammodels>"},
      {"/admin/cammanufacturers.xml", GetManufacturersXML()},
      {"/admin/cams.xml", decl + "<cameras><camera id=\"1\">Demo camera</camera></cameras>"},
      {"/admin/caminfo.xml?cam_id=1", GetCamXML(1)},
      {"/admin/caminfo.xml", decl + "<camera></camera>"},
      {"/admin/caminfo.xml?cam_id=x", decl + "<camera></camera>"},
      {"/admin/cammodelinfo.xml?model_id=10", GetCamModelXML(10)},
      {"/admin/cammodelinfo.xml?model_id=99", decl + "<camera_model></camera_model>"},
  };
  for (const auto& r : rows) {
    auto res = ParseResponse(Get(r.target));
    EXPECT_EQ(res.status, 200) << r.target;
    EXPECT_EQ(res.body, r.body) << r.target;
    // The type is text/html for these XML documents too, as it is for the edit page.
    EXPECT_EQ(res.Header("Content-Type"), "text/html") << r.target;
    EXPECT_EQ(res.Header("Content-Length"), std::to_string(r.body.size())) << r.target;
  }
  // The table compares some endpoints with the very functions they serve, so two known entries are
  // also checked as literals.
  EXPECT_NE(GetCamModelsXML(0).find(W("<cammodel id=\"1\">MJPEG-камера (общая)</cammodel>")),
            std::string::npos);
  EXPECT_NE(GetCamModelXML(10).find("<default_port>8081</default_port>"), std::string::npos);
}

TEST_F(AdminCamsTest, ModelImageSendsThePhotoAsStored) {
  std::ifstream in(std::string(LUMOTRA_SOURCE_DIR) + "/db/photos/demo.jpg", std::ios::binary);
  const std::string demo((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // A missing file would read as an empty string without an error; this stops the test before it
  // compares against nothing.
  ASSERT_GT(demo.size(), 100u);
  Exec("UPDATE CamModels SET Photo = X'89504E470D0A1A0A00' WHERE CamModelID = 2");  // not a JPEG
  Exec("UPDATE CamModels SET Photo = NULL WHERE CamModelID = 3");
  // Model 3 exists but has no photo and gives an empty image/jpeg reply, while an unknown or
  // missing model id gives an empty text/html one. The explicit length 9 for model 2 keeps the
  // final zero byte, at which a plain C string would end.
  struct Row {
    std::string target, body, type, length;
  } rows[] = {
      {"/admin/modelimage.jpg?model_id=10", demo, "image/jpeg", std::to_string(demo.size())},
      {"/admin/modelimage.jpg?model_id=2", std::string("\x89PNG\r\n\x1A\n\0", 9), "image/jpeg",
       "9"},
      {"/admin/modelimage.jpg?model_id=3", "", "image/jpeg", "0"},
      {"/admin/modelimage.jpg?model_id=99", "", "text/html", "0"},
      {"/admin/modelimage.jpg", "", "text/html", "0"},
  };
  for (const auto& r : rows) {
    auto res = ParseResponse(Get(r.target));
    EXPECT_EQ(res.status, 200) << r.target;
    EXPECT_EQ(res.body, r.body) << r.target;
    EXPECT_EQ(res.Header("Content-Type"), r.type) << r.target;
    EXPECT_EQ(res.Header("Content-Length"), r.length) << r.target;
  }
}

TEST_F(AdminCamsTest, CrossSiteRequestsAreRefusedBeforeAnythingIsWritten) {
  ASSERT_EQ(Post("/admin/addcam.cgi", kAdd).status, 302);
  // Includes the port, because a site is told apart by host and port together.
  const std::string self = "http://127.0.0.1:" + std::to_string(Port());
  // An empty string means that the header is not sent. A request with none of the three is
  // accepted; once one is present, only a POST whose own Origin matches gets through, and a
  // same-site mark is enough to refuse even that. The referer with this server's address in its
  // path shows that the host is compared, not searched for in the text.
  struct Row {
    std::string method, origin, referer, fetch_site;
    bool refused;
  } rows[] = {
      {"POST", "", "", "", false},  // scripts and curl send none of them
      {"POST", self, self + "/admin/cams.html", "same-origin", false},
      // A browser's GET never changes anything: a link, a typed address.
      {"GET", "", self + "/admin/cams.html", "same-origin", true},
      {"GET", "", "", "none", true},
      {"POST", "", self + "/admin/cams.html", "", true},  // a browser's POST without Origin
      {"POST", "http://evil.example", "", "", true},
      {"POST", "null", "", "", true},
      {"POST", "", "http://evil.example/" + self, "", true},
      {"GET", "", "http://127.0.0.1:1/admin/", "", true},  // another port is another site
      {"GET", "", "", "cross-site", true},
      {"POST", self, self + "/admin/", "same-site", true},
      {"GET", "", "", "cross-site", true},
  };
  // Runs the 12 rows against each of the three actions, 36 requests in all. Editing comes last and
  // needs camera 1, so the delete rounds must leave that row in place.
  for (const std::string path : {"/admin/addcam.cgi", "/admin/delcam.cgi", "/admin/editcam.cgi"}) {
    for (const auto& r : rows) {
      std::string headers;
      if (!r.origin.empty()) headers += "Origin: " + r.origin + "\r\n";
      if (!r.referer.empty()) headers += "Referer: " + r.referer + "\r\n";
      if (!r.fetch_site.empty()) headers += "Sec-Fetch-Site: " + r.fetch_site + "\r\n";
      // Each allowed request changes the table: a new camera, a deleted one, a new name.
      const auto before = StoredCams();
      // The name takes the current number of log lines. The log grows with each request, so every
      // edit sends a new name, and an accepted one is bound to change the table.
      Form form = path == "/admin/addcam.cgi" ? kAdd
                  : path == "/admin/delcam.cgi"
                      ? Form{{"cam_id", std::to_string(before.rbegin()->first)}}
                      : With(kEdit, {{"cam_name", "n" + std::to_string(log_->Lines().size())}});
      // Counted just before the request, so the lines past this index belong to this request
      // alone.
      const size_t warnings_before = log_->Lines().size();
      auto res = Send(r.method, path, form, headers);
      const std::string where =
          path + " " + r.method + " [" + r.origin + "|" + r.referer + "|" + r.fetch_site + "]";
      if (r.refused) {
        EXPECT_EQ(res.status, 403) << where;
        EXPECT_NE(res.body.find(W("другого сайта")), std::string::npos) << where;
        EXPECT_EQ(StoredCams(), before) << where;
        auto lines = log_->Lines();
        std::vector<std::string> added(lines.begin() + warnings_before, lines.end());
        // Stops here on another count, since the next check reads the second line by index.
        ASSERT_EQ(added.size(), 2u) << where;  // the trace line and one warning
        EXPECT_NE(added[1].find("[HTTP Server] Cross-site request refused: " + r.method + " " +
                                path + " from 127.0.0.1"),
                  std::string::npos)
            << added[1];
      } else {
        EXPECT_EQ(res.status, 302) << where;
        // Guards against a request that is let through but does nothing, which would make the
        // refusals above prove little.
        EXPECT_NE(StoredCams(), before) << where;
        if (path == "/admin/delcam.cgi") {
          // Puts a camera back after an accepted delete. The next delete takes the highest id
          // again and would otherwise reach the seeded camera 1.
          ASSERT_EQ(Post("/admin/addcam.cgi", kAdd).status, 302);
        }
      }
    }
  }
}

}  // namespace
}  // namespace lumotra
