// Relays chained on loopback: an origin whose camera is a demo camera, and
// edges whose camera is the origin's stream of the same channel. Each relay
// has its own home folder and database, laid out as at its first start.
// Threads: test (or benchmark) thread only.
#pragma once

#include <string>
#include <vector>

#include "data/records.h"

namespace lumotra::e2e {

// Where a relay's camera reads its video.
struct CameraSource {
  std::string host = "127.0.0.1";
  int port = 0;
  std::string path;
  std::string user;
  std::string password;
};

// The stream of `channel` on the relay at 127.0.0.1:port, pulled at `fps`
// with the given login: an edge's camera.
CameraSource RelayStream(int port, int channel, double fps, const std::string& user,
                         const std::string& password);

// Makes the database of the relay whose home is `home`: the first-start
// tables (root's password from LUMOTRA_ROOT_PASSWORD), the listening `port`,
// the seeded camera (channel 1) reading `source`, and `users`. Points
// LUMOTRA_HOME of this process at `home`, where the data layer looks. Throws
// std::runtime_error when a step fails.
void PrepareRelay(const std::string& home, int port, const CameraSource& source,
                  const std::vector<TUserInfo>& users = {});

}  // namespace lumotra::e2e
