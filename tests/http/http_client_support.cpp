#include "http_client_support.h"
#include "text/base64.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>

#include "http/request_decoding.h"
#include "text/cp1251.h"

namespace lumotra::testing {

int ConnectLoopback(int port, std::chrono::milliseconds recv_timeout, const char* source) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  if (source) {
    sockaddr_in from{};
    from.sin_family = AF_INET;
    // The source port stays 0, so the system picks a free one and several clients can share one
    // source address.
    if (::inet_pton(AF_INET, source, &from.sin_addr) != 1 ||
        ::bind(fd, reinterpret_cast<sockaddr*>(&from), sizeof from) != 0) {
      ::close(fd);
      return -1;
    }
  }
  timeval tv{};
  tv.tv_sec = recv_timeout.count() / 1000;
  // 1500 ms becomes tv_sec 1 and tv_usec 500 * 1000 = 500000. A time-out of zero would mean
  // waiting without limit.
  tv.tv_usec = (recv_timeout.count() % 1000) * 1000;
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

bool SendAll(int fd, std::string_view data) {
  while (!data.empty()) {
    // MSG_NOSIGNAL makes a closed peer an error return instead of a SIGPIPE that would end the
    // test process. send may take only part of the data, hence the loop.
    ssize_t n = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
    if (n <= 0) return false;
    data.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

std::string ReadToEnd(int fd) {
  std::string out;
  char buf[16384];
  for (;;) {
    ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    // A close by the peer (0) and a time-out or reset (-1) end the loop alike; the caller gets
    // whatever had arrived.
    if (n <= 0) break;
    out.append(buf, static_cast<size_t>(n));
  }
  return out;
}

bool ReadAtLeast(int fd, std::string& out, size_t n) {
  char buf[16384];
  // Bytes already in `out` count towards `n`, and the last read may carry it past `n`.
  while (out.size() < n) {
    ssize_t r = ::recv(fd, buf, sizeof buf, 0);
    if (r <= 0) return false;
    out.append(buf, static_cast<size_t>(r));
  }
  return true;
}

std::string Exchange(int port, std::string_view request, const char* source) {
  int fd = ConnectLoopback(port, std::chrono::seconds(15), source);
  if (fd < 0) return {};
  // A failed send does not end the exchange: a server may refuse a request before reading all of
  // it, and its answer is still collected.
  SendAll(fd, request);
  std::string out = ReadToEnd(fd);
  ::close(fd);
  return out;
}

std::string GetRequest(std::string_view target, std::string_view user, std::string_view password,
                       std::string_view method) {
  std::string r = std::string(method) + " " + std::string(target) + " HTTP/1.1\r\nHost: 127.0.0.1\r\n";
  if (!user.empty()) r += "Authorization: Basic " + EncodeBase64(std::string(user) + ":" + std::string(password)) + "\r\n";
  return r + "\r\n";
}

std::string FormEncode(const FormFields& fields) {
  auto unreserved = [](unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           c == '-' || c == '.' || c == '_' || c == '~';
  };
  std::string out;
  for (const auto& [name, value] : fields) {
    // Even an empty name and value add "=", so `out` is empty only before the first pair.
    if (!out.empty()) out += '&';
    out += PercentEscape(name, unreserved) + "=" + PercentEscape(value, unreserved);
  }
  return out;
}

std::string FormRequest(int port, std::string_view method, std::string_view path, const FormFields& fields,
                        std::string_view user, std::string_view password, std::string_view headers) {
  const std::string form = FormEncode(fields);
  const bool post = method == "POST";
  // The "?" is added whenever a non-POST request has fields, so `path` must not carry a query of
  // its own then.
  std::string r = std::string(method) + " " + std::string(path) + (post || form.empty() ? "" : "?" + form) +
                  " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\nAuthorization: Basic " +
                  EncodeBase64(std::string(user) + ":" + std::string(password)) + "\r\n" + std::string(headers);
  if (post)
    return r + "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: " + std::to_string(form.size()) +
           "\r\n\r\n" + form;
  return r + "\r\n";
}

std::string TParsedResponse::Header(std::string_view name) const {
  size_t pos = head.find("\r\n");
  // `pos` stands on the line break before the next field, which skips the status line at the
  // start. The last field has no break after it, so `end` is npos there and the loop ends.
  while (pos != std::string::npos && pos + 2 < head.size()) {
    size_t end = head.find("\r\n", pos + 2);
    std::string_view line(head.data() + pos + 2, (end == std::string::npos ? head.size() : end) - pos - 2);
    size_t colon = line.find(':');
    if (colon != std::string_view::npos && Cp1251EqualsNoCase(line.substr(0, colon), name)) {
      std::string_view v = line.substr(colon + 1);
      while (!v.empty() && v.front() == ' ') v.remove_prefix(1);
      // The first matching field wins when a name is repeated.
      return std::string(v);
    }
    pos = end;
  }
  return {};
}

TParsedResponse ParseResponse(const std::string& raw) {
  TParsedResponse r;
  size_t end = raw.find("\r\n\r\n");
  // Without the blank line the result keeps status 0 and empty strings.
  if (end == std::string::npos) return r;
  r.head = raw.substr(0, end);
  r.body = raw.substr(end + 4);
  // In "HTTP/1.1 200 OK" the status digits begin at offset 9.
  if (r.head.size() > 12) r.status = std::atoi(r.head.c_str() + 9);
  return r;
}

int CountThreads() {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind("Threads:", 0) == 0) return std::atoi(line.c_str() + 8);
  return -1;
}

int CountOpenFds() {
  int n = 0;
  // The iterator's own descriptor is counted too; it adds the same to each call, so two counts can
  // be compared.
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator("/proc/self/fd")) ++n;
  return n;
}

}  // namespace lumotra::testing
