#include "http/trace_line.h"

#include "text/cp1251.h"

namespace lumotra {

namespace {

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Lenient percent-decoding, only to recognise a parameter name.
std::string DecodeName(std::string_view s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '%' && i + 2 < s.size()) {
      int hi = HexValue(s[i + 1]);
      int lo = HexValue(s[i + 2]);
      if (hi >= 0 && lo >= 0) {
        out += static_cast<char>(hi * 16 + lo);
        i += 2;
        continue;
      }
    }
    out += s[i] == '+' ? ' ' : s[i];
  }
  return out;
}

bool IsSecretName(std::string_view encoded_name) {
  std::string name = DecodeName(encoded_name);
  for (std::string_view secret : {"user_password", "user_password_confirm", "cam_password"})
    if (Cp1251EqualsNoCase(name, secret)) return true;
  return false;
}

// The query with every secret value removed.
std::string Redact(std::string_view query) {
  std::string out;
  size_t start = 0;
  for (;;) {
    size_t end = query.find('&', start);
    std::string_view field = query.substr(start, end == std::string_view::npos ? end : end - start);
    size_t eq = field.find('=');
    if (eq != std::string_view::npos && IsSecretName(field.substr(0, eq)))
      out.append(field.substr(0, eq + 1));
    else
      out.append(field);
    if (end == std::string_view::npos) break;
    out += '&';
    start = end + 1;
  }
  return out;
}

}  // namespace

std::string TraceLine(std::string_view client_ip, std::string_view request_line) {
  std::string line = "[" + std::string(client_ip) + "] ";
  size_t q = request_line.find('?');
  if (q == std::string_view::npos) return line.append(request_line);
  // The query ends at the space before the protocol version, if there is one.
  size_t end = request_line.rfind(' ');
  if (end == std::string_view::npos || end < q) end = request_line.size();
  line.append(request_line.substr(0, q + 1));
  line.append(Redact(request_line.substr(q + 1, end - q - 1)));
  line.append(request_line.substr(end));
  return line;
}

}  // namespace lumotra
