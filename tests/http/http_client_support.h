// A small blocking HTTP client over loopback for the HTTP tests, and counters
// of the process's threads and descriptors.
#pragma once

#include <chrono>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace lumotra::testing {

// A connected socket to 127.0.0.1:port (-1 on failure), with a receive time-out;
// from the loopback address `source` when given (a second client).
int ConnectLoopback(int port, std::chrono::milliseconds recv_timeout = std::chrono::seconds(15),
                    const char* source = nullptr);
bool SendAll(int fd, std::string_view data);
// Reads until the peer closes (or the receive time-out passes).
std::string ReadToEnd(int fd);
// Reads until `n` bytes are in `buf` or the connection ends; false when short.
bool ReadAtLeast(int fd, std::string& buf, size_t n);

// Sends `request` and returns everything the server sent before closing.
std::string Exchange(int port, std::string_view request, const char* source = nullptr);

// "GET <target> HTTP/1.1" with a Host header and, when `user` is not empty,
// Basic credentials.
std::string GetRequest(std::string_view target, std::string_view user = "", std::string_view password = "",
                       std::string_view method = "GET");

// name=value pairs in order, as a form sends them.
using FormFields = std::vector<std::pair<std::string, std::string>>;
// application/x-www-form-urlencoded: every byte of names and values but
// letters, digits and "-._~" percent-escaped.
std::string FormEncode(const FormFields& fields);

// A request as a browser on the server's own pages sends it: Host
// "127.0.0.1:<port>", Basic credentials of `user`, `fields` in the query
// string (GET) or as a form body (POST), and `headers` ("Name: value\r\n"
// lines) added as they are.
std::string FormRequest(int port, std::string_view method, std::string_view path, const FormFields& fields,
                        std::string_view user, std::string_view password, std::string_view headers = "");

struct TParsedResponse {
  int status = 0;
  std::string head;  // status line and header fields
  std::string body;
  // A header field's value ("" when absent); the name without regard to case.
  std::string Header(std::string_view name) const;
};
TParsedResponse ParseResponse(const std::string& raw);

int CountThreads();
int CountOpenFds();


}  // namespace lumotra::testing
