/*
 * Shared steps of the administration handlers: a guard against cross-site requests, the reading of
 * number parameters and the filling in of a response. The guard returns true once it has written
 * the 403 answer, so its caller must stop there; a false return leaves the response untouched. The
 * number readers build on one another, from a plain parse to a range check or a default of zero,
 * and SendPage sets the content type before handing its text to SendDocument.
 */
#include "http/admin_forms.h"

#include "base/log.h"
#include "http/file_types.h"
#include "http/pages.h"
#include "http/request_checks.h"

namespace lumotra {
namespace {

// A header value as it goes into the log: a Referer only by its site (its
// path and query belong to the other page), and nothing overly long.
std::string LoggedValue(std::string_view header, std::string_view value) {
  if (header == "Referer") {
    size_t scheme = value.find("://");
    // The search starts past the scheme's own slashes, so the cut falls at the first slash,
    // question mark or hash after the host; with none of them the value stays whole.
    size_t end = value.find_first_of("/?#", scheme == std::string_view::npos ? 0 : scheme + 3);
    value = value.substr(0, end);
  }
  constexpr size_t kMax = 120;
  return value.size() > kMax ? std::string(value.substr(0, kMax)) + "..." : std::string(value);
}

}  // namespace

bool RefuseCrossSite(const THttpRequest& req, THttpResponse& res) {
  const std::optional<TForgeryReason> reason = ForgeryReason(req);
  if (!reason) return false;
  Logger().Warn("[HTTP Server] Cross-site request refused: " + req.method + " " + req.document +
                " from " + req.client_ip + " (" + std::string(reason->header) + ": " +
                LoggedValue(reason->header, reason->value) + ")");
  res.SetStatus(403, "Forbidden");
  res.SetBody("<HTML><HEAD><META charset=\"windows-1251\"></HEAD><BODY><B>403 Forbidden</B><P>" +
              Ru(Text::CrossSiteRefused) + "</P></BODY></HTML>");
  return true;
}

std::optional<int> NumberParam(const THttpRequest& req, std::string_view name) {
  return TryParseInt(req.Param(name));
}

std::optional<int> NumberParamIn(const THttpRequest& req, std::string_view name, int lo, int hi) {
  std::optional<int> n = NumberParam(req, name);
  // Both bounds count as inside the range.
  if (n && (*n < lo || *n > hi)) return std::nullopt;
  return n;
}

int IdParamOrZero(const THttpRequest& req, std::string_view name) {
  return NumberParam(req, name).value_or(0);
}

void SendAdminError(const TPages& pages, THttpResponse& res, Text message) {
  pages.SendError(res, Ru(Text::ErrorHeader), Ru(message));
}

void SendDocument(THttpResponse& res, std::string text) {
  // The length is read before the move, which may leave text empty.
  res.content_length = static_cast<int64_t>(text.size());
  res.SetBody(std::move(text));
}

void SendPage(THttpResponse& res, std::string_view template_path, std::string text) {
  res.content_type = std::string(MimeTypeOf(template_path));
  SendDocument(res, std::move(text));
}

}  // namespace lumotra
