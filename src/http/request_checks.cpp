#include "http/request_checks.h"

#include <charconv>
#include <stdexcept>

#include "http/request_decoding.h"
#include "text/cp1251.h"

namespace lumotra {

std::optional<int> TryParseInt(std::string_view text) {
  std::string_view digits = text;
  if (digits.size() > 1 && digits.front() == '+' && digits[1] != '-') digits.remove_prefix(1);
  int value = 0;
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (digits.empty() || ec != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  return value;
}

int ParseIntParam(std::string_view text) {
  if (std::optional<int> value = TryParseInt(text)) return *value;
  throw std::invalid_argument("'" + std::string(text) + "' is not a valid integer value");
}

std::string TrimBlanks(std::string_view text) {
  auto blank = [](char c) { return static_cast<unsigned char>(c) <= 0x20 || c == 0x7F; };
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && blank(text.back())) text.remove_suffix(1);
  return std::string(text);
}

namespace {

// "http://host:port/path" -> "host:port"; empty when there is no authority.
std::string_view AuthorityOf(std::string_view url) {
  size_t scheme_end = url.find("://");
  if (scheme_end == std::string_view::npos) return {};
  std::string_view rest = url.substr(scheme_end + 3);
  size_t end = rest.find_first_of("/?#");
  std::string_view authority = rest.substr(0, end);
  size_t at = authority.rfind('@');
  if (at != std::string_view::npos) authority.remove_prefix(at + 1);
  return authority;
}

bool NamesOtherSite(std::string_view url, std::string_view host) {
  if (url.empty()) return false;
  std::string_view authority = AuthorityOf(url);
  return authority.empty() || !Cp1251EqualsNoCase(authority, host);
}

bool IsBrowserRequest(const THttpRequest& req) {
  // An image or a no-cors fetch from a page over plain HTTP carries none of
  // the others (no Sec-Fetch-* outside secure origins, no Origin on a GET,
  // no Referer from a "no-referrer" page), but every browser's User-Agent
  // begins with "Mozilla/"; curl, wget, scripts, players and scrapers do not.
  return !req.origin.empty() || !req.referer.empty() || req.browser_header ||
         Cp1251LowerCase(req.accept).find("text/html") != std::string::npos || req.user_agent.starts_with("Mozilla/");
}

bool IsOwnOrigin(std::string_view origin, std::string_view host) {
  if (host.empty()) return false;
  for (std::string_view scheme : {"http://", "https://"})
    if (origin.size() == scheme.size() + host.size() &&
        Cp1251EqualsNoCase(origin.substr(0, scheme.size()), scheme) &&
        Cp1251EqualsNoCase(origin.substr(scheme.size()), host))
      return true;
  return false;
}

}  // namespace

std::optional<TForgeryReason> ForgeryReason(const THttpRequest& req) {
  if (!IsBrowserRequest(req)) return std::nullopt;
  // Browsers that send it: "same-origin" is our own page, "none" a typed-in
  // address or a bookmark (still refused below unless it is a POST from us).
  if (Cp1251EqualsNoCase(req.sec_fetch_site, "cross-site") ||
      Cp1251EqualsNoCase(req.sec_fetch_site, "same-site"))
    return TForgeryReason{"Sec-Fetch-Site", req.sec_fetch_site};
  if (!req.origin.empty() && !IsOwnOrigin(req.origin, req.host))
    return TForgeryReason{"Origin", req.origin};
  if (NamesOtherSite(req.referer, req.host)) return TForgeryReason{"Referer", req.referer};
  if (req.method != "POST") return TForgeryReason{"Method", req.method};
  if (req.origin.empty()) return TForgeryReason{"Origin", "missing"};
  return std::nullopt;
}

bool IsSafeDocument(std::string_view document) {
  if (document.find('\0') != std::string_view::npos) return false;
  if (document.find('\\') != std::string_view::npos) return false;
  size_t start = 0;
  for (;;) {
    size_t end = document.find('/', start);
    if (document.substr(start, end == std::string_view::npos ? end : end - start) == "..") return false;
    if (end == std::string_view::npos) return true;
    start = end + 1;
  }
}

std::string EncodePathForLocation(std::string_view path) {
  return PercentEscape(path, [](unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           std::string_view("-._~/!$&'()*+,;=:@").find(static_cast<char>(c)) != std::string_view::npos;
  });
}

bool AcceptableTransferCoding(const std::vector<std::string_view>& transfer_encodings,
                              bool has_content_length) {
  if (transfer_encodings.empty()) return true;
  int codings = 0;
  for (std::string_view value : transfer_encodings) {
    size_t start = 0;
    for (;;) {
      const size_t comma = value.find(',', start);
      const std::string coding =
          TrimBlanks(value.substr(start, comma == std::string_view::npos ? comma : comma - start));
      // Empty list elements are allowed and count for nothing.
      if (!coding.empty() && (++codings > 1 || !Cp1251EqualsNoCase(coding, "chunked")))
        return false;
      if (comma == std::string_view::npos) break;
      start = comma + 1;
    }
  }
  return codings == 1 && !has_content_length;
}

}  // namespace lumotra
