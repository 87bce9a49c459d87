/*
 * Turns the fields a handler sets into a header block and sends it with the body through the
 * response's connection. Early writes go through WriteHeader, which sends the header at most once;
 * Finish then sends whatever is still unsent. The body is a shared immutable string, and dropping
 * it marks it as dealt with. After a successful HandOver, Finish sends nothing.
 */
#include "http/http_message.h"

#include <ctime>

#include "text/cp1251.h"

namespace lumotra {

std::string FindParam(const ParamList& params, std::string_view name) {
  for (const auto& [n, v] : params)
    if (Cp1251EqualsNoCase(n, name)) return v;
  // A missing name and a name sent with an empty value look the same to the caller.
  return {};
}

std::string DefaultBody(int status, std::string_view reason) {
  return "<HTML><BODY><B>" + std::to_string(status) + " " + std::string(reason) +
         "</B></BODY></HTML>";
}

std::string HttpDate(WallTime t) {
  std::time_t tt = WallClock::to_time_t(t);
  std::tm tm{};
  // gmtime_r fills the caller's own tm, so connection threads can format dates at the same time.
  gmtime_r(&tt, &tm);
  static const char* const kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                        "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  char buf[40];
  std::snprintf(buf, sizeof buf, "%s, %02d %s %04d %02d:%02d:%02d GMT", kDays[tm.tm_wday], tm.tm_mday,
                kMonths[tm.tm_mon], tm.tm_year + 1900, tm.tm_hour, tm.tm_min, tm.tm_sec);
  return buf;
}

void THttpResponse::Redirect(std::string url) {
  SetStatus(302, "Found");
  location = std::move(url);
}

void THttpResponse::SetBody(std::string body) {
  body_ = std::make_shared<const std::string>(std::move(body));
}

void THttpResponse::SetBody(std::shared_ptr<const std::string> body) { body_ = std::move(body); }

void THttpResponse::SetDefaultBody() { SetBody(DefaultBody(status, reason)); }

const std::string& THttpResponse::Body() const {
  static const std::string empty;
  return body_ ? *body_ : empty;
}

void THttpResponse::RequireAuthentication(std::string_view realm) {
  SetStatus(401, "Unauthorized");
  // Must follow SetStatus: the page text is built from the status and reason at this moment.
  SetDefaultBody();
  www_authenticate_ = "Basic realm=\"" + std::string(realm) + "\"";
}

std::string THttpResponse::FormatHeader(bool final) const {
  std::string h = "HTTP/1.1 " + std::to_string(status) + " " + reason + "\r\n";
  auto field = [&h](std::string_view name, std::string_view value) {
    // An unset field is left out altogether rather than sent with an empty value.
    if (value.empty()) return;
    h.append(name).append(": ").append(value).append("\r\n");
  };
  // Every connection serves one request and closes.
  field("Connection", connection.empty() ? std::string_view("close") : connection);
  field("Content-Type", content_type);
  // An explicit length wins. Otherwise only the final form can count the body: 5 bytes give
  // "Content-Length: 5", no body gives 0.
  if (content_length)
    field("Content-Length", std::to_string(*content_length));
  else if (final)
    field("Content-Length", std::to_string(Body().size()));
  field("Location", location);
  field("Server", server);
  field("Cache-control", cache_control);
  field("Pragma", pragma);
  if (expires) field("Expires", HttpDate(*expires));
  field("WWW-Authenticate", www_authenticate_);
  field("X-Accel-Buffering", accel_buffering);
  h += "\r\n";
  return h;
}

void THttpResponse::WriteHeader() {
  if (header_written_) return;
  std::string h = FormatHeader(false);
  // Set before Send, so that if Send throws, a later call does not send a second header.
  header_written_ = true;
  conn_.Send({h});
}

void THttpResponse::WriteBody() {
  if (!body_) SetDefaultBody();
  WriteHeader();
  // Moving the body out keeps Finish from sending it again, and a HEAD answer drops it here
  // unsent.
  auto body = std::move(body_);
  if (!head_only_) conn_.Send({*body});
}

void THttpResponse::WriteRaw(std::initializer_list<std::string_view> pieces) {
  WriteHeader();
  if (!head_only_) conn_.Send(pieces);
}

std::unique_ptr<THandedSocket> THttpResponse::HandOver() {
  WriteHeader();
  if (head_only_) return nullptr;  // a HEAD answer ends with its header
  auto socket = conn_.HandOver();
  // When the connection returns null, the body stays and Finish still sends it.
  if (socket) {
    handed_over_ = true;
    body_.reset();
  }
  return socket;
}

void THttpResponse::Finish() {
  if (handed_over_) return;
  if (!header_written_) {
    std::string h = FormatHeader(true);
    header_written_ = true;
    // HEAD still announces the body's length but omits its bytes.
    if (body_ && !head_only_)
      conn_.Send({h, *body_});
    else
      conn_.Send({h});
  } else if (body_ && !head_only_) {
    conn_.Send({*body_});
  }
  body_.reset();
}

}  // namespace lumotra
