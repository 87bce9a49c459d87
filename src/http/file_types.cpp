/*
 * Finds a content type from a path's last extension through a linear scan of a fixed table, and
 * rebuilds text with uniform line ends. The two functions share no state.
 */
#include "http/file_types.h"

#include "text/cp1251.h"

namespace lumotra {

namespace {
struct MimeRow {
  std::string_view ext;
  std::string_view type;
};
constexpr MimeRow kMime[] = {
    {".html", "text/html"},      {".htm", "text/html"},        {".jpg", "image/jpeg"},
    {".jpeg", "image/jpeg"},     {".png", "image/png"},        {".gif", "image/gif"},
    {".bmp", "image/bmp"},       {".ico", "image/x-icon"},     {".svg", "image/svg+xml"},
    {".css", "text/css"},        {".js", "application/javascript"},
    {".xml", "text/xml"},        {".txt", "text/plain"},       {".json", "application/json"},
    {".xsl", "text/xml"},        {".swf", "application/x-shockwave-flash"},
    {".jar", "application/java-archive"},                      {".class", "application/java-vm"},
};
}  // namespace

std::string_view MimeTypeOf(std::string_view path) {
  size_t slash = path.find_last_of('/');
  size_t dot = path.find_last_of('.');
  // A dot left of the last slash belongs to a directory: in "/a.b/readme" the dot is at 2 and the
  // slash at 4, so the file has no extension.
  if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash))
    return "application/octet-stream";
  std::string_view ext = path.substr(dot);
  for (const MimeRow& row : kMime)
    if (Cp1251EqualsNoCase(ext, row.ext)) return row.type;
  return "application/octet-stream";
}

std::string ToCrLfLines(std::string_view text) {
  std::string out;
  // Only a size hint, one extra byte per 32; text with shorter lines makes the string grow.
  out.reserve(text.size() + text.size() / 32 + 2);
  size_t i = 0;
  while (i < text.size()) {
    size_t end = text.find_first_of("\r\n", i);
    if (end == std::string_view::npos) {
      out.append(text.substr(i)).append("\r\n");
      break;
    }
    out.append(text.substr(i, end - i)).append("\r\n");
    i = end + 1;
    // CR LF counts as one break, so "a\r\n\nb" gives "a", an empty line and "b".
    if (text[end] == '\r' && i < text.size() && text[i] == '\n') ++i;
  }
  return out;
}

}  // namespace lumotra
