// The answers of the administration handlers: the Document, Page and Error
// page forms. Threads: the request's connection thread.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

#include "http/http_message.h"
#include "http/page_template.h"
#include "text/strings.h"

namespace lumotra {

class THTTPServer;

// Status 200, the text as the body, Content-Length set; the content type
// stays the default.
void SendDocument(THttpResponse& res, std::string text);

// Status 200, the template `name` under the web root's admin/ folder (empty
// when missing) with its placeholders filled in order, Content-Length set,
// the content type of the template's file name.
void SendEditPage(const THTTPServer& server, THttpResponse& res, std::string_view name,
                  std::initializer_list<TPlaceholder> values);

// The error page headed "Ошибка!" with `message`.
void SendRefusal(const THTTPServer& server, THttpResponse& res, Text message);

}  // namespace lumotra
