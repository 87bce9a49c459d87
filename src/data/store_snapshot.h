// Everything an apply takes from the store, read completely before anything
// that runs is replaced: a store that cannot be read must never leave the
// server with fewer users, cameras or channels than it had.
// Threads: a value; ReadStoreSnapshot on any thread.
#pragma once

#include <string>
#include <vector>

#include "data/records.h"
#include "data/user_manager.h"

namespace lumotra {

struct TStoreSnapshot {
  std::vector<TStoredUser> users;
  std::vector<TCamInfo> cams;
  std::vector<int32_t> cam_ids;  // each camera's row id, in the order of `cams`
  std::vector<TChannelInfo> channels;
  TProgramSettings settings;
};

// Reads the Users, Cams and Channels tables and the Settings row. False when
// any of them cannot be read to its end (or there is no Settings row);
// `failed` then names the first one that failed, and `out` must not be used.
bool ReadStoreSnapshot(TStoreSnapshot& out, std::string& failed);

}  // namespace lumotra
