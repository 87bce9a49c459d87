// Small checks on request values shared by the handlers. Pure; any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "http/http_message.h"

namespace lumotra {

// A decimal integer parameter ("-12", "+7", "5"); anything else, including
// an empty text or a value out of the 32-bit range, throws
// std::invalid_argument with a message naming the value.
int ParseIntParam(std::string_view text);
// The same, with nullopt in place of the exception.
std::optional<int> TryParseIntParam(std::string_view text);

// The text without its leading and trailing white space and control
// characters (bytes up to 0x20).
std::string_view TrimBlanks(std::string_view text);

// The request carries an Origin or Referer header that names another site
// than the one in its Host header: a page elsewhere is driving the browser.
// Requests without either header are not foreign.
bool IsForeignOrigin(const THttpRequest& req);

// A decoded document that may be looked up under the web root: no NUL byte,
// no backslash, no ".." segment.
bool IsSafeDocument(std::string_view document);

// Percent-escapes a decoded path for a Location header: keeps "/" and the
// characters that may stand raw in a path, escapes everything else
// (CR and LF included, so no header can be injected).
std::string EncodePathForLocation(std::string_view path);

}  // namespace lumotra
