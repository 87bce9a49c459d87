/*
 * Turns the challenge header values of a refused request into the text that answers them.
 * ParseChallenges splits the values into schemes with parameters, ChooseDigest picks the one
 * challenge that can be answered and copies out what it needs, and DigestAuthorization hashes that
 * with the credentials and the request. AskedScheme branches off the same parsed list to give a
 * name for reporting. Nothing is remembered between calls, so the nonce count and the client's
 * random text come from the caller.
 */
#include "camera/digest_auth.h"

#include <cctype>
#include <cstdio>

#include "text/md5.h"
#include "text/sha256.h"

namespace lumotra {

namespace {

// Realm, nonce and opaque are short in every camera; longer ones are refused.
constexpr size_t kMaxParam = 1024;

// The cast matters: isalnum is undefined for a negative char, and bytes from the network may be
// above 127.
bool IsTokenChar(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) ||
         std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

std::string Lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

bool EqualNoCase(const std::string& a, const std::string& b) { return Lower(a) == Lower(b); }

// Reads challenges from one header value; stops at the first malformed spot.
void ParseValue(const std::string& v, std::vector<TAuthChallenge>& out) {
  size_t i = 0;
  auto skip_space = [&] {
    while (i < v.size() && (v[i] == ' ' || v[i] == '\t')) ++i;
  };
  auto token = [&] {
    const size_t start = i;
    while (i < v.size() && IsTokenChar(v[i])) ++i;
    return v.substr(start, i - start);
  };
  // Points into `out`, whose growth may move its elements, so it is set again after each
  // push_back. Null until this value names a scheme, which keeps parameters from landing on a
  // challenge of an earlier value.
  TAuthChallenge* current = nullptr;
  for (;;) {
    skip_space();
    while (i < v.size() && (v[i] == ',' || v[i] == ' ' || v[i] == '\t')) ++i;
    if (i >= v.size()) return;
    const size_t start = i;
    std::string word = token();
    if (word.empty()) return;
    skip_space();
    if (i < v.size() && v[i] == '=' && current) {
      // A parameter of the current challenge (a token68's "=" padding has no value after it:
      // skipped).
      ++i;
      skip_space();
      std::string value;
      if (i < v.size() && v[i] == '"') {
        ++i;
        bool closed = false;
        while (i < v.size()) {
          char c = v[i++];
          if (c == '\\' && i < v.size()) {
            c = v[i++];
          } else if (c == '"') {
            closed = true;
            break;
          }
          value += c;
        }
        // A quote that never closes drops this parameter, but the challenge keeps those read
        // before it.
        if (!closed) return;
      } else {
        value = token();
      }
      current->params.emplace_back(Lower(word), value);
      continue;
    }
    if (i < v.size() && v[i] == '=') return;  // a parameter before any scheme
    (void)start;
    out.push_back({word, {}});
    current = &out.back();
    // A token68 (Basic's or Negotiate's data) may follow the scheme; it is skipped.
    const size_t mark = i;
    // Reads ahead to tell scheme data from a first parameter. In `Negotiate abc==, Basic` the text
    // after `abc==` is a comma, so it is data and is passed over. In `Digest realm="x"` a quote
    // follows `realm=`, so the position goes back to the mark and the main loop reads `realm` as a
    // parameter.
    std::string data = token();
    while (i < v.size() && (v[i] == '=' || v[i] == '/')) ++i;
    skip_space();
    if (!data.empty() && (i >= v.size() || v[i] == ',')) continue;
    i = mark;
  }
}

std::string Hex(const uint8_t* data, size_t size) {
  std::string out;
  char two[3];
  for (size_t k = 0; k < size; ++k) {
    std::snprintf(two, sizeof two, "%02x", data[k]);
    out += two;
  }
  return out;
}

// Returns lower-case hex, not raw bytes, because Digest feeds the hex text of the inner hashes
// into the outer one.
std::string Hash(TDigestAlgorithm algorithm, const std::string& text) {
  if (algorithm == TDigestAlgorithm::kSha256) {
    const Sha256Digest d = Sha256(text);
    return Hex(d.data(), d.size());
  }
  const Md5Digest d = Md5(text);
  return Hex(d.data(), d.size());
}

// A quoted-string value: backslash before a quote or a backslash.
std::string Quoted(const std::string& text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

}  // namespace

std::optional<std::string> TAuthChallenge::Param(const std::string& name) const {
  // The comparison is exact, so `name` must be given in lower case. With duplicates the first one
  // wins.
  for (const auto& [key, value] : params)
    if (key == name) return value;
  return std::nullopt;
}

std::vector<TAuthChallenge> ParseChallenges(const std::vector<std::string>& values) {
  std::vector<TAuthChallenge> out;
  for (const std::string& v : values) ParseValue(v, out);
  return out;
}

std::optional<TDigestChallenge> ChooseDigest(const std::vector<TAuthChallenge>& challenges) {
  std::optional<TDigestChallenge> best;
  for (const TAuthChallenge& c : challenges) {
    if (!EqualNoCase(c.scheme, "Digest")) continue;
    TDigestChallenge d;
    const std::string algorithm = Lower(c.Param("algorithm").value_or("MD5"));
    if (algorithm == "sha-256") {
      d.algorithm = TDigestAlgorithm::kSha256;
    } else if (algorithm != "md5") {
      continue;  // the -sess variants, SHA-512-256, anything unknown
    }
    const std::optional<std::string> nonce = c.Param("nonce");
    const std::optional<std::string> realm = c.Param("realm");
    // An empty realm is accepted, an empty nonce is not.
    if (!nonce || nonce->empty() || nonce->size() > kMaxParam || !realm ||
        realm->size() > kMaxParam)
      continue;
    d.nonce = *nonce;
    d.realm = *realm;
    if (const auto opaque = c.Param("opaque")) {
      if (opaque->size() > kMaxParam) continue;
      d.opaque = *opaque;
      d.has_opaque = true;
    }
    if (const auto qop = c.Param("qop")) {
      bool auth = false;
      size_t at = 0;
      // For `auth-int, auth` (14 characters) the first pass takes `auth-int` and moves to 9, the
      // second trims ` auth` and matches, then 15 ends the loop. The whole option is compared, so
      // `auth-int` alone doesn't count as `auth`.
      while (at <= qop->size()) {
        size_t comma = qop->find(',', at);
        if (comma == std::string::npos) comma = qop->size();
        std::string option = qop->substr(at, comma - at);
        while (!option.empty() && option.front() == ' ') option.erase(0, 1);
        while (!option.empty() && option.back() == ' ') option.pop_back();
        if (Lower(option) == "auth") auth = true;
        at = comma + 1;
      }
      if (!auth) continue;  // only auth-int: not answerable for a streamed answer
      d.qop_auth = true;
    }
    d.stale = Lower(c.Param("stale").value_or("")) == "true";
    // Among challenges of equal strength the first stays; only SHA-256 displaces an MD5 choice.
    if (!best ||
        (d.algorithm == TDigestAlgorithm::kSha256 && best->algorithm != TDigestAlgorithm::kSha256))
      best = d;
  }
  return best;
}

std::string AskedScheme(const std::vector<TAuthChallenge>& challenges) {
  // Digest is named even when ChooseDigest would refuse that challenge.
  for (const TAuthChallenge& c : challenges)
    if (EqualNoCase(c.scheme, "Digest")) return "Digest";
  if (challenges.empty()) return {};
  return challenges.front().scheme.substr(0, 32);
}

std::string DigestAuthorization(const TDigestChallenge& c, const std::string& method,
                                const std::string& uri, const std::string& user,
                                const std::string& password, unsigned nc,
                                const std::string& cnonce) {
  // The hashes take user and realm as they are; backslash escaping applies only to the header text
  // below.
  const std::string ha1 = Hash(c.algorithm, user + ":" + c.realm + ":" + password);
  const std::string ha2 = Hash(c.algorithm, method + ":" + uri);
  // Eight hex digits and the terminator: nc 10 becomes `0000000a`. The same text must go into the
  // hash and the header, or the camera computes a different response.
  char count[9];
  std::snprintf(count, sizeof count, "%08x", nc);
  const std::string response =
      c.qop_auth
          ? Hash(c.algorithm, ha1 + ":" + c.nonce + ":" + count + ":" + cnonce + ":auth:" + ha2)
          : Hash(c.algorithm, ha1 + ":" + c.nonce + ":" + ha2);
  std::string out = "Digest username=" + Quoted(user) + ", realm=" + Quoted(c.realm) +
                    ", nonce=" + Quoted(c.nonce) + ", uri=" + Quoted(uri) + ", algorithm=" +
                    (c.algorithm == TDigestAlgorithm::kSha256 ? "SHA-256" : "MD5") +
                    ", response=\"" + response + "\"";
  // Without qop, nc and cnonce go into neither the hash nor the header.
  if (c.qop_auth) out += ", qop=auth, nc=" + std::string(count) + ", cnonce=" + Quoted(cnonce);
  if (c.has_opaque) out += ", opaque=" + Quoted(c.opaque);
  return out;
}

}  // namespace lumotra
