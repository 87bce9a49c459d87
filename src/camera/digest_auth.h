// HTTP authentication as a camera asks for it: its WWW-Authenticate challenges
// read into schemes and parameters, and the Digest answer (MD5 or SHA-256,
// qop=auth or none, a counted nonce) built for a request.
// Threads: pure functions, any thread.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace lumotra {

struct TAuthChallenge {
  std::string scheme;                                       // as sent ("Digest", "Basic")
  std::vector<std::pair<std::string, std::string>> params;  // names lower-cased, values unquoted
  // The parameter's value, or nullopt when it is absent.
  std::optional<std::string> Param(const std::string& name) const;
};

// The challenges of every WWW-Authenticate value, in order. A value may hold
// several ("Basic realm=\"a\", Digest realm=\"b\", nonce=\"n\""). Malformed
// text ends that value's parsing; what was read before it stays.
std::vector<TAuthChallenge> ParseChallenges(const std::vector<std::string>& values);

enum class TDigestAlgorithm { kMd5, kSha256 };

// A Digest challenge this client can answer.
struct TDigestChallenge {
  std::string realm;
  std::string nonce;
  std::string opaque;  // sent back when given
  bool has_opaque = false;
  TDigestAlgorithm algorithm = TDigestAlgorithm::kMd5;
  bool qop_auth = false;  // qop=auth offered (else the old form without qop)
  bool stale = false;     // the nonce ran out; the credentials were right
};

// The Digest challenge to answer among `challenges`: SHA-256 before MD5,
// qop "auth" required when a qop is offered; nullopt when none can be answered
// (other algorithms, only auth-int, a missing or oversized nonce or realm).
std::optional<TDigestChallenge> ChooseDigest(const std::vector<TAuthChallenge>& challenges);

// The scheme a 401 asked for, for the log: "Digest" when a Digest challenge is
// among them, else the first challenge's scheme (at most 32 token characters),
// else empty.
std::string AskedScheme(const std::vector<TAuthChallenge>& challenges);

// The Authorization value answering `challenge` for one request: nc is the
// count of requests made with this nonce (1 for the first), cnonce the
// client's random text.
std::string DigestAuthorization(const TDigestChallenge& challenge, const std::string& method,
                                const std::string& uri, const std::string& user,
                                const std::string& password, unsigned nc,
                                const std::string& cnonce);

}  // namespace lumotra
