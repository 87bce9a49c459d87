#include "http/trace_line.h"

#include <algorithm>
#include <boost/url/pct_string_view.hpp>

#include "text/cp1251.h"

namespace lumotra {

namespace {

// The parameter name as the request decoding reads it. A name that is not
// valid percent-encoding keeps a "%" when decoded any way, so it can never
// spell a secret's name: it is compared as sent.
std::string DecodeName(std::string_view s) {
  auto encoded = boost::urls::make_pct_string_view(s);
  if (!encoded) return std::string(s);
  boost::urls::encoding_opts opts;
  opts.space_as_plus = true;
  return encoded->decode(opts);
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

// An absolute-form target ("http://user:password@host/path") without its
// user information; any other target as it is.
std::string WithoutUserInfo(std::string_view target) {
  const size_t scheme_end = target.find("://");
  if (scheme_end == std::string_view::npos ||
      target.substr(0, scheme_end).find_first_of("/?#") != std::string_view::npos)
    return std::string(target);
  const size_t authority = scheme_end + 3;
  const size_t authority_end = std::min(target.find_first_of("/?#", authority), target.size());
  const size_t at = target.substr(authority, authority_end - authority).rfind('@');
  if (at == std::string_view::npos) return std::string(target);
  return std::string(target.substr(0, authority)) + std::string(target.substr(authority + at + 1));
}

// The target with its user information and the secret values of its query left out.
std::string Redacted(std::string_view raw_target) {
  const std::string target = WithoutUserInfo(raw_target);
  const size_t q = target.find('?');
  if (q == std::string::npos) return target;
  return target.substr(0, q + 1) + Redact(std::string_view(target).substr(q + 1));
}

// The target cut to kTraceTargetKept bytes, followed by how many bytes were left out.
std::string Capped(std::string target) {
  if (target.size() <= kTraceTargetKept) return target;
  const size_t left_out = target.size() - kTraceTargetKept;
  target.resize(kTraceTargetKept);
  return target + "...[" + std::to_string(left_out) + " bytes left out]";
}

}  // namespace

std::string TraceLine(std::string_view client_ip, std::string_view request_line) {
  // "method SP target SP version"; a line without both spaces is target to its end.
  size_t start = request_line.find(' ');
  start = start == std::string_view::npos ? 0 : start + 1;
  size_t end = request_line.rfind(' ');
  if (end == std::string_view::npos || end < start) end = request_line.size();
  // Secrets go before the cut, so that none survives in a part that is kept.
  return "[" + std::string(client_ip) + "] " + std::string(request_line.substr(0, start)) +
         Capped(Redacted(request_line.substr(start, end - start))) + std::string(request_line.substr(end));
}

}  // namespace lumotra
