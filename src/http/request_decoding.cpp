/*
 * Decodes request targets, form bodies and Basic credentials into plain strings. Targets and form
 * bodies first have their disallowed bytes escaped, are then parsed by Boost.URL, and only after
 * that are decoded, so an escaped separator such as %26 stays inside its value. A target or form
 * body that does not parse gives nullopt, while bad credentials give empty strings.
 */
#include "http/request_decoding.h"

#include <boost/url/parse.hpp>
#include <boost/url/parse_query.hpp>
#include <boost/url/url_view.hpp>

#include "text/base64.h"
#include "text/cp1251.h"

namespace lumotra {

namespace urls = boost::urls;

namespace {

// The percent sign passes, so an existing %41 is not escaped twice and a broken escape reaches the
// parser, which refuses it. The number sign is left out: it becomes %23 instead of starting a
// fragment.
bool AllowedRaw(unsigned char c) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  switch (c) {
    case '-': case '.': case '_': case '~':                  // unreserved
    case '!': case '$': case '&': case '\'': case '(': case ')':
    case '*': case '+': case ',': case ';': case '=':        // sub-delims
    case ':': case '@': case '/': case '?': case '%':
      return true;
    default:
      return false;
  }
}

ParamList CollectParams(urls::params_encoded_view encoded) {
  ParamList out;
  urls::encoding_opts opts;
  // With this, a+b reads as "a b", while a%2Bb still gives "a+b".
  opts.space_as_plus = true;
  for (auto p : encoded) {
    std::string name = p.key.decode(opts);
    std::string value = p.has_value ? p.value.decode(opts) : std::string();
    out.emplace_back(std::move(name), std::move(value));
  }
  return out;
}

}  // namespace

std::string PercentEscape(std::string_view text, bool (*keep)(unsigned char)) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  // Unsigned, so that the shift gives a valid index for high bytes: 0xE9 gives 14 and 9, hence
  // %E9.
  for (unsigned char c : text) {
    if (keep(c)) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

std::string EscapeRawTargetBytes(std::string_view target) { return PercentEscape(target, AllowedRaw); }

std::string NormalizeDocument(std::string_view path) {
  std::string out;
  bool ends_as_folder = true;  // nothing yet: "/"
  size_t start = 0;
  for (;;) {
    const size_t end = path.find('/', start);
    const std::string_view segment = path.substr(start, end == std::string_view::npos ? end : end - start);
    if (segment.empty() || segment == ".") {
      // The last segment decides the final slash: "/a//b/." ends in a dot and gives "/a/b/".
      ends_as_folder = true;
    } else {
      out.append("/").append(segment);
      ends_as_folder = false;
    }
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  if (ends_as_folder) out += '/';
  return out;
}

std::optional<TDecodedTarget> DecodeTarget(std::string_view target) {
  // The parsed url only views this string, so it must live until the parts are copied into out.
  std::string escaped = EscapeRawTargetBytes(target);
  urls::url_view url;
  if (!escaped.empty() && escaped[0] == '/') {
    auto r = urls::parse_origin_form(escaped);
    if (!r) return std::nullopt;
    url = *r;
  } else {
    auto r = urls::parse_absolute_uri(escaped);
    if (!r) return std::nullopt;
    url = *r;
  }
  TDecodedTarget out;
  // Decoding comes before normalising, so "/a/%2E/b" also becomes "/a/b".
  out.document = NormalizeDocument(url.path());
  if (url.has_query()) out.params = CollectParams(url.encoded_params());
  return out;
}

std::optional<ParamList> DecodeFormBody(std::string_view body) {
  // Line breaks some clients append after the last field are not part of it.
  while (!body.empty() && (body.back() == '\r' || body.back() == '\n')) body.remove_suffix(1);
  // A form without fields is valid and differs from the nullopt of a malformed one.
  if (body.empty()) return ParamList{};
  std::string escaped = EscapeRawTargetBytes(body);
  auto r = urls::parse_query(escaped);
  if (!r) return std::nullopt;
  return CollectParams(*r);
}

std::pair<std::string, std::string> DecodeBasicCredentials(std::string_view authorization) {
  while (!authorization.empty() && authorization.front() == ' ') authorization.remove_prefix(1);
  if (authorization.size() < 6 || !Cp1251EqualsNoCase(authorization.substr(0, 6), "basic ")) return {};
  std::string_view encoded = authorization.substr(6);
  while (!encoded.empty() && encoded.front() == ' ') encoded.remove_prefix(1);
  while (!encoded.empty() && encoded.back() == ' ') encoded.remove_suffix(1);
  auto decoded = DecodeBase64(encoded);
  if (!decoded) return {};
  // The first colon splits, so a password may hold more: "u:a:b" gives "u" and "a:b".
  auto colon = decoded->find(':');
  if (colon == std::string::npos) return {*decoded, std::string()};
  return {decoded->substr(0, colon), decoded->substr(colon + 1)};
}

}  // namespace lumotra
