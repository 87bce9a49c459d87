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
#include "core/relay_events.h"

namespace lumotra {

class TCamManager;
class TCameraInputPool;
class THTTPServer;
struct TProgramSettings;
struct TStoreSnapshot;

class TLumotra final : public TRelayEvents {
 public:
  // Loads the cameras (none started), creates the server with `limits`,
  // applies the stored settings, binds the server's events and activates it.
  TLumotra(OwnerLoop& loop, const TServerLimits& limits);
  // Deactivates the server, stops and frees every camera (frames published
  // meanwhile still reach the channels), then frees the pool and the server.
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
  // The server's events (TRelayEvents), on the owner thread; CameraSamples
  // from any thread (the manager outlives every request: the server is
  // stopped before it goes).
  void ChannelStart(int channel) override;
  void ChannelStop(int channel) override;
  void PTZCommand(const TPTZRequest& request) override;
  void Restart(std::shared_ptr<const TStoreSnapshot> snapshot) override;
  std::vector<TCameraSample> CameraSamples() const override;

  OwnerLoop& loop_;

  std::unique_ptr<THTTPServer> server_;
  std::unique_ptr<TCameraInputPool> inputs_;  // on the server's streaming workers: goes first
  std::unique_ptr<TCamManager> cameras_;
};

}  // namespace lumotra
