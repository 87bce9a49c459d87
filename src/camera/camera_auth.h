// How one camera wants its credentials: Basic until its 401 asks for Digest,
// then Digest only (the password no longer crosses the network in clear), with
// the camera's latest challenge and the count of requests made with its nonce.
// Shared by the camera's video input and its PTZ sender.
// Threads: any; a small lock guards the state.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "base/mutex.h"
#include "camera/digest_auth.h"

namespace lumotra {

class TCameraAuth {
 public:
  // A 401's challenges: remembers the Digest challenge among them that can be
  // answered (a new nonce restarts the count). Returns it, or nullopt when
  // there is none (the camera keeps what it had).
  std::optional<TDigestChallenge> Challenged(const std::vector<TAuthChallenge>& challenges)
      EXCLUDES(mu_);
  bool UsesDigest() const EXCLUDES(mu_);
  // The Authorization value for one request of `method` on `uri`.
  std::string Authorization(const std::string& method, const std::string& uri,
                            const std::string& user, const std::string& password) EXCLUDES(mu_);

 private:
  mutable TMutex mu_;
  std::optional<TDigestChallenge> digest_ GUARDED_BY(mu_);
  unsigned nc_ GUARDED_BY(mu_) = 0;  // requests made with digest_'s nonce
};

}  // namespace lumotra
