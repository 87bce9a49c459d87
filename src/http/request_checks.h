// Small checks on request values shared by the handlers. Pure; any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "http/http_message.h"

namespace lumotra {

// A decimal integer parameter ("-12", "+7", "5"); anything else, including
// an empty text or a value out of the 32-bit range, throws
// std::invalid_argument with a message naming the value.
int ParseIntParam(std::string_view text);
// The same reading without the exception: nullopt for anything else.
std::optional<int> TryParseInt(std::string_view text);

// The text without leading and trailing white space and control characters
// (bytes up to 0x20, and 0x7F).
std::string TrimBlanks(std::string_view text);

// Why a changing request cannot be proven to come from this server's own
// pages; nullopt when it may go on. A request is a browser's when it carries
// any of Origin, Referer, a Sec-Fetch-* header, Upgrade-Insecure-Requests, an
// Accept naming text/html or a browser's User-Agent ("Mozilla/..."); a
// browser's must then be a POST whose Origin is this server (http:// or
// https:// and the Host header) and that no other header places on another
// site. A browser over plain HTTP to a LAN name sends no Sec-Fetch-*, a
// "no-referrer" page no Referer, and a link or an image no Origin: absent
// cross-site headers prove nothing. Requests with none of these headers
// (scripts, curl) may use GET.
struct TForgeryReason {
  std::string_view header;  // "Origin", "Referer", "Sec-Fetch-Site" or "Method"
  std::string value;        // as sent; "missing" for an absent Origin
};
std::optional<TForgeryReason> ForgeryReason(const THttpRequest& req);

// A decoded document that may be looked up under the web root: no NUL byte,
// no backslash, no ".." segment.
bool IsSafeDocument(std::string_view document);

// Percent-escapes a decoded path for a Location header: keeps "/" and the
// characters that may stand raw in a path, escapes everything else
// (CR and LF included, so no header can be injected).
std::string EncodePathForLocation(std::string_view path);

// Whether a request's body framing can be trusted: every Transfer-Encoding
// field value given (one per header line, each possibly a list) must together
// name exactly "chunked", any case, and then no Content-Length may stand
// beside it. A request without Transfer-Encoding passes. Anything else (gzip,
// "chunked, chunked", both headers) is a 400: two parties reading the body
// differently is how requests are smuggled past a proxy.
bool AcceptableTransferCoding(const std::vector<std::string_view>& transfer_encodings,
                              bool has_content_length);

}  // namespace lumotra
