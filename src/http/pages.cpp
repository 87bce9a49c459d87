/*
 * Reads files whole into memory and builds the error page from one of them. SendError loads its
 * template through LoadTextFile, which in turn uses ReadWholeFile, so a missing template gives an
 * empty body.
 */
#include "http/pages.h"

#include <filesystem>
#include <fstream>
#include <sstream>

#include "http/file_types.h"
#include "text/cp1251.h"

namespace lumotra {

namespace fs = std::filesystem;

bool ReadWholeFile(const std::filesystem::path& path, std::string& out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream s;
  // An empty file sets failbit on s, not badbit on in, so it still counts as read.
  s << in.rdbuf();
  if (in.bad()) return false;
  out = std::move(s).str();
  return true;
}

std::string TPages::LoadTextFile(const std::string& path) const {
  std::string text;
  std::error_code ec;
  if (!fs::is_regular_file(path, ec) || !ReadWholeFile(path, text)) return {};
  return ToCrLfLines(text);
}

void TPages::SendError(THttpResponse& res, std::string_view header,
                       std::string_view message) const {
  const std::string page = root_folder_ + "admin/error.html";
  std::string text = LoadTextFile(page);
  text = ReplaceAllNoCase(text, "{error_header}", header);
  text = ReplaceAllNoCase(text, "{error_text}", message);
  res.content_type = std::string(MimeTypeOf(page));
  // Taken before the move below, which may leave text empty.
  res.content_length = static_cast<int64_t>(text.size());
  res.SetBody(std::move(text));
}

}  // namespace lumotra
