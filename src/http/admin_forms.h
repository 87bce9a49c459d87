// What every administration handler shares: the cross-site refusal that each
// changing request passes first, reading number parameters, and the response
// forms (error page, XML document, filled page).
// Threads: the request's connection thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "http/http_message.h"
#include "text/strings.h"

namespace lumotra {

class TPages;

// Call first in every handler that changes something. When a browser's
// request cannot be proven to come from this server's own pages (see
// ForgeryReason) answers 403 with a short page, logs one warning line and
// returns true: the handler then stops without touching anything.
bool RefuseCrossSite(const THttpRequest& req, THttpResponse& res);

// A number parameter: nullopt when it is not a decimal 32-bit integer.
std::optional<int> NumberParam(const THttpRequest& req, std::string_view name);
// The same, nullopt also outside lo..hi.
std::optional<int> NumberParamIn(const THttpRequest& req, std::string_view name, int lo, int hi);
// An id for the XML endpoints: 0 when missing or not a number.
int IdParamOrZero(const THttpRequest& req, std::string_view name);

// The error page headed "Ошибка!" with `message`; status stays 200.
void SendAdminError(const TPages& pages, THttpResponse& res, Text message);
// An XML document (or any built text): status 200, its bytes and length; the
// content type stays the default.
void SendDocument(THttpResponse& res, std::string text);
// A filled page template: its bytes and length, the content type of the
// template's file name.
void SendPage(THttpResponse& res, std::string_view template_path, std::string text);

}  // namespace lumotra
