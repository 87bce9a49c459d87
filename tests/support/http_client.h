// A blocking HTTP client on loopback for tests and benchmarks. It writes
// requests as browsers and cameras do, one request per connection (as the
// server serves them), and every read has a deadline, so a server that stops
// answering fails the test instead of hanging it.
// Threads: one HttpClient per thread; the free functions on any thread.
#pragma once

#include <chrono>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace lumotra::testing {

// The longest any read waits by default: a guard against a hang, not a bound
// that decides a test.
inline constexpr std::chrono::milliseconds kReadLimit{30000};

// "Basic " and the Base64 of "user:password".
std::string BasicAuthorization(std::string_view user, std::string_view password);

// "<method> <target> HTTP/1.1" with a Host header and, when `user` is not
// empty, Basic credentials; ends with the empty line.
std::string GetRequest(std::string_view target, std::string_view user = "",
                       std::string_view password = "", std::string_view method = "GET");

struct HttpResponse {
  int status = 0;    // 0 when no status line arrived
  std::string head;  // status line and header fields, without the empty line
  std::string body;
  // A header field's first value ("" when absent); the name in any case.
  std::string Header(std::string_view name) const;
};
HttpResponse ParseResponse(const std::string& raw);

class HttpClient {
 public:
  // `source`: the loopback address to connect from (another client), or empty.
  explicit HttpClient(int port, std::string source = {}) : port_(port), source_(std::move(source)) {}
  ~HttpClient();
  HttpClient(HttpClient&& other) noexcept;
  HttpClient& operator=(HttpClient&& other) noexcept;

  // A new connection (the previous one and its data are dropped).
  bool Connect();
  bool Send(std::string_view bytes);
  // Connect and send a GET for `target` (Basic credentials unless `user` is empty).
  bool Open(std::string_view target, std::string_view user = "", std::string_view password = "");

  // Each read appends to Data() and returns false when `limit` passed or the
  // server closed before the condition held.
  bool ReadMore(std::chrono::milliseconds limit = kReadLimit);  // one more byte at least
  bool ReadAtLeast(size_t n, std::chrono::milliseconds limit = kReadLimit);  // n more bytes
  bool ReadUntilSize(size_t total, std::chrono::milliseconds limit = kReadLimit);  // Data() holds `total`
  bool ReadUntil(std::string_view marker, std::chrono::milliseconds limit = kReadLimit);
  // Reads until the server closes the connection: true when it did.
  bool ReadToEnd(std::chrono::milliseconds limit = kReadLimit);
  // The server closed the connection (a read saw its end).
  bool PeerClosed() const { return peer_closed_; }

  std::string& Data() { return data_; }
  HttpResponse Response() const { return ParseResponse(data_); }
  int Fd() const { return fd_; }
  void Close();

 private:
  // One read of what is there, waiting at most `limit`; false on time-out or end.
  bool ReadSome(std::chrono::milliseconds limit);

  int port_;
  std::string source_;
  int fd_ = -1;
  bool peer_closed_ = false;
  std::string data_;
};

// Sends `request` on a new connection (from the loopback address `source`
// when given) and returns everything the server sent before it closed (or
// `limit` passed).
std::string Exchange(int port, std::string_view request, const std::string& source = {},
                     std::chrono::milliseconds limit = kReadLimit);
// A whole GET answer.
HttpResponse HttpGet(int port, std::string_view target, std::string_view user = "",
                     std::string_view password = "", const std::string& source = {});

// The JPEG parts of a multipart/x-mixed-replace answer (HTTP head included),
// complete parts only: one whose bytes have not all arrived is left out.
std::vector<std::string> SplitMjpegParts(const std::string& response);

}  // namespace lumotra::testing
