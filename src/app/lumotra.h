// The coordinator: owns the camera side and the HTTP side and wires them together:
// the cameras' inputs run on its input pool and publish straight into the server's
// channels (frames never pass through here); the server's requests (start or stop
// a channel's cameras, steer a camera, restart) go to the camera manager.
// Threads: owner thread only (constructed, used and destroyed there; every
// handler runs there, so it takes no lock).
#pragma once

#include <cstdint>
#include <memory>

#include "app/server_limits.h"
#include "base/owner_loop.h"

namespace lumotra {

class TCamManager;
class TCameraInputPool;
class THTTPServer;
struct TProgramSettings;
struct TStoreSnapshot;

class TLumotra {
 public:
  // Loads the cameras (none started), creates the server with `limits`,
  // applies the stored settings, binds the server's events and activates it.
  TLumotra(OwnerLoop& loop, const TServerLimits& limits);
  // Deactivates the server, stops and frees every camera (frames published
  // meanwhile still reach the channels), then frees the server and the pool.
  ~TLumotra();
  TLumotra(const TLumotra&) = delete;
  TLumotra& operator=(const TLumotra&) = delete;

  // Reads the Settings row into the server (port, video paths); on failure the
  // server keeps what it had.
  void ApplySettings();
  void ApplySettings(const TProgramSettings& settings);
  // Deactivates the server, applies the snapshot's settings, replaces the
  // cameras by the snapshot's, reactivates.
  void Restart(const TStoreSnapshot& snapshot);

  THTTPServer& Server() { return *server_; }
  TCamManager& Cameras() { return *cameras_; }

 private:
  void ServerPTZCommand(int channel, uint8_t command, int arg1, int arg2);
  void ServerChannelStart(int channel);
  void ServerChannelStop(int channel);

  std::unique_ptr<TCameraInputPool> inputs_;
  std::unique_ptr<THTTPServer> server_;
  std::unique_ptr<TCamManager> cameras_;
};

}  // namespace lumotra
