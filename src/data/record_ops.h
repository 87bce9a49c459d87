// Record operations: one statement each, each on its own connection.
// Every failure is caught and shows only in the result (false, 0, or what
// was read before the failure). Threads: any, concurrently.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "data/records.h"

namespace lumotra {

// Cameras. GetCamInfo hands out kUnchangedSecret for a non-empty stored
// password (it feeds the edit form); UpdateCamInfo keeps the stored password
// when given kUnchangedSecret.
bool AddCamInfo(const TCamInfo& cam);
bool GetCamInfo(int32_t id, TCamInfo& cam);
bool DeleteCamInfo(int32_t id);
bool UpdateCamInfo(int32_t id, const TCamInfo& cam);

// Camera models. The picture is the Photo column's bytes.
bool GetCamModelPhoto(int32_t model_id, std::string& picture);
bool GetCamModelInfo(int32_t model_id, TCamModelInfo& model);

// Users. Passwords are stored as salted slow hashes (see TUserInfo).
bool AddUserInfo(const TUserInfo& user);
bool GetUserInfo(int32_t id, TUserInfo& user);
bool UpdateUserInfo(int32_t id, const TUserInfo& user);
bool DeleteUserInfo(int32_t id);
// Id of the last row whose name equals `name` ignoring case (Cyrillic
// included); 0 when none or on failure.
int32_t FindUserID(const std::string& name);

// Settings (the one Settings row; SaveSettings changes every row).
bool GetSettings(TProgramSettings& settings);
bool SaveSettings(const TProgramSettings& settings);

// Channels; every channel number is accepted (range checks are the callers').
bool GetChannelInfo(int32_t channel, TChannelInfo& info);
bool UpdateChannelInfo(int32_t channel, const TChannelInfo& info);
bool SetChannelState(int32_t channel, int32_t state);

// Whole-table reads for the camera manager and the channel loader, rows in
// key order (CameraID / ChannelID: a server engine keeps no order of its
// own). Cameras come with their real passwords (they are replayed to the
// cameras). False on any database failure; rows read before it stay in `out`.
// With `ids`, each row's CameraID too, in the same order.
bool GetCamInfoList(std::vector<TCamInfo>& out, std::vector<int32_t>* ids = nullptr);
bool GetChannelInfoList(std::vector<TChannelInfo>& out);

}  // namespace lumotra
