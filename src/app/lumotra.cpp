#include "app/lumotra.h"

#include "app/network_settings.h"
#include "app/server_limits.h"
#include "camera/input_pool.h"
#include "core/cam_manager.h"
#include "data/record_ops.h"
#include "data/records.h"
#include "data/store_snapshot.h"
#include "http/http_server.h"

namespace lumotra {

TLumotra::TLumotra(OwnerLoop& loop, const TServerLimits& limits) {
  inputs_ = std::make_unique<TCameraInputPool>();
  server_ = std::make_unique<THTTPServer>(loop);
  cameras_ = std::make_unique<TCamManager>(loop, *inputs_, &server_->Channels());
  cameras_->LoadCams();
  server_->SetLoginLimits(limits.login);
  server_->SetAdmissionLimits(limits.admission);
  server_->SetListenAddress(ListenAddressFromEnvironment());
  server_->SetTrustedProxies(TrustedProxiesFromEnvironment());
  ApplySettings();
  server_->OnPTZCommand = [this](int ch, uint8_t cmd, int a1, int a2) {
    ServerPTZCommand(ch, cmd, a1, a2);
  };
  server_->OnChannelStart = [this](int ch) { ServerChannelStart(ch); };
  server_->OnChannelStop = [this](int ch) { ServerChannelStop(ch); };
  server_->OnRestart = [this](std::shared_ptr<const TStoreSnapshot> snapshot) {
    Restart(*snapshot);
  };
  // The manager outlives every request: the server is stopped before it goes.
  server_->CameraSamples = [this] { return cameras_->CameraSamples(); };
  server_->SetActive(true);
}

TLumotra::~TLumotra() {
  server_->SetActive(false);
  // A connection thread that outlived the stop's wait limit may still hand
  // over a channel start or a PTZ command: it must not reach the cameras
  // while they are freed.
  server_->OnPTZCommand = nullptr;
  server_->OnChannelStart = nullptr;
  server_->OnChannelStop = nullptr;
  server_->OnRestart = nullptr;
  // Waits for every camera input; their last frames still reach the channels.
  cameras_->ClearCams();
  cameras_.reset();
  server_.reset();
  inputs_.reset();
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
  server_->SetActive(false);
  ApplySettings(snapshot.settings);
  cameras_->ClearCams();
  cameras_->LoadCams(snapshot.cams, snapshot.cam_ids);
  server_->SetActive(true);
}

void TLumotra::ServerPTZCommand(int channel, uint8_t command, int arg1, int arg2) {
  cameras_->PTZCommand(channel, command, arg1, arg2);
}

void TLumotra::ServerChannelStart(int channel) { cameras_->StartChannel(channel); }

void TLumotra::ServerChannelStop(int channel) { cameras_->StopChannel(channel); }

}  // namespace lumotra
