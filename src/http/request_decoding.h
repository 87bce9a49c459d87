// Turns the raw parts of a request (target, form body, Authorization value)
// into the values handlers use. Pure; any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "http/http_message.h"

namespace lumotra {

struct TDecodedTarget {
  std::string document;  // path, percent-decoded, then normalised (NormalizeDocument)
  ParamList params;      // query parameters, percent-decoded, "+" as space
};

// Browsers may send raw bytes (Windows-1251 text) and characters such as
// "{", "|" or a space unescaped; percent-escape every byte that may not stand
// raw in a request target, leaving well-formed escapes alone.
std::string EscapeRawTargetBytes(std::string_view target);

// Every byte for which `keep` is false becomes "%XX" (upper-case hex).
std::string PercentEscape(std::string_view text, bool (*keep)(unsigned char));

// The one form of a decoded path that the access rule, the URL table and the
// file lookup all see: starts with exactly one "/", empty and "." segments
// removed ("//admin/./x" is "/admin/x"; a path ending in "/" or "/." keeps
// its final "/"). ".." segments stay, for the file lookup to refuse.
std::string NormalizeDocument(std::string_view decoded_path);

// Origin form ("/a/b?x=1") or absolute form ("http://host/a/b?x=1").
// Nothing when the target is malformed (for example an invalid escape).
std::optional<TDecodedTarget> DecodeTarget(std::string_view target);

// The body of an application/x-www-form-urlencoded POST.
std::optional<ParamList> DecodeFormBody(std::string_view body);

// The user name and password of a "Basic" Authorization value; both empty
// when the value is missing, of another scheme or malformed.
std::pair<std::string, std::string> DecodeBasicCredentials(std::string_view authorization);


}  // namespace lumotra
