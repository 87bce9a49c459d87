#include "app/lumotra.h"

#include "app/network_settings.h"
#include "app/server_limits.h"
#include "base/thread_check.h"
#include "camera/input_pool.h"
#include "core/cam_manager.h"
#include "data/record_ops.h"
#include "data/records.h"
#include "data/store_snapshot.h"
#include "http/http_server.h"
#include "http/stream_workers.h"

namespace lumotra {

TLumotra::TLumotra(OwnerLoop& loop, const TServerLimits& limits) : loop_(loop) {
  LUMOTRA_ASSERT_OWNER_THREAD(loop_);
  server_ = std::make_unique<THTTPServer>(loop);
  // The camera inputs ride on the streaming workers' loops: a frame is cut
  // and sent to the viewers on one thread.
  inputs_ = std::make_unique<TCameraInputPool>(server_->StreamWorkers());
  cameras_ = std::make_unique<TCamManager>(loop, *inputs_, &server_->Channels());
  cameras_->LoadCams();
  server_->SetLoginLimits(limits.login);
  server_->SetAdmissionLimits(limits.admission);
  server_->SetListenAddress(ListenAddressFromEnvironment());
  server_->SetTrustedProxies(TrustedProxiesFromEnvironment());
  ApplySettings();
  server_->SetEvents(this);
  server_->SetActive(true);
}

TLumotra::~TLumotra() {
  LUMOTRA_ASSERT_OWNER_THREAD(loop_);
  server_->SetActive(false);
  // A connection thread that outlived the stop's wait limit may still hand
  // over a channel start or a PTZ command: it must not reach the cameras
  // while they are freed.
  server_->SetEvents(nullptr);
  // Waits for every camera input; their last frames still reach the channels.
  cameras_->ClearCams();
  cameras_.reset();
  inputs_.reset();  // lets go of the workers' loops
  server_.reset();
}

void TLumotra::ApplySettings() {
  TProgramSettings settings;
  if (GetSettings(settings)) ApplySettings(settings);
}

void TLumotra::ApplySettings(const TProgramSettings& settings) {
  server_->SetPort(settings.ServerPort);
  server_->SetMJPEGPath(settings.MJPEGPath);
  server_->SetJPEGPath(settings.JPEGPath);
}

void TLumotra::Restart(const TStoreSnapshot& snapshot) {
  LUMOTRA_ASSERT_OWNER_THREAD(loop_);
  server_->SetActive(false);
  ApplySettings(snapshot.settings);
  cameras_->ClearCams();
  cameras_->LoadCams(snapshot.cams, snapshot.cam_ids);
  server_->SetActive(true);
}

void TLumotra::PTZCommand(const TPTZRequest& r) {
  LUMOTRA_ASSERT_OWNER_THREAD(loop_);
  cameras_->PTZCommand(r.Channel, r.Command, r.Arg1, r.Arg2);
}

void TLumotra::ChannelStart(int channel) {
  LUMOTRA_ASSERT_OWNER_THREAD(loop_);
  cameras_->StartChannel(channel);
}

void TLumotra::ChannelStop(int channel) {
  LUMOTRA_ASSERT_OWNER_THREAD(loop_);
  cameras_->StopChannel(channel);
}

void TLumotra::Restart(std::shared_ptr<const TStoreSnapshot> snapshot) { Restart(*snapshot); }

std::vector<TCameraSample> TLumotra::CameraSamples() const { return cameras_->CameraSamples(); }

}  // namespace lumotra
