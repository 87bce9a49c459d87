// One HTTP request and its response as the request handlers see them: plain
// values in, fields and early writes out. No library types leak through here.
// Threads: both objects belong to the one connection thread that serves them.
#pragma once

#include <chrono>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/clock.h"

namespace lumotra {

// name=value pairs in the order they came, percent-decoded, bytes kept as sent
// (browsers send form data in the page's charset, Windows-1251).
using ParamList = std::vector<std::pair<std::string, std::string>>;

// First value whose name equals `name` without regard to case; empty when missing.
std::string FindParam(const ParamList& params, std::string_view name);

struct THttpRequest {
  std::string client_ip;     // the client's address as client_address.h writes it
  std::string method;        // "GET", "HEAD" or "POST"
  std::string request_line;  // "GET /path?query HTTP/1.1"
  std::string document;      // the path, percent-decoded, no query string
  ParamList params;          // query string, then the body of a form-encoded POST
  std::string host;          // the Host header text
  std::string auth_user;     // Basic credentials; both empty when there are none
  std::string auth_password;
  std::string origin;          // Origin header, empty when absent
  std::string referer;         // Referer header, empty when absent
  std::string sec_fetch_site;  // Sec-Fetch-Site header ("same-origin", "cross-site", ...), empty
                               // when absent
  std::string accept;          // Accept header, empty when absent
  std::string user_agent;      // User-Agent header, empty when absent
  // A header only browsers send came: any Sec-Fetch-*, or Upgrade-Insecure-Requests.
  bool browser_header = false;

  std::string Param(std::string_view name) const { return FindParam(params, name); }
};

// Raised by a write to a client that has gone away or stopped reading.
class THttpWriteError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A connection's socket after its thread handed it on: a stream that a
// streaming worker serves from then on. The socket is non-blocking and still
// counts as an open connection until Close. Threads: whichever holds it.
class THandedSocket {
 public:
  virtual ~THandedSocket() = default;  // closes the socket if Close was not called
  virtual int Fd() const = 0;
  // The server is stopping: the stream must end now.
  virtual bool Stopping() const = 0;
  // The longest a write may wait for the client to take bytes.
  virtual std::chrono::milliseconds SendProgressLimit() const = 0;
  // Closes the socket; from then on it no longer counts as open.
  virtual void Close() = 0;
};

// What a response needs of its connection. Implemented by the HTTP component
// (and by fakes in tests).
class THttpConnection {
 public:
  virtual ~THttpConnection() = default;
  // Writes every piece, in order, as one gathered write; throws THttpWriteError.
  virtual void Send(std::initializer_list<std::string_view> pieces) = 0;
  // The client has not closed its side and no write has failed.
  virtual bool Connected() = 0;
  // The server is stopping and wants this connection's thread to end.
  virtual bool Stopping() = 0;
  // Hands the socket on: the connection's thread no longer writes to it nor
  // closes it. Null where a connection cannot be handed on.
  virtual std::unique_ptr<THandedSocket> HandOver() { return nullptr; }
};

// "<HTML><BODY><B>404 Not found</B></BODY></HTML>"
std::string DefaultBody(int status, std::string_view reason);

// HTTP date, e.g. "Sun, 06 Nov 1994 08:49:37 GMT".
std::string HttpDate(WallTime t);

class THttpResponse {
 public:
  THttpResponse(THttpConnection& connection, bool head_only, std::string server_software)
      : server(std::move(server_software)), conn_(connection), head_only_(head_only) {}

  // Settable until the header is written.
  int status = 200;
  std::string reason = "OK";
  std::string content_type = "text/html";
  std::string server;
  std::string cache_control;
  std::string pragma;
  std::optional<WallTime> expires;
  std::string connection;
  std::string location;
  // "X-Accel-Buffering": "no" tells a buffering proxy to pass each byte on at once.
  std::string accel_buffering;
  std::optional<int64_t> content_length;

  void SetStatus(int code, std::string reason_phrase) {
    status = code;
    reason = std::move(reason_phrase);
  }
  // 302 to `url`.
  void Redirect(std::string url);
  // 401 with its default body, asking for Basic credentials of `realm`.
  void RequireAuthentication(std::string_view realm);
  void SetBody(std::string body);
  // A frame shared with its channel: sent without a copy.
  void SetBody(std::shared_ptr<const std::string> body);
  // The body becomes the default page for the current status.
  void SetDefaultBody();
  bool HasBody() const { return body_ != nullptr; }
  const std::string& Body() const;

  bool HeaderWritten() const { return header_written_; }
  // Writes the header now. Without a set content length none is sent: the
  // body then ends when the connection closes.
  void WriteHeader();
  // Writes the body now (the header first if needed); afterwards the response
  // holds no body. With no body set, writes the default body.
  void WriteBody();
  // Writes these bytes now, as one gathered write (after the header).
  void WriteRaw(std::initializer_list<std::string_view> pieces);

  bool Connected() { return conn_.Connected(); }
  bool Stopping() { return conn_.Stopping(); }
  // After the header and what the handler wrote: the socket goes to whoever
  // serves the rest (null if it cannot); the response then sends nothing more.
  std::unique_ptr<THandedSocket> HandOver();

  // After the handler: the header if not yet written, then the body if set.
  void Finish();

  // The header block as it would be written now; `final` = the handler has
  // returned, so an unset content length becomes the body's length.
  std::string FormatHeader(bool final) const;

 private:
  THttpConnection& conn_;
  const bool head_only_;
  std::string www_authenticate_;  // the challenge of a 401, else empty
  bool header_written_ = false;
  bool handed_over_ = false;
  std::shared_ptr<const std::string> body_;
};

}  // namespace lumotra
