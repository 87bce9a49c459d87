// The coordinator: owns the camera side and the HTTP side and wires them together.
// Threads: owner thread only (constructed, used and destroyed there; every handler runs there).
#pragma once

#include "core/owner_loop.h"

namespace lumotra {

class TLumotra {
 public:
  // Loads the cameras, creates and activates the HTTP server.
  explicit TLumotra(OwnerLoop& loop);
  // Deactivates the server, stops and frees every camera, frees the server.
  ~TLumotra();
  TLumotra(const TLumotra&) = delete;
  TLumotra& operator=(const TLumotra&) = delete;

  // Re-reads the Settings row into the server (port, video paths).
  void ApplySettings();
  // Deactivates, re-applies settings, reloads the cameras, reactivates.
  void Restart();

 private:
  OwnerLoop& loop_;
};

}  // namespace lumotra
