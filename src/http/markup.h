// Escaping of stored text for XML documents, HTML attributes and script
// strings. Pure functions; any thread.
#pragma once

#include <string>
#include <string_view>

namespace lumotra {

// & ' < > and the double quote as entities; everything else unchanged.
std::string XMLEncode(std::string_view text);

// A stored name made safe for a single-quoted script string inside a
// double-quoted attribute: backslash and single quote get a backslash in
// front, line feed and carriage return become \n and \r, then XMLEncode.
std::string ConfirmName(std::string_view name);

// "<name>" value "</name>".
std::string Element(std::string_view name, std::string_view value);

}  // namespace lumotra
