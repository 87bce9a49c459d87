// Text splitting and URL parsing for the camera-side requests.
// Threads: pure functions, any thread.
#pragma once

#include <string>
#include <string_view>

namespace lumotra {

// Text before the first `separator`; the whole text when it does not occur.
std::string TextBefore(std::string_view text, std::string_view separator);
// Text after the first `separator`; the whole text when it does not occur.
std::string TextAfter(std::string_view text, std::string_view separator);

// The host as the resolver wants it: an IPv6 literal loses its brackets
// ("[::1]" gives "::1").
std::string BareHost(const std::string& host);
// The host as a Host header or URL writes it: an IPv6 literal in brackets.
std::string HostForHeader(const std::string& host);

struct TURLParts {
  std::string protocol = "http";
  std::string user;
  std::string password;
  std::string host;
  std::string port = "80";  // as written: the caller converts it and refuses non-numbers
  std::string path;
  std::string query;
  std::string full_path;  // path with "?" and query as written
};

// Splits a URL as cameras' command paths are written: "proto://user:pass@host:port/path?query".
// Never fails: missing parts keep their defaults, an empty host becomes "localhost".
TURLParts ParseURL(std::string_view url);

}  // namespace lumotra
