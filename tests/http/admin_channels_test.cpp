// Channel and settings administration over the real server and database:
// refusals in order with their texts, rows read back after each change, the
// state rules, and video prefixes that apply at once.
#include <gtest/gtest.h>

#include <string>

#include "admin_fixture.h"
#include "data/record_ops.h"
#include "http/store_documents.h"
#include "text/cp1251.h"

namespace lumotra {
namespace {

using namespace lumotra::testing;

// Tests share one server and database per case; Edit and Save go through the HTTP handlers, while
// Stored reads the row directly, so a test compares what the handler answered with what was really
// written.
class AdminChannelsTest : public AdminTest {
 protected:
  void SetUp() override {
    AdminTest::SetUp();
    // The placeholders are spelled in mixed letter case and the name stands twice, so the page
    // test shows that matching ignores case and that a repeated placeholder is filled in both
    // places.
    WriteFile("www/admin/editchannel.html",
              "{channel_id}|{CHANNEL_NAME}|{channel_maxfps}|{Channel_State}|{channel_name}");
  }

  // EXPECT is used because a gtest ASSERT cannot stand in a function that returns a value; after a
  // failed read the caller goes on with whatever info holds.
  TChannelInfo Stored(int id) {
    TChannelInfo info;
    EXPECT_TRUE(GetChannelInfo(id, info)) << id;
    return info;
  }
  // All four values are text so that tests can send malformed numbers. The order is id, name,
  // rate, state, and a swapped pair would still compile.
  HttpResponse Edit(std::string id, std::string name, std::string fps, std::string state) {
    return Send("GET", "/admin/editchannel.cgi", {{"channel_id", std::move(id)},
                                           {"channel_name", std::move(name)},
                                           {"channel_maxfps", std::move(fps)},
                                           {"channel_state", std::move(state)}});
  }
  // The paths are sent as the bytes given, so a caller with Cyrillic text converts it to
  // Windows-1251 first.
  HttpResponse Save(std::string port, std::string mjpeg, std::string jpeg) {
    return Send("GET", "/admin/savesettings.cgi",
                {{"server_port", std::move(port)}, {"mjpeg_path", std::move(mjpeg)}, {"jpeg_path", std::move(jpeg)}});
  }
};

// Rows follow the order of the checks: id, name, rate, state. Apart from the marked row each
// breaks a single rule, so its text can come from that check alone. 2147483648 is one more than a
// signed 32-bit integer holds, and 0 and 101 lie just outside the accepted rates 1 to 100.
TEST_F(AdminChannelsTest, EditRefusesInOrderAndWritesNothing) {
  struct Row {
    std::string id, name, fps, state;
    Text text;
  } rows[] = {
      {"", "n", "5", "1", Text::ChannelNotFound},
      {"abc", "n", "5", "1", Text::ChannelNotFound},
      {"0", "n", "5", "1", Text::ChannelNotFound},
      {"1025", "n", "5", "1", Text::ChannelNotFound},
      {"2147483648", "n", "5", "1", Text::ChannelNotFound},
      {"3", "", "5", "1", Text::ChannelNameMissing},
      {"3", "", "0", "x", Text::ChannelNameMissing},  // two broken rules: the first one's text
      {"3", "n", "0", "1", Text::ChannelFpsInvalid},
      {"3", "n", "101", "1", Text::ChannelFpsInvalid},
      {"3", "n", "abc", "1", Text::ChannelFpsInvalid},
      {"3", "n", "", "1", Text::ChannelFpsInvalid},
      {"3", "n", "5", "abc", Text::ChannelStateFailed},
      {"3", "n", "5", "", Text::ChannelStateFailed},
  };
  // Channel 3 is the target of each row that passes the id check, so comparing this one record
  // before and after covers a write by any of them.
  const TChannelInfo before = Stored(3);
  for (const Row& r : rows)
    EXPECT_EQ(Edit(r.id, r.name, r.fps, r.state).body, ErrorPage(r.text)) << r.id << "/" << r.fps << "/" << r.state;
  EXPECT_EQ(Stored(3), before);
  EXPECT_FALSE(log_->Contains("Канал изменен"));
}

// Covers both ends of the rate range and the reading of the state as a number. 256 is 0x100 and
// its low byte is 0, so the channel goes off; 257 is 0x101 and leaves 1, so it goes on; 2 is
// simply nonzero. The name with quotes and markup must be stored raw, as escaping happens on
// output.
TEST_F(AdminChannelsTest, EditStoresWhatWasSent) {
  struct Row {
    std::string name, fps, state;
    int stored_fps;
    bool on;
  } rows[] = {
      {"   ", "1", "0", 1, false},  // a name of blanks is stored as sent
      {W("Вход \"<&>'"), "100", "2", 100, true},
      {"yard", "+30", "256", 30, false},  // the lowest eight bits decide
      {"yard", "30", "257", 30, true},
      {"yard", "30", "-256", 30, false},
      {"yard", "30", "1", 30, true},
  };
  // All rows edit channel 7 in turn, and each expects the opposite state of the row before it, so
  // an edit that left the state alone would be noticed.
  for (const Row& r : rows) {
    HttpResponse res = Edit("7", r.name, r.fps, r.state);
    EXPECT_EQ(res.status, 302) << r.state;
    EXPECT_EQ(res.Header("Location"), "/admin/channels.html");
    EXPECT_EQ(Stored(7), (TChannelInfo{7, r.name, r.stored_fps, r.on})) << r.state;
    // Names are stored in Windows-1251 but the log is UTF-8, hence the conversion.
    EXPECT_TRUE(log_->Contains("Канал изменен - " + Cp1251ToUtf8(r.name)));
  }
  EXPECT_EQ(Stored(8).ChannelMaxFPS, 30);  // other rows untouched
}

// This action is stricter than the edit form: only 0 and 1 are states here, so "2" is refused
// although the edit form takes it as on.
TEST_F(AdminChannelsTest, StateToggle) {
  // A name and rate set just for this test make it visible if the toggle overwrites anything
  // besides the state.
  Exec("UPDATE Channels SET ChannelName='porch', ChannelMaxFPS=12 WHERE ChannelID=5");
  struct Row {
    std::string id, state;
    Text text;
  } refusals[] = {
      {"0", "1", Text::ChannelNotFound},    {"1025", "1", Text::ChannelNotFound},
      {"abc", "1", Text::ChannelNotFound},  {"", "1", Text::ChannelNotFound},
      {"5", "2", Text::ChannelStateFailed}, {"5", "-1", Text::ChannelStateFailed},
      {"5", "", Text::ChannelStateFailed},  {"5", "on", Text::ChannelStateFailed},
  };
  for (const Row& r : refusals)
    EXPECT_EQ(Send("GET", "/admin/setchannelstate.cgi", {{"channel_id", r.id}, {"state", r.state}}).body, ErrorPage(r.text))
        << r.id << "/" << r.state;
  EXPECT_TRUE(Stored(5).ChannelState);

  // The channel is on at this point, so going off first and on second makes both passes a real
  // change.
  for (bool on : {false, true}) {
    // The state comes before the id here, the reverse of the refusals above, so the fields must be
    // found by name and not by position.
    HttpResponse res = Send("GET", "/admin/setchannelstate.cgi", {{"state", on ? "1" : "0"}, {"channel_id", "5"}});
    EXPECT_EQ(res.status, 302);
    EXPECT_EQ(res.Header("Location"), "/admin/channels.html");
    EXPECT_EQ(Stored(5), (TChannelInfo{5, "porch", 12, on}));
  }
  // Whole lines are compared, and each match adds 1 to the counter; two successful toggles must
  // give exactly 2, with nothing logged for the refusals.
  int logged = 0;
  for (const std::string& line : log_->Lines()) logged += line == "Канал изменен - porch";
  EXPECT_EQ(logged, 2);

  // In range but without a row: the range alone decides, the name logged is empty.
  Exec("DELETE FROM Channels WHERE ChannelID=9");
  EXPECT_EQ(Send("GET", "/admin/setchannelstate.cgi", {{"channel_id", "9"}, {"state", "0"}}).status, 302);
  EXPECT_TRUE(log_->Contains("Канал изменен - "));
}

// The triggers abort updates while reads still work, so valid requests pass every check and fail
// only at the write itself.
TEST_F(AdminChannelsTest, FailingWritesAnswerTheirTexts) {
  Exec("CREATE TRIGGER no_update BEFORE UPDATE ON Channels BEGIN SELECT RAISE(ABORT, 'forced'); END");
  Exec("CREATE TRIGGER no_settings BEFORE UPDATE ON Settings BEGIN SELECT RAISE(ABORT, 'forced'); END");
  EXPECT_EQ(Edit("3", "n", "5", "1").body, ErrorPage(Text::ChannelUpdateFailed));
  EXPECT_EQ(Send("GET", "/admin/setchannelstate.cgi", {{"channel_id", "3"}, {"state", "0"}}).body,
            ErrorPage(Text::ChannelStateFailed));
  EXPECT_FALSE(log_->Contains("Канал изменен"));

  // The prefixes apply before the write and stay when it fails.
  EXPECT_EQ(Save("8080", "/live", "/snap").body, ErrorPage(Text::SettingsSaveFailed));
  // Memory and table now disagree: the server answers under /live while the stored row still says
  // /mjpeg.
  EXPECT_EQ(server_->MJPEGPath(), "/live");
  EXPECT_EQ(server_->JPEGPath(), "/snap");
  EXPECT_EQ(Scalar("SELECT MJPEGPath FROM Settings"), "/mjpeg");
  EXPECT_FALSE(log_->Contains("Настройки сервера изменены"));
}

TEST_F(AdminChannelsTest, EditPageAndDocuments) {
  Exec("UPDATE Channels SET ChannelName='a\"<b>', ChannelMaxFPS=25, ChannelState=0 WHERE ChannelID=4");
  HttpResponse page = Send("GET", "/admin/editchannel.html", {{"channel_id", "4"}});
  EXPECT_EQ(page.status, 200);
  // The template was written without a line end; the CR LF comes from loading it as text lines.
  // Quote and angle brackets arrive escaped in both places of the name.
  EXPECT_EQ(page.body, "4|a&quot;&lt;b&gt;|25|0|a&quot;&lt;b&gt;\r\n");
  EXPECT_EQ(page.Header("Content-Length"), std::to_string(page.body.size()));
  for (const char* bad : {"", "abc", "0", "1025"})
    EXPECT_EQ(Send("GET", "/admin/editchannel.html", {{"channel_id", bad}}).body, ErrorPage(Text::ChannelNotFound)) << bad;

  EXPECT_EQ(Send("GET", "/admin/channels.xml", {}).body, GetChannelsXML());
  const std::string decl = "<?xml version=\"1.0\" encoding=\"windows-1251\"?>";
  EXPECT_EQ(Send("GET", "/admin/channelinfo.xml", {{"channel_id", "4"}}).body,
            decl + "<channel><id>4</id><name>a&quot;&lt;b&gt;</name><state>0</state><maxfps>25</maxfps></channel>");
  // Unlike the edit page, the document answers an unusable id with an empty channel element
  // instead of an error page.
  for (const char* bad : {"", "abc", "1025", "-3"})
    EXPECT_EQ(Send("GET", "/admin/channelinfo.xml", {{"channel_id", bad}}).body, decl + "<channel></channel>") << bad;
}

// Port, MJPEG path and JPEG path fail with the same message, so the rows vary one field at a time
// around valid values. 65536 is one above the largest TCP port, and a path of blanks counts as
// missing.
TEST_F(AdminChannelsTest, SettingsRefusalsShareOneText) {
  struct Row {
    std::string port, mjpeg, jpeg;
  } rows[] = {
      {"0", "/m", "/j"},   {"65536", "/m", "/j"}, {"abc", "/m", "/j"}, {"", "/m", "/j"},
      {"80", " \t ", "/j"}, {"80", "/m", ""},       {"80", "", ""},
  };
  for (const Row& r : rows)
    EXPECT_EQ(Save(r.port, r.mjpeg, r.jpeg).body, ErrorPage(Text::SettingsPortInvalid)) << r.port << "/" << r.mjpeg;
  // The running prefixes must be intact too, which shows that validation comes before they are
  // applied.
  EXPECT_EQ(server_->MJPEGPath(), "/mjpeg");
  EXPECT_EQ(server_->JPEGPath(), "/jpeg");
  EXPECT_EQ(Scalar("SELECT ServerPort || MJPEGPath || JPEGPath FROM Settings"), "8080/mjpeg/jpeg");
}

TEST_F(AdminChannelsTest, SettingsApplyPrefixesAtOnceAndPortLater) {
  // The frame gives the snapshot route something to return. The literal is split because a hex
  // escape takes every hex digit after it, and the "f" of "frame" would become part of \xD8.
  Deliver(2, "\xFF\xD8" "frame" "\xFF\xD9");
  HttpResponse res = Save("65535", "/live", "/snap");
  EXPECT_EQ(res.status, 302);
  EXPECT_EQ(res.Header("Location"), "/admin/settings.html");
  EXPECT_TRUE(log_->Contains("Настройки сервера изменены"));
  EXPECT_EQ(Scalar("SELECT ServerPort || ' ' || MJPEGPath || ' ' || JPEGPath FROM Settings"), "65535 /live /snap");
  EXPECT_NE(server_->Port(), 65535);  // the port waits for the restart

  // The snapshot answers under the new prefix at once; the old one is a file path now.
  HttpResponse snap = ParseResponse(Get("/snap?channel=2"));
  EXPECT_EQ(snap.status, 200);
  EXPECT_EQ(snap.body, "\xFF\xD8" "frame" "\xFF\xD9");
  EXPECT_EQ(ParseResponse(Get("/jpeg?channel=2")).status, 404);
}

// A video prefix that could never match, or that would take the requests of
// another route or page, is refused with a text saying why; nothing changes.
TEST_F(AdminChannelsTest, SettingsRefuseVideoPrefixesThatCannotWork) {
  auto ru = [](Text text) { return std::string(RuUtf8(text)); };
  const std::string taken = ru(Text::SettingsPrefixTaken);
  // An expected message is the reason, then for a taken prefix the route or page it collides with,
  // then the field and the value as sent. Collisions count in both directions: /a is the beginning
  // of /admin/, and /admin/snap lies beneath it. /mjpeg2 overlaps /mjpeg because it begins with
  // it.
  struct Row {
    std::string mjpeg, jpeg;  // UTF-8 here, sent in Windows-1251
    std::string message;      // UTF-8
  } rows[] = {
      {"/MJPEG", "/jpeg", ru(Text::SettingsPrefixUpperCase) + " (MJPEG: /MJPEG)"},
      {"/mjpeg", "/Снимок", ru(Text::SettingsPrefixUpperCase) + " (JPEG: /Снимок)"},
      {" /m ", "/jpeg", ru(Text::SettingsPrefixNoSlash) + " (MJPEG:  /m )"},
      {"mjpeg", "/jpeg", ru(Text::SettingsPrefixNoSlash) + " (MJPEG: mjpeg)"},
      {"/", "/jpeg", ru(Text::SettingsPrefixRoot) + " (MJPEG: /)"},
      {"/admin/", "/jpeg", taken + " /admin/ (MJPEG: /admin/)"},
      {"/a", "/jpeg", taken + " /admin/ (MJPEG: /a)"},
      {"/mjpeg", "/admin/snap", taken + " /admin/ (JPEG: /admin/snap)"},
      {"/ptz", "/jpeg", taken + " /ptz.cgi (MJPEG: /ptz)"},
      {"/mjpeg", "/metrics", taken + " /metrics (JPEG: /metrics)"},
      {"/mjpeg", "/ind", taken + " /index.html (JPEG: /ind)"},  // a page of the web root
      {"/same", "/same", ru(Text::SettingsPrefixesOverlap)},
      {"/mjpeg2", "/mjpeg", ru(Text::SettingsPrefixesOverlap)},
  };
  // Only the sent values are converted here; ErrorPage takes the UTF-8 message and converts it
  // itself.
  for (const Row& r : rows) {
    EXPECT_EQ(Save("8080", Utf8ToCp1251(r.mjpeg), Utf8ToCp1251(r.jpeg)).body, ErrorPage(r.message))
        << r.mjpeg << " " << r.jpeg;
  }
  EXPECT_EQ(server_->MJPEGPath(), "/mjpeg");
  EXPECT_EQ(server_->JPEGPath(), "/jpeg");
  EXPECT_EQ(Scalar("SELECT ServerPort || MJPEGPath || JPEGPath FROM Settings"), "8080/mjpeg/jpeg");
  EXPECT_FALSE(log_->Contains("Настройки сервера изменены"));
  // The refused value goes into the page encoded.
  EXPECT_NE(Save("8080", "/A<b>", "/jpeg").body.find("(MJPEG: /A&lt;b&gt;)"), std::string::npos);
}

}  // namespace
}  // namespace lumotra
