#include "camera/camera_requests.h"

#include <gtest/gtest.h>

#include <string>

#include "camera/digest_auth.h"

namespace lumotra {
namespace {

// A host or path stored with CR or LF in it (the administration stores what
// it is given) goes out escaped on its own line: it cannot add a header line
// of its own or end the request early.
TEST(CameraRequests, StoredFieldsCannotAddHeaderLines) {
  const std::string path = "/video.mjpg\r\nX-Injected: 1\r\n\r\nGET /other";
  const std::string host = "cam\nX-Host: 2";
  const std::string escaped_path = "/video.mjpg%0D%0AX-Injected: 1%0D%0A%0D%0AGET /other";
  const std::string escaped_host = "[cam%0AX-Host: 2]";  // a colon reads as an IPv6 literal
  EXPECT_EQ(BuildVideoRequest(host, 80, path, BasicAuthorization("u", "p")), "GET " + escaped_path +
                                                             " HTTP/1.1\r\n"
                                                             "Host: " +
                                                             escaped_host +
                                                             ":80\r\n"
                                                             "User-Agent: Mozilla/5.0\r\n"
                                                             "Accept: */*\r\n"
                                                             "Keep-Alive: 300\r\n"
                                                             "Connection: keep-alive\r\n"
                                                             "Authorization: Basic dTpw\r\n"
                                                             "\r\n");
  EXPECT_EQ(BuildCommandRequest(host, 81, path, BasicAuthorization("u", "p")),
            "GET " + escaped_path +
                " HTTP/1.1\r\n"
                "Accept: */*\r\n"
                "Pragma: no-cache\r\n"
                "User-Agent: Mozilla/4.0 (compatible; MSIE 5.0; Win32)\r\n"
                "Host: " +
                escaped_host +
                ":81\r\n"
                "Authorization: Basic dTpw\r\n"
                "Connection: Keep-Alive\r\n"
                "\r\n");
}

// Digest names the stored user inside the header as it is: a CR or LF there
// must not start a header line of its own either.
TEST(CameraRequests, AStoredUserNameCannotAddHeaderLinesThroughDigest) {
  TDigestChallenge challenge;
  challenge.realm = "cam";
  challenge.nonce = "n";
  challenge.qop_auth = true;
  const std::string authorization =
      DigestAuthorization(challenge, "GET", "/v", "admin\r\nX-Injected: 1", "p", 1, "c");
  for (const std::string& request : {BuildVideoRequest("cam", 80, "/v", authorization),
                                     BuildCommandRequest("cam", 81, "/v", authorization)}) {
    EXPECT_EQ(request.find("\r\nX-Injected"), std::string::npos) << request;
    EXPECT_NE(request.find("admin%0D%0AX-Injected: 1"), std::string::npos) << request;
  }
}

}  // namespace
}  // namespace lumotra
