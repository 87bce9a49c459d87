// The pages' own documents: who asks and what waits for "apply changes"
// (/viewinfo.xml), and the camera check's place under the cross-site rule.
#include <gtest/gtest.h>

#include "admin_fixture.h"
#include "data/user_manager.h"
#include "http/http_server.h"

namespace lumotra::testing {
namespace {

class ViewerDocumentsTest : public AdminTest {
 protected:
  // Returns only the body, so a test that cares about the status has to call Get and ParseResponse
  // itself, as the camera check below does.
  std::string ViewInfo(std::string_view user = "root", std::string_view password = kRootPassword) {
    return ParseResponse(Get("/viewinfo.xml", user, password)).body;
  }
};

TEST_F(ViewerDocumentsTest, SaysTheLevelAndWhetherChangesWaitForApply) {
  server_->Users().AddUser("viewer", "vpw", 10);
  const std::string decl = "<?xml version=\"1.0\" encoding=\"windows-1251\"?>";
  // Compared as a prefix of the document, so the encoding declaration, the order of the attributes
  // and their quoting all count byte for byte.
  const std::string head = decl + "<viewinfo level=\"1000\" admin=\"1\" pending=\"0\">";
  EXPECT_EQ(ViewInfo().substr(0, head.size()), head);
  // A done action leaves a change pending; only administrators are told.
  EXPECT_EQ(Post("/admin/setchannelstate.cgi", {{"channel_id", "3"}, {"state", "0"}}).status, 302);
  EXPECT_NE(ViewInfo().find("pending=\"1\""), std::string::npos);
  // Has to come before the restart request: the change is still pending here, and the level 10
  // user is shown 0 all the same.
  EXPECT_NE(ViewInfo("viewer", "vpw").find("level=\"10\" admin=\"0\" pending=\"0\""),
            std::string::npos);
  // A refused one changes nothing; the restart request clears the mark.
  EXPECT_EQ(Post("/admin/restart.cgi", {}).status, 200);
  EXPECT_NE(ViewInfo().find("pending=\"0\""), std::string::npos);
  // Sent once the mark is clear, so the 0 below shows that this request did not set it. The status
  // tells the outcomes apart: 302 for the done action above, 200 for this one.
  EXPECT_EQ(Post("/admin/setchannelstate.cgi", {{"channel_id", "0"}, {"state", "1"}}).status, 200);
  EXPECT_NE(ViewInfo().find("pending=\"0\""), std::string::npos);
}

TEST_F(ViewerDocumentsTest, ListsTheChannelsWorthNaming) {
  Exec("UPDATE Channels SET ChannelName='Двор <\"1\">' WHERE ChannelID=2");
  // Channel 3 keeps its default name and is listed for its state alone, hence named="0".
  Exec("UPDATE Channels SET ChannelState=0 WHERE ChannelID=3");
  const std::string doc = ViewInfo();
  EXPECT_NE(doc.find("<channel id=\"2\" state=\"1\" named=\"1\"><name>" +
                     W("Двор &lt;&quot;1&quot;&gt;") + "</name></channel>"),
            std::string::npos)
      << doc;
  EXPECT_NE(doc.find("<channel id=\"3\" state=\"0\" named=\"0\"><name>" + W("Канал 3") +
                     "</name></channel>"),
            std::string::npos)
      << doc;
  // Neither update touches channel 4, so it has nothing to report and is left out.
  EXPECT_EQ(doc.find("<channel id=\"4\""), std::string::npos);
}

TEST_F(ViewerDocumentsTest, CameraCheckIsAnAdministratorsActionUnderTheCrossSiteRule) {
  server_->Users().AddUser("viewer", "vpw", 10);
  const FormFields form = {{"cam_host", ""}, {"cam_port", "80"}};
  // The same form gets 200 further down without the Origin header, so that header alone decides
  // the 403.
  EXPECT_EQ(Post("/admin/checkcam.cgi", form, "Origin: http://evil.example\r\n").status, 403);
  EXPECT_EQ(ParseResponse(Get("/admin/checkcam.cgi?cam_host=127.0.0.1&cam_port=1", "viewer", "vpw"))
                .status,
            401);
  HttpResponse res = Post("/admin/checkcam.cgi", form);
  EXPECT_EQ(res.status, 200);
  // A bad address is reported in the document, not by the status, which stays 200.
  EXPECT_NE(res.body.find("<camcheck reason=\"address\""), std::string::npos) << res.body;
}

}  // namespace
}  // namespace lumotra::testing
