// The exact bytes of the two requests a relay sends to a camera.
// Threads: pure functions, any thread.
#pragma once

#include <string>

namespace lumotra {

// The video pull: "GET <path> HTTP/1.1" with Host (port always written; an IPv6
// literal in brackets), a browser-like User-Agent, keep-alive headers and the
// Authorization value given (BasicAuthorization, or Digest once the camera asked).
std::string BuildVideoRequest(const std::string& host, int port, const std::string& path,
                              const std::string& authorization);

// One PTZ command: "GET <target> HTTP/1.1" where target is the URL's path, "?" and its
// query; header lines in the order old camera firmware was tested with.
std::string BuildCommandRequest(const std::string& host, int port, const std::string& target,
                                const std::string& authorization);

// "Basic " and the Base64 of "user:password" (sent also when both are empty).
std::string BasicAuthorization(const std::string& user, const std::string& password);

}  // namespace lumotra
