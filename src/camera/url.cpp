#include "camera/url.h"

#include <algorithm>
#include <cctype>
#include <cstdint>

namespace lumotra {

std::string TextBefore(std::string_view text, std::string_view separator) {
  auto at = text.find(separator);
  return std::string(at == std::string_view::npos ? text : text.substr(0, at));
}

std::string TextAfter(std::string_view text, std::string_view separator) {
  auto at = text.find(separator);
  return std::string(at == std::string_view::npos ? text : text.substr(at + separator.size()));
}

namespace {

std::string Upper(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::toupper(c); });
  return s;
}

}  // namespace

TURLParts ParseURL(std::string_view url) {
  TURLParts r;
  std::string rest(url);
  if (url.find("://") != std::string_view::npos) {
    r.protocol = TextBefore(url, "://");
    rest = TextAfter(url, "://");
  }
  const std::string proto = Upper(r.protocol);
  if (proto == "HTTPS") r.port = "443";
  if (proto == "FTP") r.port = "21";

  // User information only when its "@" comes before the first "/".
  const auto a = rest.find('@'), s = rest.find('/');
  if (a != std::string::npos && (s == std::string::npos || s > a)) {
    const std::string info = TextBefore(rest, "@");
    rest = TextAfter(rest, "@");
    if (info.find(':') != std::string::npos) {
      r.user = TextBefore(info, ":");
      r.password = TextAfter(info, ":");
    } else {
      r.user = info;
    }
  }

  std::string hostport = rest, tail;
  if (rest.find('/') != std::string::npos) {
    hostport = TextBefore(rest, "/");
    tail = TextAfter(rest, "/");
  }

  if (!hostport.empty() && hostport[0] == '[') {
    r.host = TextBefore(hostport, "]").substr(1);
    hostport = TextAfter(hostport, "]");
    if (!hostport.empty() && hostport[0] == ':') r.port = TextAfter(hostport, ":");
  } else if (hostport.find(':') != std::string::npos) {
    r.host = TextBefore(hostport, ":");
    r.port = TextAfter(hostport, ":");
  } else {
    r.host = hostport;
  }

  r.full_path = "/" + tail;
  if (tail.find('?') != std::string::npos) {
    r.path = "/" + TextBefore(tail, "?");
    r.query = TextAfter(tail, "?");
  } else {
    r.path = "/" + tail;
  }
  if (r.host.empty()) r.host = "localhost";
  return r;
}

std::string BareHost(const std::string& host) {
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']')
    return host.substr(1, host.size() - 2);
  return host;
}

std::string HostForHeader(const std::string& host) {
  const std::string bare = BareHost(host);
  if (bare.find(':') != std::string::npos) return "[" + bare + "]";
  return host;
}

}  // namespace lumotra
