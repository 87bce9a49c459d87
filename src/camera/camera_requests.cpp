#include "camera/camera_requests.h"

#include "camera/url.h"
#include "text/base64.h"

namespace lumotra {

namespace {

// A stored field (host, path, a user name inside the authorization) placed in a request line: a CR
// or LF in it would end the line and let the field add header lines of its own, so both are
// percent-escaped. Everything else goes as stored.
std::string OneLine(const std::string& field) {
  std::string out;
  out.reserve(field.size());
  for (char c : field) {
    if (c == '\r')
      out += "%0D";
    else if (c == '\n')
      out += "%0A";
    else
      out += c;
  }
  return out;
}

}  // namespace

std::string BuildVideoRequest(const std::string& host, int port, const std::string& path,
                              const std::string& authorization) {
  return "GET " + OneLine(path) + " HTTP/1.1\r\n" + "Host: " + OneLine(HostForHeader(host)) + ":" +
         std::to_string(port) + "\r\n" +
         "User-Agent: Mozilla/5.0\r\n"
         "Accept: */*\r\n"
         "Keep-Alive: 300\r\n"
         "Connection: keep-alive\r\n"
         "Authorization: " +
         OneLine(authorization) +
         "\r\n"
         "\r\n";
}

std::string BuildCommandRequest(const std::string& host, int port, const std::string& target,
                                const std::string& authorization) {
  return "GET " + OneLine(target) +
         " HTTP/1.1\r\n"
         "Accept: */*\r\n"
         "Pragma: no-cache\r\n"
         "User-Agent: Mozilla/4.0 (compatible; MSIE 5.0; Win32)\r\n"
         "Host: " +
         OneLine(HostForHeader(host)) + ":" + std::to_string(port) + "\r\n" +
         "Authorization: " + OneLine(authorization) +
         "\r\n"
         "Connection: Keep-Alive\r\n"
         "\r\n";
}

std::string BasicAuthorization(const std::string& user, const std::string& password) {
  return "Basic " + EncodeBase64(user + ":" + password);
}

}  // namespace lumotra
