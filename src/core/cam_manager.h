// TCamManager holds every camera, addressed by channel number: it loads them from the
// Cams table, starts, stops and steers the cameras of a channel. The cameras it loads
// run their inputs on one input pool and publish their frames into one sink (the
// channels); frames never pass through the manager.
// Threads: owner thread only (the thread serving the OwnerLoop given at construction),
// except CameraSamples (any thread, under the samples lock); no lock otherwise. While
// it waits for a camera's input or PTZ sender to end it keeps serving the loop's
// synchronous hand-offs, so nested calls (channel starts, PTZ commands) may arrive
// during StopChannel and ClearCams; posted work (a restart) and the tick wait until after.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "base/mutex.h"
#include "base/owner_loop.h"
#include "camera/ip_camera.h"
#include "core/camera_sample.h"

namespace lumotra {

struct TCamInfo;

class TCamManager {
 public:
  // Loaded cameras run on `pool` and publish into `sink` (may be null).
  TCamManager(OwnerLoop& loop, TCameraInputPool& pool, TFrameSink* sink);
  // ClearCams.
  ~TCamManager();
  TCamManager(const TCamManager&) = delete;
  TCamManager& operator=(const TCamManager&) = delete;

  // Appends one stopped camera per row of the Cams table; the list is not emptied first.
  // An unreadable table adds nothing (rows read before a failure are kept).
  void LoadCams() EXCLUDES(samples_mu_);
  // The same from rows already read, with each row's id (`ids` in the order of `rows`).
  void LoadCams(const std::vector<TCamInfo>& rows, const std::vector<int32_t>& ids)
      EXCLUDES(samples_mu_);
  // Asks every camera's input and sender to end, then stops and frees the cameras one
  // by one, so the total wait is about the longest single camera's, not the sum.
  void ClearCams() EXCLUDES(samples_mu_);
  // Takes ownership; a camera already held is not added twice.
  void AddCam(std::unique_ptr<TIPCamera> camera) EXCLUDES(samples_mu_);
  int Count() const;
  TIPCamera* Camera(int index) const;

  // Each acts on every camera whose Channel equals `channel`, in list order.
  void StartChannel(int channel);
  void StopChannel(int channel);
  void PTZCommand(int channel, uint8_t command, int arg1, int arg2);

  // Any thread: the cameras held now and their counters.
  std::vector<TCameraSample> CameraSamples() const EXCLUDES(samples_mu_);

 private:
  template <typename Action>
  void ForChannel(int channel, Action action);

  OwnerLoop& loop_;
  TCameraInputPool& pool_;
  TFrameSink* const sink_;
  std::vector<std::unique_ptr<TIPCamera>> cams_;
  mutable TMutex samples_mu_;
  std::vector<TCameraSample> samples_
      GUARDED_BY(samples_mu_);  // one per entry of cams_, same order
};

// Sets a camera's properties from a Cams row through its setters, so refused values
// (blank host or path, port 0) keep the camera's defaults.
void ConfigureCamera(TIPCamera& camera, const TCamInfo& row);

}  // namespace lumotra
