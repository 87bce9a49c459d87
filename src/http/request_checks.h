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

// The header that shows the request comes from a page of another site:
// "Origin" or "Referer" when it names another host and port than the Host
// header, "Sec-Fetch-Site" when the browser says "cross-site" or "same-site";
// empty when none does. Requests without these headers (scripts, curl) are
// not cross-site.
std::string_view CrossSiteHeader(const THttpRequest& req);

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
