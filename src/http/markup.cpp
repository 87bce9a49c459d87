/*
 * Builds escaped text and simple elements by appending to a string reserved for the unescaped
 * length, which grows when escapes are added.
 */
#include "http/markup.h"

namespace lumotra {

std::string XMLEncode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '\'': out += "&apos;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      default: out += c;
    }
  }
  return out;
}

std::string ConfirmName(std::string_view name) {
  std::string escaped;
  escaped.reserve(name.size());
  for (char c : name) {
    switch (c) {
      case '\\': escaped += "\\\\"; break;
      case '\'': escaped += "\\'"; break;
      case '\n': escaped += "\\n"; break;
      case '\r': escaped += "\\r"; break;
      default: escaped += c;
    }
  }
  // Script escapes go in first because a browser decodes the attribute's entities before it parses
  // the script, which must still find the backslashes.
  return XMLEncode(escaped);
}

// The value is inserted as given, so text that may hold markup must go through XMLEncode before.
std::string Element(std::string_view name, std::string_view value) {
  std::string out;
  // The 5 counts the brackets and the slash around the two names.
  out.reserve(name.size() * 2 + value.size() + 5);
  out.append("<").append(name).append(">").append(value).append("</").append(name).append(">");
  return out;
}

}  // namespace lumotra
