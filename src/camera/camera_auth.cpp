#include "camera/camera_auth.h"

#include <cstdio>
#include <random>

#include "camera/camera_requests.h"

namespace lumotra {

namespace {

// The client nonce: 128 random bits in hex.
std::string NewCnonce() {
  thread_local std::random_device device;
  std::string out;
  char part[9];
  for (int i = 0; i < 4; ++i) {
    std::snprintf(part, sizeof part, "%08x", static_cast<unsigned>(device()));
    out += part;
  }
  return out;
}

}  // namespace

std::optional<TDigestChallenge> TCameraAuth::Challenged(
    const std::vector<TAuthChallenge>& challenges) {
  std::optional<TDigestChallenge> digest = ChooseDigest(challenges);
  if (!digest) return std::nullopt;
  TMutexLock lock(mu_);
  if (!digest_ || digest_->nonce != digest->nonce) nc_ = 0;
  digest_ = digest;
  return digest;
}

bool TCameraAuth::UsesDigest() const {
  TMutexLock lock(mu_);
  return digest_.has_value();
}

std::string TCameraAuth::Authorization(const std::string& method, const std::string& uri,
                                       const std::string& user, const std::string& password) {
  TMutexLock lock(mu_);
  if (!digest_) return BasicAuthorization(user, password);
  const TDigestChallenge challenge = *digest_;
  const unsigned nc = ++nc_;
  lock.Unlock();
  return DigestAuthorization(challenge, method, uri, user, password, nc, NewCnonce());
}

}  // namespace lumotra
