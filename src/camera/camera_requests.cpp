#include "camera/camera_requests.h"

#include "camera/url.h"
#include "text/base64.h"

namespace lumotra {

std::string BuildVideoRequest(const std::string& host, int port, const std::string& path,
                              const std::string& authorization) {
  return "GET " + path + " HTTP/1.1\r\n" + "Host: " + HostForHeader(host) + ":" +
         std::to_string(port) + "\r\n" +
         "User-Agent: Mozilla/5.0\r\n"
         "Accept: */*\r\n"
         "Keep-Alive: 300\r\n"
         "Connection: keep-alive\r\n"
         "Authorization: " +
         authorization +
         "\r\n"
         "\r\n";
}

std::string BuildCommandRequest(const std::string& host, int port, const std::string& target,
                                const std::string& authorization) {
  return "GET " + target +
         " HTTP/1.1\r\n"
         "Accept: */*\r\n"
         "Pragma: no-cache\r\n"
         "User-Agent: Mozilla/4.0 (compatible; MSIE 5.0; Win32)\r\n"
         "Host: " +
         HostForHeader(host) + ":" + std::to_string(port) + "\r\n" +
         "Authorization: " + authorization +
         "\r\n"
         "Connection: Keep-Alive\r\n"
         "\r\n";
}

std::string BasicAuthorization(const std::string& user, const std::string& password) {
  return "Basic " + EncodeBase64(user + ":" + password);
}

}  // namespace lumotra
