#include "core/cam_manager.h"

#include <algorithm>

#include "base/thread_check.h"
#include "data/database.h"
#include "data/record_ops.h"
#include "data/records.h"

namespace lumotra {

TCamManager::TCamManager(OwnerLoop& loop, TCameraInputPool& pool, TFrameSink* sink)
    : loop_(loop), pool_(pool), sink_(sink) {
  LUMOTRA_ASSERT_OWNER_THREAD(loop_);
}

TCamManager::~TCamManager() { ClearCams(); }

void ConfigureCamera(TIPCamera& camera, const TCamInfo& row) {
  camera.SetHost(row.CameraHost);
  camera.SetPort(row.CameraPort);
  camera.SetPTZPort(row.CameraPTZPort);
  camera.SetPath(row.CameraPath);
  camera.SetUserName(row.CameraUserName);
  camera.SetPassword(row.CameraPassword);
  camera.SetChannel(row.CameraChannel);
  for (const TCamPathNames& p : kCamPaths) camera.SetCommandPath(p.path, row.CommandPath(p.path));
}

void TCamManager::LoadCams() {
  LUMOTRA_ASSERT_OWNER_THREAD(loop_);
  std::vector<TCamInfo> rows;
  std::vector<int32_t> ids;
  GetCamInfoList(rows, &ids);  // a failure keeps what was read before it
  LoadCams(rows, ids);
}

void TCamManager::LoadCams(const std::vector<TCamInfo>& rows, const std::vector<int32_t>& ids) {
  LUMOTRA_ASSERT_OWNER_THREAD(loop_);
  for (size_t i = 0; i < rows.size(); ++i) {
    const TCamInfo& row = rows[i];
    auto camera = std::make_unique<TIPCamera>(loop_, pool_, sink_, DefaultCameraPassword());
    ConfigureCamera(*camera, row);
    AddCam(std::move(camera));
    TMutexLock lock(samples_mu_);
    if (i < ids.size()) samples_.back().id = ids[i];
  }
}

void TCamManager::AddCam(std::unique_ptr<TIPCamera> camera) {
  LUMOTRA_ASSERT_OWNER_THREAD(loop_);
  if (!camera) return;
  for (const auto& held : cams_)
    if (held.get() == camera.get()) {
      camera.release();  // already owned by the list
      return;
    }
  {
    TMutexLock lock(samples_mu_);
    samples_.push_back({static_cast<int>(cams_.size()) + 1, camera->Channel(), camera->Counters()});
  }
  cams_.push_back(std::move(camera));
}

int TCamManager::Count() const {
  LUMOTRA_ASSERT_OWNER_THREAD(loop_);
  return static_cast<int>(cams_.size());
}

TIPCamera* TCamManager::Camera(int index) const {
  LUMOTRA_ASSERT_OWNER_THREAD(loop_);
  return cams_[index].get();
}

std::vector<TCameraSample> TCamManager::CameraSamples() const {
  TMutexLock lock(samples_mu_);
  return samples_;
}

void TCamManager::ClearCams() {
  LUMOTRA_ASSERT_OWNER_THREAD(loop_);
  for (const auto& camera : cams_) camera->Terminate();
  while (!cams_.empty()) {
    // Out of the list before it is freed: nested calls during the wait must not reach it.
    std::unique_ptr<TIPCamera> last = std::move(cams_.back());
    cams_.pop_back();
    {
      TMutexLock lock(samples_mu_);
      samples_.pop_back();
    }
    last.reset();
  }
}

// By index, re-reading the size: a Stop serves the loop, and nested calls may run meanwhile.
template <typename Action>
void TCamManager::ForChannel(int channel, Action action) {
  for (size_t i = 0; i < cams_.size(); ++i)
    if (cams_[i]->Channel() == channel) action(*cams_[i]);
}

void TCamManager::StartChannel(int channel) {
  LUMOTRA_ASSERT_OWNER_THREAD(loop_);
  ForChannel(channel, [](TIPCamera& camera) { camera.Start(); });
}

void TCamManager::StopChannel(int channel) {
  LUMOTRA_ASSERT_OWNER_THREAD(loop_);
  ForChannel(channel, [](TIPCamera& camera) { camera.Stop(); });
}

void TCamManager::PTZCommand(int channel, uint8_t command, int arg1, int arg2) {
  LUMOTRA_ASSERT_OWNER_THREAD(loop_);
  ForChannel(channel, [&](TIPCamera& camera) { camera.PTZCommand(command, arg1, arg2); });
}

}  // namespace lumotra
