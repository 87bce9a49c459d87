/*
 * Fills in the answers of the administration handlers: built text, a filled template or the error
 * page.
 */
#include "http/admin_responses.h"

#include "http/file_types.h"
#include "http/http_server.h"

namespace lumotra {

void SendDocument(THttpResponse& res, std::string text) {
  res.SetStatus(200, "OK");
  res.content_length = static_cast<int64_t>(text.size());
  res.SetBody(std::move(text));
}

void SendEditPage(const THTTPServer& server, THttpResponse& res, std::string_view name,
                  std::initializer_list<TPlaceholder> values) {
  // The folder name is joined on directly, so RootFolder() has to end with a slash.
  const std::string path = server.RootFolder() + "admin/" + std::string(name);
  std::string page = FillPlaceholders(server.LoadTextFile(path), values);
  res.SetStatus(200, "OK");
  res.content_type = std::string(MimeTypeOf(path));
  // Measured after the placeholders are filled and before the move, which may leave page empty.
  res.content_length = static_cast<int64_t>(page.size());
  res.SetBody(std::move(page));
}

void SendRefusal(const THTTPServer& server, THttpResponse& res, Text message) {
  server.SendError(res, Ru(Text::ErrorHeader), Ru(message));
}

}  // namespace lumotra
